import { CORE_SCHEMA, load } from "js-yaml";
import { describe, expect, it } from "vitest";

import {
  builtInThemes,
  defaultTheme,
  effectiveTheme,
  isCssColor,
  normalizeTheme,
  parseThemeYaml,
  sanitizeThemeOverrides,
  themeLogoSource,
  type Theme,
} from "./index";
import { namedColorCount } from "./colorSyntax";

const parsed = (yaml: string): Theme => {
  const r = parseThemeYaml("t", yaml);
  if (!r.ok) throw new Error(r.error);
  return r.theme;
};

describe("parseThemeYaml", () => {
  it.each([
    ["an empty file", ""],
    ["only comments", "# nothing here\n"],
    ["a tilde", "~\n"],
    ["null", "null\n"],
    ["two documents", "name: A\n---\nname: B\n"],
    ["a syntax error", "colors: [unclosed\n"],
    ["a duplicate key", "name: A\nname: B\n"],
  ])("refuses %s", (_, yaml) => {
    const r = parseThemeYaml("t", yaml);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.error).not.toBe("");
  });

  it.each([
    ["a list", "- a\n- b\n"],
    ["a number", "42\n"],
    ["a text", "just words\n"],
  ])("gives all defaults for %s at the root", (_, yaml) => {
    expect(parsed(yaml)).toEqual({ ...defaultTheme, id: "t", name: "t" });
  });

  it("gives light under the file's name when only a name is set, dates staying text", () => {
    expect(parsed("name: Mine\n")).toEqual({ ...defaultTheme, id: "t", name: "Mine" });
    expect(parsed("name: 2024-05-01\n").name).toBe("2024-05-01");
  });

  it("reads the example theme file", () => {
    const example = [
      "name: My Custom Theme",
      "colors:",
      '  code_bg:    "#F5F7FA"   # code block background',
      "fonts:",
      "  title: \"Inter, 'Helvetica Neue', Arial, sans-serif\"",
      "footer:",
      "  show:              false",
      '  text:              "{title} — {slide_number} / {total}"',
    ].join("\r\n");
    const t = parsed(example);
    expect(t.name).toBe("My Custom Theme");
    expect(t.colors.code_bg).toBe("#F5F7FA");
    expect(t.fonts.title).toBe("Inter, 'Helvetica Neue', Arial, sans-serif");
    expect(t.footer).toEqual({ show: false, text: "{title} — {slide_number} / {total}", show_slide_number: true });
  });
});

describe("normalizeTheme colours and fonts", () => {
  // [written accent, accent kept]
  it.each<[unknown, string]>([
    ["#ff0000", "#ff0000"],
    ["  #ff0000 \n", "#ff0000"],
    ["#abc", "#abc"],
    ["#abcd", "#abcd"],
    ["#AABBCCDD", "#AABBCCDD"],
    ["red", "red"],
    ["Transparent", "Transparent"],
    ["currentColor", "currentColor"],
    ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
    ["rgba(1,2,3,.5)", "rgba(1,2,3,.5)"],
    ["rgb(1 2 3 / 50%)", "rgb(1 2 3 / 50%)"],
    ["hsl(120deg 50% 50%)", "hsl(120deg 50% 50%)"],
    ["HSLA(120, 50%, 50%, 0.3)", "HSLA(120, 50%, 50%, 0.3)"],
    ["#ff0000; background: red", "#2563EB"],
    ["{red}", "#2563EB"],
    ["url(https://evil.example/x.png)", "#2563EB"],
    ["red</style><script>", "#2563EB"],
    ["var(--sl-text)", "#2563EB"],
    ["rgb(calc(1), 2, 3)", "#2563EB"],
    ["image-set(x)", "#2563EB"],
    ["#abcde", "#2563EB"],
    ["notacolour", "#2563EB"],
    ["", "#2563EB"],
    [255, "#2563EB"],
    [true, "#2563EB"],
    [null, "#2563EB"],
    [["#fff"], "#2563EB"],
  ])("accent %j gives %s", (accent, kept) => {
    expect(normalizeTheme("t", { colors: { accent } }).colors.accent).toBe(kept);
  });

  it("knows every CSS colour name plus transparent and currentColor", () => {
    expect(namedColorCount).toBe(150);
    expect(isCssColor("RebeccaPurple")).toBe(true);
  });

  it.each<[unknown, string[] | undefined]>([
    [["#111111", 7, "#222;x", "url(a)", " #333 ", "blue"], ["#111111", " #333 ", "blue"]],
    [[], []],
    ["#111111", undefined],
    [{ a: "#111111" }, undefined],
  ])("chart_colors %j gives %j", (chart_colors, kept) => {
    expect(normalizeTheme("t", { colors: { chart_colors } }).colors.chart_colors).toEqual(kept);
  });

  it.each<[unknown, string]>([
    ["Fira Sans, sans-serif", "Fira Sans, sans-serif"],
    ["  'My Font', serif  ", "'My Font', serif"],
    ["Evil } body { color: red", defaultTheme.fonts.title],
    ["x</style>", defaultTheme.fonts.title],
    [12, defaultTheme.fonts.title],
  ])("title font %j gives %s", (title, kept) => {
    expect(normalizeTheme("t", { fonts: { title } }).fonts.title).toBe(kept);
  });
});

