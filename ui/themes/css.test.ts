import { describe, expect, it } from "vitest";

import {
  builtInThemes,
  chartPalette,
  defaultTheme,
  diagramScaleColors,
  fillTemplate,
  hexToHsl,
  hslToHex,
  isLightColor,
  mermaidInitDirective,
  mutedColor,
  normalizeTheme,
  pieColors,
  readableTextColor,
  themeCssVars,
  type Theme,
} from "./index";

const withColors = (colors: Partial<Theme["colors"]>, fonts: Partial<Theme["fonts"]> = {}): Theme => ({
  ...defaultTheme,
  colors: { ...defaultTheme.colors, ...colors },
  fonts: { ...defaultTheme.fonts, ...fonts },
});

describe("themeCssVars", () => {
  it("gives light's style variables in order", () => {
    const vars = themeCssVars(defaultTheme);
    expect(Object.keys(vars)).toEqual([
      "--sl-bg", "--sl-text", "--sl-primary", "--sl-accent", "--sl-code-bg", "--sl-code-text",
      "--sl-title-text", "--sl-section-bg", "--sl-font-title", "--sl-font-body", "--sl-font-code",
      "--sl-heading-ta", "--sl-title-ax", "--sl-title-ay", "--sl-title-ta", "--sl-title-pb",
      "--sl-deco-img", "--sl-deco-size",
    ]);
    expect(vars).toMatchObject({
      "--sl-bg": "#FFFFFF",
      "--sl-primary": "#1B3A5C",
      "--sl-code-bg": "#1B3A5C",
      "--sl-code-text": "#F0F0F0",
      "--sl-title-ax": "center",
      "--sl-title-pb": "8%",
      "--sl-deco-img": "none",
      "--sl-deco-size": "auto",
      "--sl-font-code": "JetBrains Mono, Fira Code, Cascadia Code, monospace",
    });
  });

  it.each([
    ["#F5F7FA", "#1a1a1a"],
    ["white", "#F0F0F0"],
    ["#F5F7FA80", "#1a1a1a"],
  ])("code_bg %s gives code text %s", (code_bg, text) => {
    expect(themeCssVars(withColors({ code_bg }))["--sl-code-text"]).toBe(text);
  });

  it("gives every built-in the dark code scheme", () => {
    for (const t of builtInThemes) {
      expect(isLightColor(t.colors.code_bg), t.id).toBe(false);
      expect(themeCssVars(t)["--sl-code-text"]).toBe("#F0F0F0");
    }
  });

  it.each([
    ["horizon", { "--sl-title-ax": "flex-start", "--sl-title-ta": "left", "--sl-deco-size": "auto" }],
    ["forge", { "--sl-title-ay": "flex-end", "--sl-title-pb": "12%", "--sl-deco-size": "48px 48px" }],
    ["cosmos", { "--sl-title-ax": "center", "--sl-deco-size": "28px 28px" }],
    ["grove", { "--sl-title-ay": "center", "--sl-deco-size": "24px 24px" }],
  ])("%s lays out titles and decoration", (id, expected) => {
    expect(themeCssVars(builtInThemes.find((t) => t.id === id)!)).toMatchObject(expected);
  });

  it("keeps hostile values out even when a theme skipped the normaliser", () => {
    const hostile: Theme = {
      ...withColors(
        { background: "url(https://evil.example/track.png)", text: "red;}", accent: "</style><script>" },
        { body: "x</style>", title: "a{b}" },
      ),
      layout: { title_align: "center", heading_align: "left; background: url(x)", decoration: "none" },
    };
    const vars = themeCssVars(hostile);
    for (const value of Object.values(vars)) {
      expect(value).not.toMatch(/[;{}<]|url\(/);
    }
    expect(vars["--sl-bg"]).toBe("#FFFFFF");
    expect(vars["--sl-heading-ta"]).toBe("left");
  });
});

describe("colour maths", () => {
  it("reads #2563EB as the worked triple and ignores a fourth pair", () => {
    const { h, s, l } = hexToHsl("#2563EB");
    expect([h.toFixed(1), s.toFixed(3), l.toFixed(3)]).toEqual(["221.2", "0.832", "0.533"]);
    expect(hexToHsl("#2563EBCC")).toEqual(hexToHsl("#2563EB"));
  });

  it.each(["#ABC", "red", "rgb(1,2,3)", "#zzzzzz", "", "2563EB"])("reads %j as black", (c) => {
    expect(hexToHsl(c)).toEqual({ h: 0, s: 0, l: 0 });
  });

  it("writes lower-case six-digit colours and wraps the hue", () => {
    expect(hslToHex(221.2, 0.832, 0.533)).toBe("#2563eb");
    expect(hslToHex(-30, 0.5, 0.5)).toBe(hslToHex(330, 0.5, 0.5));
    expect(hslToHex(720, 1, 0.5)).toBe("#ff0000");
    expect(hslToHex(0, 0, 1)).toBe("#ffffff");
  });

  it("chooses text colours and muted colours by the worked numbers", () => {
    expect(readableTextColor("#1B3A5C")).toBe("#FFFFFF");
    expect(mutedColor("#1B3A5C")).toBe("#486d95");
    expect(readableTextColor("#486d95")).toBe("#111111");
    expect(readableTextColor("#ffffff")).toBe("#111111");
    expect(readableTextColor("red")).toBe("#FFFFFF");
    expect(readableTextColor("#ABC")).toBe("#FFFFFF");
    // A light colour stays out of the middle band.
    expect(hexToHsl(mutedColor("#f0f0f0")).l).toBeCloseTo(0.741, 3);
  });

  it("derives light's palettes from its accent", () => {
    expect(chartPalette("#2563EB")).toEqual([
      "#2563eb", "#7c25eb", "#eb25c6", "#eb2531", "#ebad25", "#94eb25", "#25eb4a", "#25ebde",
    ]);
    expect(diagramScaleColors("#2563EB").slice(0, 3)).toEqual(["#2964e7", "#4c29e7", "#ac29e7"]);
    const pies = pieColors("#2563EB");
    expect(Object.keys(pies)).toEqual(Array.from({ length: 12 }, (_, i) => `pie${i + 1}`));
    expect([pies.pie1, pies.pie2, pies.pie3]).toEqual(["#1554e0", "#3b15e0", "#a015e0"]);
  });

  it("derives the hue-0 palette from an accent that is not #rrggbb", () => {
    expect(chartPalette("rebeccapurple")).toEqual([
      "#9b2727", "#9b7e27", "#619b27", "#279b44", "#279b9b", "#27449b", "#61279b", "#9b277e",
    ]);
    expect(chartPalette("#2563EB", 3)).toHaveLength(3);
    expect(chartPalette("#2563EB", 0)).toEqual([]);
  });
});

describe("fillTemplate", () => {
  it.each<[string, Parameters<typeof fillTemplate>[1], string]>([
    ["{title} — {slide_number} / {total}", { title: "Q3", slideNumber: 4, totalSlides: 12 }, "Q3 — 4 / 12"],
    ["{title} — {slide_number} / {total}", { title: "Q3", totalSlides: 12 }, "Q3 —  / 12"],
    ["{title}", { title: "Cost $& and $1 and $$ and $'" }, "Cost $& and $1 and $$ and $'"],
    ["{title}|{title}", { title: "A" }, "A|A"],
    ["{title}", { title: "On {date}", date: "1 May" }, "On 1 May"],
    ["{unknown} {date}", {}, "{unknown} "],
    ["{slide_number}", { slideNumber: 0 }, "0"],
  ])("%j with %j reads %j", (text, fields, out) => {
    expect(fillTemplate(text, fields)).toBe(out);
  });
});

describe("mermaidInitDirective", () => {
  const read = (directive: string) => {
    expect(directive.startsWith("%%{init: ")).toBe(true);
    expect(directive.endsWith("}%%\n")).toBe(true);
    const json = directive.slice("%%{init: ".length, -"}%%\n".length);
    // Compact: re-serialising the parsed object gives the same text.
    expect(JSON.stringify(JSON.parse(json))).toBe(json);
    return JSON.parse(json);
  };

  it("gives light's directive in compact JSON with keys in order", () => {
    const d = mermaidInitDirective(defaultTheme);
    const obj = read(d);
    expect(Object.keys(obj)).toEqual(["theme", "fontFamily", "themeVariables"]);
    expect(obj.theme).toBe("base");
    expect(obj.fontFamily).toBe("Inter");
    const v = obj.themeVariables;
    expect(Object.keys(v).slice(0, 18)).toEqual([
      "fontFamily", "primaryColor", "primaryTextColor", "primaryBorderColor", "lineColor",
      "secondaryColor", "secondaryTextColor", "tertiaryColor", "tertiaryTextColor", "background",
      "mainBkg", "nodeBorder", "clusterBkg", "titleColor", "edgeLabelBackground", "labelTextColor",
      "signalColor", "signalTextColor",
    ]);
    expect(Object.keys(v).slice(18, 42)).toEqual([
      ...Array.from({ length: 12 }, (_, i) => `cScale${i}`),
      ...Array.from({ length: 12 }, (_, i) => `pie${i + 1}`),
    ]);
    expect(v).toMatchObject({
      primaryTextColor: "#FFFFFF",
      secondaryColor: "#486d95",
      secondaryTextColor: "#111111",
      tertiaryColor: "#1B3A5C",
      cScale0: "#2964e7",
      pie1: "#1554e0",
      pieSectionTextColor: "#FFFFFF",
      pieStrokeWidth: "2px",
      pieOpacity: "0.9",
    });
    expect(v.xyChart.plotColorPalette).toBe(chartPalette("#2563EB").join(","));
    expect(Object.keys(v.xyChart)).toHaveLength(11);
  });

  it("cycles a theme's own palette", () => {
    const t = normalizeTheme("t", { colors: { chart_colors: ["#111111", "#222222", "#333333"] } });
    const v = read(mermaidInitDirective(t)).themeVariables;
    const pies = Array.from({ length: 12 }, (_, i) => v[`pie${i + 1}`]);
    expect(pies).toEqual([0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2].map((i) => ["#111111", "#222222", "#333333"][i]));
    expect(v.cScale0).toBe("#111111");
    expect(v.cScale11).toBe("#333333");
    expect(v.xyChart.plotColorPalette).toBe("#111111,#222222,#333333");
  });

  it("takes the first body font without quotes", () => {
    const t = withColors({}, { body: `"Source Sans 3", 'Helvetica', sans-serif` });
    expect(read(mermaidInitDirective(t)).fontFamily).toBe("Source Sans 3");
  });
});
