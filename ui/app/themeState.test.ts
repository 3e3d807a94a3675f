import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", () => import("./testing/fakeShell"));

import { splitFrontMatter } from "../deck";
import { blockReadArrived, documentForPage, readLongBlockHere, readLongBlocksWith } from "../deck/frontmatter";
import { fake } from "./testing/fakeShell";
import { makeApp, settle } from "./testing/harness";
import { brokenFrontMatterNotice, createFrontMatterReadable, currentEffectiveTheme, frontMatterReadable } from "./themeState";

const userTheme = `name: Forest
colors:
  primary: "#224422"
  background: "#eeffee"
`;

beforeEach(() => {
  fake.reset();
  localStorage.clear();
});

async function open(text: string, settings = {}) {
  const made = makeApp(settings);
  fake.files.set("/d/deck.md", text);
  await made.app.theme.loadThemes();
  await made.app.documents.openRecent("/d/deck.md");
  return made;
}

const frontOf = (text: string) => splitFrontMatter(text).frontmatter;

describe("theme from the document", () => {
  it("selects an installed user theme and applies the deck's overrides", async () => {
    fake.userThemes = [["forest", userTheme]];
    const { app } = await open('---\ntheme: forest\ntheme_overrides:\n  colors:\n    accent: "#ff0000"\n---\n# A\n');
    const theme = currentEffectiveTheme(app.store.get());
    expect(theme.id).toBe("forest");
    expect(theme.colors.primary).toBe("#224422");
    expect(theme.colors.accent).toBe("#ff0000");
    expect(app.store.get().allThemes.at(-1)!.id).toBe("forest");
  });

  it("shows light for a deck without a theme, whatever the default for new documents", async () => {
    const { app } = await open("# A\n", { defaultThemeId: "dark" });
    expect(app.store.get().themeId).toBe("light");
    await app.documents.newFile();
    expect(app.store.get().themeId).toBe("dark");
  });

  it("leaves a missing theme's keys alone on save, and applies the overrides once it is installed", async () => {
    const text = "---\ntheme: forest\ntheme_overrides:\n  logo_opacity: 0.3\n---\n# A\n";
    const { app } = await open(text);
    expect(app.store.get().missingThemeId).toBe("forest");
    app.documents.editorChange("# B\n");
    await app.documents.save();
    expect(frontOf(fake.files.get("/d/deck.md")!)).toEqual({ theme: "forest", theme_overrides: { logo_opacity: 0.3 } });

    fake.userThemes = [["forest", userTheme]];
    await app.theme.onInstalled("forest");
    expect(app.store.get()).toMatchObject({ themeId: "forest", missingThemeId: null, themeOverrides: { logo_opacity: 0.3 } });
  });

  it("reports theme files that do not parse and keeps the others", async () => {
    fake.userThemes = [["forest", userTheme], ["broken", "colors: [\n"]];
    const { app } = makeApp();
    await app.theme.loadThemes();
    expect(app.store.get().allThemes.map((t) => t.id)).toContain("forest");
    expect(app.store.get().noticeText).toMatch(/^Theme parse error:\n/);
  });

  it("names each theme file that does not parse or was left out, and why", async () => {
    fake.userThemes = [["forest", userTheme], ["empty", "# nothing\n"], ["broken", "colors: [\n"]];
    fake.themesLeftOut = [
      ["latin1.yaml", "the file is not valid UTF-8 text"],
      ["huge.yaml", "the file is larger than 1 MiB"],
      ["x.yaml", "Is a directory"],
    ];
    const { app } = makeApp();
    await app.theme.loadThemes();
    expect(app.store.get().allThemes.map((t) => t.id)).toContain("forest");
    const lines = app.store.get().noticeText!.split("\n");
    expect(lines[0]).toBe("Theme parse error:");
    expect(lines[1]).toBe("empty.yaml: the theme file holds no settings");
    expect(lines[2]).toMatch(/^broken\.yaml: ./);
    expect(lines.slice(-4)).toEqual([
      "Theme files left out:",
      "latin1.yaml: the file is not valid UTF-8 text",
      "huge.yaml: the file is larger than 1 MiB",
      "x.yaml: Is a directory",
    ]);
  });

  it("a theme file named like a built-in stays behind it and adds no second row", async () => {
    fake.userThemes = [["dark", userTheme], ["forest", userTheme]];
    const { app } = await open("---\ntheme: dark\n---\n# A\n");
    const ids = app.store.get().allThemes.map((t) => t.id);
    expect(ids.filter((id) => id === "dark")).toHaveLength(1);
    expect(ids).toContain("forest");
    expect(currentEffectiveTheme(app.store.get()).name).not.toBe("Forest");
  });
});