describe("normalizeTheme other fields", () => {
  it.each<[unknown, number]>([
    [3, 1],
    [-1, 0],
    [0.4, 0.4],
    ["0.5", 0.85],
    [NaN, 0.85],
    [null, 0.85],
  ])("logo_opacity %j gives %s", (logo_opacity, kept) => {
    expect(normalizeTheme("t", { logo_opacity }).logo_opacity).toBe(kept);
  });

  it("never keeps .nan as opacity", () => {
    expect(parsed("logo_opacity: .nan\n").logo_opacity).toBe(0.85);
    expect(sanitizeThemeOverrides({ logo_opacity: NaN })).toEqual({});
  });

  it.each<[unknown, string]>([
    ["middle", "middle"],
    ["bottom-left", "bottom-left"],
    [5, "5"],
    [null, "top-right"],
    [{ a: 1 }, "top-right"],
  ])("logo_position %j gives %s", (logo_position, kept) => {
    expect(normalizeTheme("t", { logo_position }).logo_position).toBe(kept);
  });

  it("holds text fields to text and flags to flags", () => {
    const t = normalizeTheme("t", {
      name: ["a", "list"],
      header: { text: { nested: 1 }, show: "true" },
      footer: { text: 2024, show: "false", show_slide_number: "FALSE" },
      toc: { numbered: "no" },
      layout: { title_align: "left", heading_align: 3, decoration: null, extra: "kept" },
    });
    expect(t.name).toBe("t");
    expect(t.header).toEqual({ show: true, text: "" });
    expect(t.footer).toEqual({ show: false, text: "2024", show_slide_number: false });
    expect(t.toc).toEqual({ numbered: true });
    expect(t.layout).toEqual({ title_align: "left", heading_align: "3", decoration: "none", extra: "kept" });
    expect(normalizeTheme("t", { name: 7 }).name).toBe("7");
  });

  it("keeps bundled font names only when some are text", () => {
    expect(normalizeTheme("t", { bundledFonts: ["Montserrat", 3] }).bundledFonts).toEqual(["Montserrat"]);
    expect(normalizeTheme("t", { bundledFonts: [3] })).not.toHaveProperty("bundledFonts");
  });
});

describe("logo sources", () => {
  it.each<[unknown, boolean]>([
    ["assets/logo.png", false],
    ["./logo.png", false],
    ["C:\\Users\\me\\logo.png", true],
    ["d:/logo.png", true],
    ["C:logo.png", false],
    ["/home/me/logo.png", true],
    ["https://example.com/logo.png", true],
    ["http://example.com/logo.png", true],
    ["HTTPS://example.com/logo.png", false],
    ["data:image/png;base64,AAAA", true],
    ["data:text/html,<b>", false],
    ["\\\\server\\share\\logo.png", false],
    ["javascript:alert(1)", false],
    [42, false],
  ])("%j accepted: %s", (logo, ok) => {
    const theme = normalizeTheme("t", { logo });
    const overrides = sanitizeThemeOverrides({ logo });
    expect(theme.logo).toBe(ok ? logo : undefined);
    expect("logo" in theme).toBe(ok);
    expect(overrides).toEqual(ok ? { logo } : {});
  });
});

