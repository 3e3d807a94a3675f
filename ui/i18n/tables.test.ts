import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { englishMessages } from "./messages/en";
import { germanMessages } from "./messages/de";
import { slovenianMessages } from "./messages/sl";
import { lookupMessage, type MessageTable } from "./translator";

const uiRoot = join(import.meta.dirname, "..");

// Shown in English in every language.
const englishOnly = [
  "editor.findDialogTitle",
  "editor.findModeText",
  "editor.findModeSlide",
  "editor.findPlaceholderText",
  "editor.findPlaceholderSlide",
  "editor.findNext",
  "editor.findPrevious",
  "inspector.tocSectionLabel",
  "inspector.tocNumberedLabel",
  "layout.setSlideBackground",
  "layout.clearSlideBackground",
  "preview.pollQrUnavailable",
];

type Leaf = string | Record<string, string>;

function leaves(table: MessageTable): [string, Leaf][] {
  const out: [string, Leaf][] = [];
  for (const [ns, keys] of Object.entries(table)) {
    for (const [k, v] of Object.entries(keys as Record<string, Leaf>)) out.push([`${ns}.${k}`, v]);
  }
  return out;
}

const placeholders = (leaf: Leaf) =>
  [...new Set((typeof leaf === "string" ? [leaf] : Object.values(leaf)).flatMap((s) => [...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1])))].sort();

const translatedKeys = (text: string) =>
  [...text.matchAll(/\bt\(\s*(["'`])([A-Za-z0-9_.]+)\1/g)].map((m) => m[2]);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return e.name === "node_modules" ? [] : sourceFiles(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !e.name.endsWith(".d.ts") ? [p] : [];
  });
}

describe("string tables", () => {
  const english = leaves(englishMessages);

  it("has the full English table", () => {
    expect(english).toHaveLength(416);
    expect(Object.keys(englishMessages)).toEqual([
      "common", "presentation", "inspector", "layout", "editor", "preview", "modals", "app", "macMenu", "settings",
    ]);
    expect(english.filter(([, v]) => typeof v !== "string")).toHaveLength(11);
    for (const [key, v] of english) if (typeof v !== "string") expect(v.other, key).toBeDefined();
  });

  it.each([
    ["German", germanMessages, 416],
    ["Slovenian", slovenianMessages, 427],
  ] as const)("%s holds the English keys in order, less the English-only ones", (_, table, texts) => {
    const own = leaves(table);
    expect(own.map(([k]) => k)).toEqual(english.map(([k]) => k).filter((k) => !englishOnly.includes(k)));
    expect(own.reduce((n, [, v]) => n + (typeof v === "string" ? 1 : Object.keys(v).length), 0)).toBe(texts);
    const byKey = new Map(english);
    for (const [key, v] of own) {
      expect(typeof v, key).toBe(typeof byKey.get(key));
      expect(placeholders(v), key).toEqual(placeholders(byKey.get(key)!));
    }
  });

  it("gives Slovenian every plural form its counts need", () => {
    const forms = Object.fromEntries(leaves(slovenianMessages).filter(([, v]) => typeof v !== "string"));
    for (const key of ["layout.estimatedMinutes", "layout.externalImageWarning", "layout.externalImageBadge",
      "app.exportCompleteWithWarnings", "app.printCompleteWithWarnings", "app.htmlExportNotSelfContained"]) {
      expect(Object.keys(forms[key]), key).toEqual(["one", "two", "few", "other"]);
    }
  });

  it("knows every key the page's code translates", () => {
    const fixture = ['t("a.b");', "t('c.d', { n });", "t(\n  `e.f`);", 'at("x.y");', "t(name);", "t(`g.${h}`);"];
    expect(translatedKeys(fixture.join("\n"))).toEqual(["a.b", "c.d", "e.f"]);
    const missing: string[] = [];
    for (const file of sourceFiles(uiRoot)) {
      for (const key of translatedKeys(readFileSync(file, "utf8"))) {
        if (lookupMessage(englishMessages, key) === undefined) missing.push(`${relative(uiRoot, file)}: ${key}`);
      }
    }
    expect(missing).toEqual([]);
  });
});