describe("writing the overrides", () => {
  // While the deck's theme is missing the view holds none of the deck's
  // overrides, so the kept ones come from the text itself.
  it.each([
    ["an installed theme", "dark"],
    ["a theme that is not installed", "ocean"],
  ])("drops colours and fonts but keeps bars, contents and logo settings when another theme is chosen, from %s", async (_label, from) => {
    const { app } = await open(
      `---\ntheme: ${from}\ntheme_overrides:\n  colors:\n    accent: "#ff0000"\n  fonts:\n    body: Georgia\n  footer:\n    show: true\n  logo: ""\n---\n# A\n`,
    );
    app.theme.onThemeSelect("light");
    expect(app.store.get()).toMatchObject({ isDirty: true, missingThemeId: null });
    expect(frontOf(app.store.get().documentText)).toEqual({ theme: "light" });
    await app.documents.save();
    expect(frontOf(fake.files.get("/d/deck.md")!)).toEqual({
      theme: "light",
      theme_overrides: { logo: null, footer: { show: true } },
    });
  });

  it("deletes theme_overrides when every override is empty", async () => {
    const { app } = await open("---\ntitle: T\ntheme_overrides:\n  colors: {}\n---\n# A\n");
    app.documents.editorChange("# B\n");
    await app.documents.save();
    expect(frontOf(fake.files.get("/d/deck.md")!)).toEqual({ title: "T" });
  });

  it("writes a broken front matter block as it stands and says the overrides were not saved", async () => {
    const text = "---\ntitle: [unclosed\n---\n# A\n";
    const { app } = await open(text, { showFrontmatter: true });
    app.documents.editorChange(text + "more\n");
    await app.documents.save();
    expect(fake.files.get("/d/deck.md")).toBe(text + "more\n");
    expect(app.store.get().noticeText).toBeNull();

    app.theme.onThemeChange({ logo_opacity: 0.5 });
    await app.documents.save();
    expect(fake.files.get("/d/deck.md")).toBe(text + "more\n");
    expect(app.store.get().noticeText).toBe(brokenFrontMatterNotice);
  });
});

describe("inspector and status bar setters", () => {
  it("cycles the aspect ratio through 4:3 and 16:10 back to none", async () => {
    const { app } = await open("---\ntitle: T\n---\n# A\n");
    const seen: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      app.theme.onAspectRatioCycle();
      seen.push(frontOf(app.store.get().documentText).aspect_ratio);
    }
    expect(seen).toEqual(["4:3", "16:10", undefined]);
  });

  it.each([
    ["title", "  New title ", "New title"],
    ["author", "   ", undefined],
  ] as const)("sets %s from the trimmed value or deletes it", async (key, value, expected) => {
    const { app } = await open("---\ntitle: T\nauthor: A\n---\n# A\n");
    app.theme.onMetaChange(key, value);
    expect(frontOf(app.store.get().documentText)[key]).toBe(expected);
    expect(app.store.get().isDirty).toBe(true);
  });
  it("an author set beside a title of megabytes keeps the title whole in the text and the file", async () => {
    const title = "t".repeat(1024 * 1024);
    const { app } = await open(`---\ntitle: ${title}\nauthor: A\n---\n# A\n`);
    app.theme.onMetaChange("author", "Bea");
    expect(frontOf(app.store.get().documentText)).toMatchObject({ title, author: "Bea" });
    await app.documents.save();
    expect(frontOf(fake.files.get("/d/deck.md")!)).toMatchObject({ title, author: "Bea" });
  });
});