describe("remote fonts", () => {
  const sha = "a".repeat(64);
  const font = { family: "Brand Sans", url: "https://fonts.example/brand.woff2", sha256: sha };
  it.each<[string, unknown, object | undefined]>([
    ["a good entry", font, { ...font, weight: "100 900", style: "normal" }],
    ["trimmed texts", { family: " Brand ", url: " https://a/b ", sha256: ` ${sha} ` }, { family: "Brand", url: "https://a/b", sha256: sha, weight: "100 900", style: "normal" }],
    ["weight and italic", { ...font, weight: "400", style: "italic" }, { ...font, weight: "400", style: "italic" }],
    ["a capital Italic", { ...font, style: "Italic" }, { ...font, weight: "100 900", style: "normal" }],
    ["a weight that would break the rule", { ...font, weight: "400; src: url(x)" }, { ...font, weight: "100 900", style: "normal" }],
    ["an upper-case digest digit", { ...font, sha256: "A" + "a".repeat(63) }, undefined],
    ["a short digest", { ...font, sha256: "a".repeat(63) }, undefined],
    ["plain http", { ...font, url: "http://fonts.example/brand.woff2" }, undefined],
    ["an upper-case scheme", { ...font, url: "HTTPS://fonts.example/x" }, undefined],
    ["a quote in the address", { ...font, url: 'https://a/b"),url(x' }, undefined],
    ["an empty family", { ...font, family: "  " }, undefined],
    ["a brace in the family", { ...font, family: "A}" }, undefined],
    ["a quote in the family", { ...font, family: 'A" x' }, undefined],
    ["a number for the family", { ...font, family: 3 }, undefined],
    ["a text entry", "Brand Sans", undefined],
  ])("%s", (_, entry, kept) => {
    const theme = normalizeTheme("t", { remoteFonts: [entry, 7] });
    expect(theme.remoteFonts).toEqual(kept ? [kept] : undefined);
  });
});

