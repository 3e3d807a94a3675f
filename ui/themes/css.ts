import { defaultTheme } from "./builtin";
import { safeCssColor, safeCssValue } from "./model";
import type { HslColor, TemplateFields, Theme, ThemeColorKey, ThemeColors } from "./types";

const SIX_HEX = /^#[0-9a-fA-F]{6}/;

// Only "#rrggbb" is read (trailing characters ignored); every other form,
// including "#rgb" and colour names, counts as black.
export function hexToHsl(color: string): HslColor {
  if (!SIX_HEX.test(color)) return { h: 0, s: 0, l: 0 };
  const r = parseInt(color.slice(1, 3), 16) / 255;
  const g = parseInt(color.slice(3, 5), 16) / 255;
  const b = parseInt(color.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return { h: 0, s: 0, l };
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
  else if (max === g) h = ((b - r) / d + 2) / 6;
  else h = ((r - g) / d + 4) / 6;
  return { h: h * 360, s, l };
}

export function hslToHex(h: number, s: number, l: number): string {
  const hue = ((h % 360) + 360) % 360;
  const a = s * Math.min(l, 1 - l);
  const channel = (n: number) => {
    const k = (n + hue / 30) % 12;
    const v = l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(v * 255)
      .toString(16)
      .padStart(2, "0");
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

export function hexToRgb(hex: string): [number, number, number] {
  const pair = (i: number) => {
    const text = hex.slice(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(text) ? parseInt(text, 16) : 0;
  };
  return [pair(0), pair(2), pair(4)];
}

export function isLightColor(color: string): boolean {
  return hexToHsl(color).l > 0.55;
}

// Weighted on the stored channel values, without gamma; cheap and good
// enough to pick between two fixed text colours.
export function readableTextColor(color: string): string {
  const digits = color.replace("#", "").toUpperCase();
  const pairs = [digits.slice(0, 2), digits.slice(2, 4), digits.slice(4, 6)];
  if (!pairs.every((p) => /^[0-9A-F]{2}$/.test(p))) return "#FFFFFF";
  const [R, G, B] = pairs.map((p) => parseInt(p, 16));
  const sum = (0.2126 * R) / 255 + (0.7152 * G) / 255 + (0.0722 * B) / 255;
  return sum > 0.35 ? "#111111" : "#FFFFFF";
}

export function mutedColor(color: string): string {
  const { h, s, l } = hexToHsl(color);
  const light = l < 0.5 ? Math.min(l + 0.2, 0.45) : Math.max(l - 0.2, 0.55);
  return hslToHex(h, Math.min(s, 0.35), light);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function huePalette(
  accent: string,
  count: number,
  step: number,
  [sLo, sHi]: [number, number],
  [lLo, lHi]: [number, number],
): string[] {
  const { h, s, l } = hexToHsl(accent);
  const sat = clamp(s, sLo, sHi);
  const light = clamp(l, lLo, lHi);
  return Array.from({ length: count }, (_, i) => hslToHex(h + step * i, sat, light));
}

export function chartPalette(accent: string, count = 8): string[] {
  if (count <= 0) return [];
  return huePalette(accent, count, 360 / count, [0.6, 0.88], [0.38, 0.58]);
}

export function diagramScaleColors(accent: string): string[] {
  return huePalette(accent, 12, 30, [0.5, 0.8], [0.38, 0.58]);
}

export function pieColors(accent: string): Record<string, string> {
  const colors = huePalette(accent, 12, 30, [0.55, 0.85], [0.28, 0.48]);
  return Object.fromEntries(colors.map((c, i) => [`pie${i + 1}`, c]));
}

export function titleAlignCssVars(titleAlign: unknown): Record<string, string> {
  switch (titleAlign) {
    case "left":
      return { "--sl-title-ax": "flex-start", "--sl-title-ay": "center", "--sl-title-ta": "left", "--sl-title-pb": "8%" };
    case "bottom-left":
      return { "--sl-title-ax": "flex-start", "--sl-title-ay": "flex-end", "--sl-title-ta": "left", "--sl-title-pb": "12%" };
    default:
      return { "--sl-title-ax": "center", "--sl-title-ay": "center", "--sl-title-ta": "center", "--sl-title-pb": "8%" };
  }
}

export function decorationCssVars(decoration: unknown): Record<string, string> {
  switch (decoration) {
    case "dots":
      return {
        "--sl-deco-img": "radial-gradient(circle, rgba(255,255,255,0.18) 1.5px, transparent 1.5px)",
        "--sl-deco-size": "28px 28px",
      };
    case "grid":
      return {
        "--sl-deco-img":
          "repeating-linear-gradient(rgba(255,255,255,0.06) 1px, transparent 1px), " +
          "repeating-linear-gradient(90deg, rgba(255,255,255,0.06) 1px, transparent 1px)",
        "--sl-deco-size": "48px 48px",
      };
    case "diagonal":
      return {
        "--sl-deco-img":
          "repeating-linear-gradient(45deg, rgba(255,255,255,0.05) 0, rgba(255,255,255,0.05) 1px, transparent 0, transparent 50%)",
        "--sl-deco-size": "24px 24px",
      };
    case "bar-left":
      return { "--sl-deco-img": "linear-gradient(90deg, var(--sl-accent) 6px, transparent 6px)", "--sl-deco-size": "auto" };
    default:
      return { "--sl-deco-img": "none", "--sl-deco-size": "auto" };
  }
}

// The theme in use merges overrides that the inspector sets directly, so the
// colours are checked once more where they turn into style text.
function checkedColors(theme: Theme): Record<ThemeColorKey, string> {
  const c = theme.colors;
  const d: ThemeColors = defaultTheme.colors;
  return {
    primary: safeCssColor(c.primary, d.primary),
    accent: safeCssColor(c.accent, d.accent),
    background: safeCssColor(c.background, d.background),
    text: safeCssColor(c.text, d.text),
    code_bg: safeCssColor(c.code_bg, d.code_bg),
    title_text: safeCssColor(c.title_text, d.title_text),
    section_bg: safeCssColor(c.section_bg, d.section_bg),
  };
}

export function themeCssVars(theme: Theme): Record<string, string> {
  const c = checkedColors(theme);
  const f = defaultTheme.fonts;
  return {
    "--sl-bg": c.background,
    "--sl-text": c.text,
    "--sl-primary": c.primary,
    "--sl-accent": c.accent,
    "--sl-code-bg": c.code_bg,
    "--sl-code-text": isLightColor(c.code_bg) ? "#1a1a1a" : "#F0F0F0",
    "--sl-title-text": c.title_text,
    "--sl-section-bg": c.section_bg,
    "--sl-font-title": safeCssValue(theme.fonts.title, f.title),
    "--sl-font-body": safeCssValue(theme.fonts.body, f.body),
    "--sl-font-code": safeCssValue(theme.fonts.code, f.code),
    "--sl-heading-ta": safeCssValue(theme.layout.heading_align, defaultTheme.layout.heading_align),
    ...titleAlignCssVars(theme.layout.title_align),
    ...decorationCssVars(theme.layout.decoration),
  };
}

// Split on the placeholder rather than String.replace, whose replacement
// text gives "$&", "$1" and the like a meaning: a title is shown as typed.
export function fillTemplate(text: string, fields: TemplateFields): string {
  const str = (v: string | number | undefined) => (v === undefined || v === null ? "" : String(v));
  const steps: [string, string][] = [
    ["{title}", str(fields.title)],
    ["{date}", str(fields.date)],
    ["{slide_number}", str(fields.slideNumber)],
    ["{total}", str(fields.totalSlides)],
  ];
  return steps.reduce((acc, [field, value]) => acc.split(field).join(value), text);
}

export function mermaidInitDirective(theme: Theme): string {
  const C = checkedColors(theme);
  const font = safeCssValue(theme.fonts.body, defaultTheme.fonts.body)
    .split(",")[0]
    .trim()
    .replace(/['"]/g, "");
  const custom = theme.colors.chart_colors?.filter((entry) => safeCssColor(entry, "") !== "") ?? [];

  let pies: Record<string, string>;
  let scale: string[];
  let palette: string;
  if (custom.length > 0) {
    pies = Object.fromEntries(
      Array.from({ length: 12 }, (_, i) => [`pie${i + 1}`, custom[i % custom.length]]),
    );
    scale = Array.from({ length: 12 }, (_, i) => custom[i % custom.length]);
    palette = custom.join(",");
  } else {
    pies = pieColors(C.accent);
    scale = diagramScaleColors(C.accent);
    palette = chartPalette(C.accent, 8).join(",");
  }

  const secondary = mutedColor(C.primary);
  const tertiary = C.code_bg;
  const themeVariables = {
    fontFamily: font,
    primaryColor: C.primary,
    primaryTextColor: readableTextColor(C.primary),
    primaryBorderColor: C.primary,
    lineColor: C.accent,
    secondaryColor: secondary,
    secondaryTextColor: readableTextColor(secondary),
    tertiaryColor: tertiary,
    tertiaryTextColor: readableTextColor(tertiary),
    background: C.background,
    mainBkg: C.primary,
    nodeBorder: C.primary,
    clusterBkg: tertiary,
    titleColor: C.text,
    edgeLabelBackground: C.background,
    labelTextColor: C.text,
    signalColor: C.text,
    signalTextColor: C.text,
    ...Object.fromEntries(scale.map((c, i) => [`cScale${i}`, c])),
    ...pies,
    pieTitleTextColor: C.text,
    pieSectionTextColor: C.title_text,
    pieLegendTextColor: C.text,
    pieStrokeColor: C.background,
    pieStrokeWidth: "2px",
    pieOpacity: "0.9",
    xyChart: {
      plotColorPalette: palette,
      titleColor: C.text,
      dataLabelColor: C.text,
      xAxisTitleColor: C.text,
      xAxisLabelColor: C.text,
      xAxisTickColor: C.text,
      xAxisLineColor: C.text,
      yAxisTitleColor: C.text,
      yAxisLabelColor: C.text,
      yAxisTickColor: C.text,
      yAxisLineColor: C.text,
    },
  };
  return `%%{init: ${JSON.stringify({ theme: "base", fontFamily: font, themeVariables })}}%%\n`;
}