describe("inspector values meet the override rules", () => {
  it.each([
    ["a colour that is not one", { colors: { accent: "red;}", primary: "#123456" } }, { colors: { primary: "#123456" } }],
    ["a font stack that would end a declaration", { fonts: { title: "Inter}", body: "Georgia, serif" } }, { fonts: { body: "Georgia, serif" } }],
    ["a logo that is no path or address", { logo: "javascript:alert(1)" }, {}],
    ["a logo cleared", { logo: null }, { logo: null }],
    ["a position outside the four corners", { logo_position: "middle" as never }, {}],
    ["an opacity above one", { logo_opacity: 3 }, { logo_opacity: 1 }],
  ] as const)("%s", async (_, partial, kept) => {
    const { app } = await open("---\ntitle: T\n---\n# A\n");
    app.theme.onThemeChange(partial as never);
    expect(app.store.get().themeOverrides).toEqual(kept);
    await app.documents.save();
    const written = frontOf(fake.files.get("/d/deck.md")!).theme_overrides;
    expect(written ?? {}).toEqual(kept);
  });
});

describe("logo", () => {
  it.each([
    ["a web address is used as it is", "https://example.com/logo.png", "https://example.com/logo.png"],
    ["a local file becomes a data URL", "/d/logo.svg", `data:image/svg+xml;base64,${btoa("<svg/>")}`],
    ["an unreadable file gives no logo", "/d/missing.png", null],
  ])("%s", async (_, logo, resolved) => {
    fake.files.set("/d/logo.svg", "<svg/>");
    const { app } = await open(`---\ntheme_overrides:\n  logo: "${logo}"\n---\n# A\n`);
    await settle();
    expect(app.store.get().resolvedLogo).toBe(resolved);
    expect(currentEffectiveTheme(app.store.get()).logo).toBe(resolved ?? undefined);
  });
});

describe("undo of inspector edits", () => {
  const saved = '---\ntitle: Talk\ntheme: dark\ntheme_overrides:\n  colors:\n    accent: "#ff0000"\n  fonts:\n    title: "Georgia, Times New Roman, serif"\n---\n\n# A\n';

  /** Opens the deck with a history that keeps what the recorder is told, newest last. */
  async function openRecording(settings = {}) {
    const made = await open(saved, settings);
    const steps: { before: unknown; after: unknown; group?: string }[] = [];
    made.app.theme.setEditRecorder((before, after, group) => steps.push({ before, after, group }));
    return { ...made, steps };
  }
  const undo = (app: Awaited<ReturnType<typeof openRecording>>["app"], step: { before: unknown }) =>
    app.theme.restoreSnapshot(step.before as Parameters<typeof app.theme.restoreSnapshot>[0]);

  it.each([
    ["hidden", false],
    ["shown", true],
  ])("a theme change, undone, brings back the accent and fonts it dropped (front matter %s)", async (_, showFrontmatter) => {
    const { app, steps } = await openRecording({ showFrontmatter });
    app.theme.onThemeSelect("light");
    expect(currentEffectiveTheme(app.store.get()).colors.accent).not.toBe("#ff0000");
    expect(app.store.get().isDirty).toBe(true);
    expect(steps).toHaveLength(1);

    undo(app, steps[0]);
    const s = app.store.get();
    expect(s.themeId).toBe("dark");
    expect(currentEffectiveTheme(s).colors.accent).toBe("#ff0000");
    expect(currentEffectiveTheme(s).fonts.title).toBe("Georgia, Times New Roman, serif");
    expect(s.documentText).toBe(saved);
    // Back to what the file holds: nothing left unsaved, and a save writes the overrides again.
    expect(s.isDirty).toBe(false);
    await app.documents.save();
    expect(frontOf(fake.files.get("/d/deck.md")!).theme_overrides).toMatchObject({ colors: { accent: "#ff0000" } });
  });

  it("records every setter, with the edit's group, and nothing for an edit that changed nothing", async () => {
    const { app, steps } = await openRecording();
    app.theme.onThemeChange({ colors: { ...currentEffectiveTheme(app.store.get()).colors, accent: "#00ff00" } });
    app.theme.onThemeChange({ header: { show: true, text: "H" } });
    app.theme.onMetaChange("author", "Ann");
    app.theme.onMetaChange("author", " Ann ");
    app.theme.onAspectRatioCycle();
    expect(steps.map((s) => s.group)).toEqual(["overrides:colors", "overrides:header", undefined, undefined]);

    // Undone newest first, each step brings back the state before it.
    for (const step of [...steps].reverse()) undo(app, step);
    const s = app.store.get();
    expect(s.documentText).toBe(saved);
    expect(currentEffectiveTheme(s).colors.accent).toBe("#ff0000");
    expect(s.themeOverrides.header).toBeUndefined();
    expect(s.isDirty).toBe(false);
  });

  it("keeps the body as it is now when it brings back the front matter", async () => {
    const { app, steps } = await openRecording();
    app.theme.onMetaChange("title", "New");
    app.documents.editorChange("\n# A, typed after\n");
    app.theme.restoreSnapshot(steps[0].before as Parameters<typeof app.theme.restoreSnapshot>[0]);
    const s = app.store.get();
    expect(frontOf(s.documentText).title).toBe("Talk");
    expect(s.documentText.endsWith("# A, typed after\n")).toBe(true);
    expect(s.isDirty).toBe(true);
  });
});