describe("sanitizeThemeOverrides", () => {
  it.each<[string, unknown, object]>([
    ["nothing from a non-mapping", ["a"], {}],
    ["nothing from null", null, {}],
    ["primary and an unknown key", { colors: { primary: " #000 ", brand: "#123456" } }, { colors: { primary: "#000", brand: "#123456" } }],
    ["no colour that is not a colour", { colors: { primary: "url(https://x/y.png)", accent: "blue" } }, { colors: { accent: "blue" } }],
    ["no unknown key holding a semicolon", { colors: { brand: "a;b" } }, {}],
    ["an empty palette", { colors: { chart_colors: [] } }, { colors: { chart_colors: [] } }],
    ["a palette of mixed entries", { colors: { chart_colors: ["#111", 1, "x;y", "url(a)"] } }, { colors: { chart_colors: ["#111"] } }],
    ["no palette written as one text", { colors: { chart_colors: "#111" } }, {}],
    ["no fonts group whose only key is a number", { fonts: { body: 3 } }, {}],
    ["fonts by the safe rule", { fonts: { body: " Georgia, serif ", code: "a{b", other: "x" } }, { fonts: { body: "Georgia, serif" } }],
    ["only the four logo places", { logo_position: "middle" }, {}],
    ["a logo place", { logo_position: "bottom-left" }, { logo_position: "bottom-left" }],
    ["opacity clamped", { logo_opacity: 3 }, { logo_opacity: 1 }],
    ["opacity clamped below", { logo_opacity: -1 }, { logo_opacity: 0 }],
    ["no opacity written as text", { logo_opacity: "0.5" }, {}],
    ["header text with fields and bars", { header: { text: "{title} | {date}" } }, { header: { text: "{title} | {date}" } }],
    ["show beside a header text with a semicolon", { header: { text: "a;b", show: true } }, { header: { show: true } }],
    ["a show flag written as text", { header: { show: "false" }, footer: { show: "true" } }, { header: { show: false }, footer: { show: true } }],
    ["no flag that is neither", { footer: { show: "maybe", show_slide_number: 1 } }, {}],
    ["a footer text as a number", { footer: { text: 2024, show_slide_number: false } }, { footer: { text: "2024", show_slide_number: false } }],
    ["no footer text that is a mapping", { footer: { text: { a: 1 } } }, {}],
    ["the toc flag", { toc: { numbered: false } }, { toc: { numbered: false } }],
    ["no toc without a flag", { toc: { numbered: "x" } }, {}],
    ["a cleared logo as no logo", { logo: null }, { logo: null }],
    ["an empty logo as no logo", { logo: "" }, { logo: null }],
    ["none of the theme-only keys", { id: "x", name: "y", layout: { decoration: "dots" }, bundledFonts: ["a"] }, {}],
  ])("keeps %s", (_, raw, expected) => {
    expect(sanitizeThemeOverrides(raw)).toEqual(expected);
  });

  it("never lets a key named __proto__ reach a prototype", () => {
    const raw = load('colors:\n  __proto__: "#fff"\n  primary: red\n', { schema: CORE_SCHEMA }) as {
      colors: object;
    };
    expect(Object.keys(raw.colors)).toContain("__proto__");
    const o = sanitizeThemeOverrides(raw);
    expect(Object.getPrototypeOf(o.colors)).toBe(Object.prototype);
    expect(o.colors).toEqual({ primary: "red" });

    const t = parsed("layout:\n  __proto__:\n    polluted: yes\n");
    expect((t.layout as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(t.layout)).toBe(Object.prototype);
  });
});

describe("effectiveTheme", () => {
  const dark = builtInThemes[1];

  it("lays an accent over dark and keeps its other colours", () => {
    const t = effectiveTheme(builtInThemes, "dark", { colors: { accent: "#00ff00" } });
    expect(t.colors).toEqual({ ...dark.colors, accent: "#00ff00" });
    expect(t.id).toBe("dark");
  });

  it("merges groups key by key and takes id, name and layout from the base", () => {
    const t = effectiveTheme(builtInThemes, "institutional", {
      footer: { text: "x" },
      logo_opacity: 0.2,
      logo_position: "bottom-left",
    });
    expect(t.footer).toEqual({ show: true, text: "x", show_slide_number: true });
    expect(t.header).toEqual(builtInThemes[2].header);
    expect([t.logo_opacity, t.logo_position, t.name]).toEqual([0.2, "bottom-left", "Institutional"]);
  });

  it("falls back to light with the overrides when the id is gone", () => {
    const t = effectiveTheme(builtInThemes, "removed", { colors: { text: "#000000" } });
    expect(t).toEqual({ ...defaultTheme, colors: { ...defaultTheme.colors, text: "#000000" } });
  });

  it("chooses the built-in over a user theme of the same id", () => {
    const mine = normalizeTheme("light", { name: "Mine" });
    expect(effectiveTheme([...builtInThemes, mine], "light", {}).name).toBe("Light");
  });

  it("takes the logo source from the overrides whenever they carry the key", () => {
    const withLogo = normalizeTheme("brand", { logo: "/srv/logo.png" });
    const themes = [...builtInThemes, withLogo];
    expect(themeLogoSource(themes, "brand", {})).toBe("/srv/logo.png");
    expect(themeLogoSource(themes, "brand", { logo: null })).toBeUndefined();
    expect(themeLogoSource(themes, "brand", { logo: "https://x/l.png" })).toBe("https://x/l.png");
    // The theme in use carries only the displayable form it is given.
    expect(effectiveTheme(themes, "brand", {})).not.toHaveProperty("logo");
    expect(effectiveTheme(themes, "brand", {}, "data:image/png;base64,AA").logo).toBe("data:image/png;base64,AA");
  });

  it("leaves the built-in records untouched", () => {
    const t = effectiveTheme(builtInThemes, "light", { colors: { accent: "red" } });
    t.colors.text = "blue";
    expect(defaultTheme.colors).toEqual(builtInThemes[0].colors);
    expect(defaultTheme.colors.text).toBe("#1a1a1a");
    expect(Object.isFrozen(defaultTheme.colors)).toBe(true);
  });
});
