import { CORE_SCHEMA, load } from "js-yaml";

import { defaultTheme } from "./builtin";
import { isCssColor } from "./colorSyntax";
import type {
  LogoPosition,
  RemoteFont,
  Theme,
  ThemeColorKey,
  ThemeColors,
  ThemeFonts,
  ThemeOverrideColors,
  ThemeOverrides,
  ThemeParseResult,
} from "./types";

type Mapping = Record<string, unknown>;

const COLOR_KEYS: readonly ThemeColorKey[] = [
  "primary",
  "accent",
  "background",
  "text",
  "code_bg",
  "title_text",
  "section_bg",
];
const FONT_KEYS: readonly (keyof ThemeFonts)[] = ["title", "body", "code"];
const LOGO_POSITIONS: readonly LogoPosition[] = ["top-left", "top-right", "bottom-left", "bottom-right"];

function isMapping(value: unknown): value is Mapping {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function asMapping(value: unknown): Mapping {
  return isMapping(value) ? value : {};
}

// Own keys in order; "__proto__" is a real key in parsed YAML and must never
// become an assignment to an object's prototype.
function entries(group: Mapping): [string, unknown][] {
  return Object.entries(group).filter(([k]) => k !== "__proto__");
}

// ";", "{" and "}" would end a declaration or open a rule; "<" would let a
// value close the <style> element it is copied into.
const UNSAFE_CSS = /[;{}<]/;

function isSafeText(value: unknown): value is string {
  return typeof value === "string" && !UNSAFE_CSS.test(value.trim());
}

export function safeCssValue(value: unknown, fallback: string): string {
  return isSafeText(value) ? value.trim() : fallback;
}

// A safe value that is also a CSS colour, trimmed; otherwise the fallback.
export function safeCssColor(value: unknown, fallback: string): string {
  return isSafeText(value) && isCssColor(value) ? value.trim() : fallback;
}

// Entries are kept as written: a palette is handed on untouched.
function chartColorList(value: unknown[]): string[] {
  return value.filter((c): c is string => isSafeText(c) && isCssColor(c));
}

export function normalizeThemeColors(raw: unknown, defaults: ThemeColors): ThemeColors {
  const group = asMapping(raw);
  const colors = {} as ThemeColors;
  for (const key of COLOR_KEYS) colors[key] = safeCssColor(group[key], defaults[key]);
  if (Array.isArray(group.chart_colors)) colors.chart_colors = chartColorList(group.chart_colors);
  return colors;
}

export function normalizeThemeFonts(raw: unknown, defaults: ThemeFonts): ThemeFonts {
  const group = asMapping(raw);
  const fonts = {} as ThemeFonts;
  for (const key of FONT_KEYS) fonts[key] = safeCssValue(group[key], defaults[key]);
  return fonts;
}

// Views print these as text; a number is shown as written, anything else
// (a list, a mapping) has no sensible text and is dropped.
function asText(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}

// A flag written as the text "false" must not read as true.
function asFlag(value: unknown): boolean | undefined {
  if (typeof value === "boolean") return value;
  if (typeof value === "string") {
    const t = value.trim().toLowerCase();
    if (t === "true") return true;
    if (t === "false") return false;
  }
  return undefined;
}

function asOpacity(value: unknown): number | undefined {
  if (typeof value !== "number" || Number.isNaN(value)) return undefined;
  return Math.min(1, Math.max(0, value));
}

const TEXT_KEYS = new Set(["title_align", "heading_align", "decoration", "text"]);
const FLAG_KEYS = new Set(["show", "show_slide_number", "numbered"]);

// The default group with the raw group's keys laid over it. Keys the model
// knows are held to their type (a bad value keeps the default); keys it does
// not know pass unchanged.
function overlay<T extends Mapping>(defaults: T, raw: unknown): T {
  const out: Mapping = { ...defaults };
  for (const [key, value] of entries(asMapping(raw))) {
    if (TEXT_KEYS.has(key)) {
      const text = asText(value);
      if (text !== undefined) out[key] = text;
    } else if (FLAG_KEYS.has(key)) {
      const flag = asFlag(value);
      if (flag !== undefined) out[key] = flag;
    } else {
      out[key] = value;
    }
  }
  return out as T;
}

export function isValidLogoSource(value: unknown): value is string {
  if (typeof value !== "string") return false;
  return (
    value.startsWith("http:") ||
    value.startsWith("https:") ||
    value.startsWith("data:image/") ||
    value.startsWith("/") ||
    /^[A-Za-z]:[/\\]/.test(value)
  );
}

const SHA256_HEX = /^[0-9a-f]{64}$/;
// Families and weights are written into a font-face rule inside quotes.
const UNSAFE_IN_RULE = /[;{}<"'\\]/;
const UNSAFE_IN_URL = /[\s"'<>\\]/;

export function normalizeRemoteFont(raw: unknown): RemoteFont | undefined {
  if (!isMapping(raw)) return undefined;
  const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
  const family = text(raw.family);
  const url = text(raw.url);
  const sha256 = text(raw.sha256);
  if (!family || UNSAFE_IN_RULE.test(family)) return undefined;
  if (!url.startsWith("https://") || UNSAFE_IN_URL.test(url)) return undefined;
  if (!SHA256_HEX.test(sha256)) return undefined;
  const weight =
    typeof raw.weight === "string" && raw.weight.trim() && !UNSAFE_IN_RULE.test(raw.weight)
      ? raw.weight
      : "100 900";
  return { family, url, sha256, weight, style: raw.style === "italic" ? "italic" : "normal" };
}

export function normalizeTheme(id: string, raw: unknown): Theme {
  const D = defaultTheme;
  const value = asMapping(raw);
  const theme: Theme = {
    id,
    name: asText(value.name) ?? id,
    colors: normalizeThemeColors(value.colors, D.colors),
    fonts: normalizeThemeFonts(value.fonts, D.fonts),
    layout: overlay(D.layout, value.layout),
    logo_position: asText(value.logo_position) ?? D.logo_position,
    logo_opacity: asOpacity(value.logo_opacity) ?? D.logo_opacity,
    header: overlay(D.header, value.header),
    footer: overlay(D.footer, value.footer),
    toc: overlay(D.toc, value.toc),
  };
  if (isValidLogoSource(value.logo)) theme.logo = value.logo;
  if (Array.isArray(value.bundledFonts)) {
    const names = value.bundledFonts.filter((n): n is string => typeof n === "string");
    if (names.length > 0) theme.bundledFonts = names;
  }
  if (Array.isArray(value.remoteFonts)) {
    const fonts = value.remoteFonts.map(normalizeRemoteFont).filter((f): f is RemoteFont => !!f);
    if (fonts.length > 0) theme.remoteFonts = fonts;
  }
  return theme;
}

export function parseThemeYaml(id: string, text: string): ThemeParseResult {
  try {
    const value = load(text, { schema: CORE_SCHEMA });
    if (value === null || value === undefined) {
      return { ok: false, error: `${id}: the theme file holds no settings` };
    }
    return { ok: true, theme: normalizeTheme(id, value) };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}

export function sanitizeThemeOverrides(raw: unknown): ThemeOverrides {
  const value = asMapping(raw);
  const out: ThemeOverrides = {};

  if (isMapping(value.colors)) {
    const colors: ThemeOverrideColors = {};
    for (const [key, v] of entries(value.colors)) {
      if (key === "chart_colors") {
        if (Array.isArray(v)) colors.chart_colors = chartColorList(v);
      } else if ((COLOR_KEYS as readonly string[]).includes(key)) {
        if (isSafeText(v) && isCssColor(v)) colors[key] = v.trim();
      } else if (isSafeText(v)) {
        // Unknown keys reach no style variable; they are kept so that a save
        // writes the deck's overrides back as they were.
        colors[key] = v.trim();
      }
    }
    if (Object.keys(colors).length > 0) out.colors = colors;
  }

  if (isMapping(value.fonts)) {
    const fonts: Partial<ThemeFonts> = {};
    for (const key of FONT_KEYS) {
      const v = value.fonts[key];
      if (isSafeText(v)) fonts[key] = v.trim();
    }
    if (Object.keys(fonts).length > 0) out.fonts = fonts;
  }

  if (isValidLogoSource(value.logo)) out.logo = value.logo;
  // A save writes a cleared logo as null: the deck states it has no logo,
  // which must survive reopening rather than bring the theme's logo back.
  else if ("logo" in value && (value.logo === null || value.logo === "")) out.logo = null;
  if (LOGO_POSITIONS.includes(value.logo_position as LogoPosition)) {
    out.logo_position = value.logo_position as LogoPosition;
  }
  const opacity = asOpacity(value.logo_opacity);
  if (opacity !== undefined) out.logo_opacity = opacity;

  // Braces stay allowed in bar texts: the template fields are written with them.
  const barText = (v: unknown) => {
    const t = asText(v);
    return t !== undefined && !t.includes(";") ? t : undefined;
  };
  if (isMapping(value.header)) {
    const header: NonNullable<ThemeOverrides["header"]> = {};
    const show = asFlag(value.header.show);
    const text = barText(value.header.text);
    if (show !== undefined) header.show = show;
    if (text !== undefined) header.text = text;
    if (Object.keys(header).length > 0) out.header = header;
  }
  if (isMapping(value.footer)) {
    const footer: NonNullable<ThemeOverrides["footer"]> = {};
    const show = asFlag(value.footer.show);
    const number = asFlag(value.footer.show_slide_number);
    const text = barText(value.footer.text);
    if (show !== undefined) footer.show = show;
    if (number !== undefined) footer.show_slide_number = number;
    if (text !== undefined) footer.text = text;
    if (Object.keys(footer).length > 0) out.footer = footer;
  }
  if (isMapping(value.toc)) {
    const numbered = asFlag(value.toc.numbered);
    if (numbered !== undefined) out.toc = { numbered };
  }
  return out;
}

// The first match wins, so a user theme never shadows a built-in of its id.
export function findTheme(allThemes: readonly Theme[], themeId: string): Theme | undefined {
  return allThemes.find((t) => t.id === themeId);
}

// Where the logo of the theme in use comes from, before it is made
// displayable: an override key, even an empty one, wins over the theme.
export function themeLogoSource(
  allThemes: readonly Theme[],
  themeId: string,
  overrides: ThemeOverrides,
): string | undefined {
  const base = findTheme(allThemes, themeId) ?? defaultTheme;
  const source = "logo" in overrides ? overrides.logo : base.logo;
  return source || undefined;
}

// Web addresses and data URLs display as they are; anything else is a local
// file that must be read first.
export function isDisplayableLogoUrl(source: string): boolean {
  return /^(?:https?|data):/i.test(source);
}

// `resolvedLogo` is the displayable form of `themeLogoSource`; the theme in
// use never carries a raw local path.
export function effectiveTheme(
  allThemes: readonly Theme[],
  themeId: string,
  overrides: ThemeOverrides,
  resolvedLogo?: string,
): Theme {
  const base = findTheme(allThemes, themeId) ?? defaultTheme;
  const theme: Theme = {
    id: base.id,
    name: base.name,
    colors: { ...base.colors, ...(overrides.colors as Partial<ThemeColors>) },
    fonts: { ...base.fonts, ...overrides.fonts },
    layout: { ...base.layout },
    logo_position: overrides.logo_position ?? base.logo_position,
    logo_opacity: overrides.logo_opacity ?? base.logo_opacity,
    header: { ...base.header, ...overrides.header },
    footer: { ...base.footer, ...overrides.footer },
    toc: { ...base.toc, ...overrides.toc },
  };
  if (resolvedLogo) theme.logo = resolvedLogo;
  if (base.bundledFonts) theme.bundledFonts = [...base.bundledFonts];
  if (base.remoteFonts) theme.remoteFonts = base.remoteFonts.map((f) => ({ ...f }));
  return theme;
}