describe("whether the front matter can be rewritten, key after key", () => {
  // Each case: a text, then the texts that keys make of it one after another.
  it.each([
    ["keys in the body under a readable block", "---\ntitle: T\n---\n# A\n", ["---\ntitle: T\n---\n# AB\n", "---\ntitle: T\n---\n# ABC\n"]],
    ["a block made unreadable and mended", "---\ntitle: T\n---\n# A\n", ["---\ntitle: [T\n---\n# A\n", "---\ntitle: T\n---\n# A\n"]],
    ["a block closed by a key far down", "---\ntitle: [\n# A\n", ["---\ntitle: [\n# A\n---\n", "---\ntitle: [\n# A\n---\nx"]],
    ["a block opened at the top of a deck without one", "# A\n---\n# B\n", ["---\n# A\n---\n# B\n", "---\n- a\n---\n# B\n"]],
    ["a byte-order mark before the block", "\uFEFF---\na: [1\n---\nx", ["\uFEFF---\na: [1\n---\nxy", "\uFEFF---\na: [1]\n---\nxy"]],
  ])("%s", (_, first, keys) => {
    const readable = createFrontMatterReadable();
    expect(readable(first)).toBe(frontMatterReadable(first));
    let previous = first;
    for (const text of keys) {
      let prefix = 0;
      while (prefix < Math.min(previous.length, text.length) && previous[prefix] === text[prefix]) prefix++;
      expect(readable(text, { previous, prefix }), JSON.stringify(text)).toBe(frontMatterReadable(text));
      previous = text;
    }
  });
});

describe("a long front matter block read off the page's thread", () => {
  afterEach(() => readLongBlocksWith(null));

  it("applies its theme once its read is in, and a save with nothing to change writes it as it stands", async () => {
    readLongBlocksWith((yaml) => queueMicrotask(() => blockReadArrived(yaml, documentForPage(readLongBlockHere(yaml)))));
    fake.userThemes = [["forest", userTheme]];
    // Spaces and a comment that a rewrite of the block would not keep.
    const block = `---\ntheme: forest\n# kept as written\n${Array.from({ length: 2000 }, (_, i) => `key${i}:   value ${i}`).join("\n")}\n---\n`;
    const { app } = await open(`${block}# A\n`);
    await settle();
    expect(app.store.get().themeId).toBe("forest");
    app.documents.editorChange("# B\n");
    await app.documents.save();
    expect(fake.files.get("/d/deck.md")).toBe(`${block}# B\n`);
  });
});
