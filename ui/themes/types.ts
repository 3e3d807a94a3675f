// The theme record every source (built-in, user file, library) ends up as.

export interface ThemeColors {
  primary: string;
  accent: string;
  background: string;
  text: string;
  code_bg: string;
  title_text: string;
  section_bg: string;
  chart_colors?: string[];
}

export type ThemeColorKey = Exclude<keyof ThemeColors, "chart_colors">;

export interface ThemeFonts {
  title: string;
  body: string;
  code: string;
}

export type TitleAlign = "center" | "left" | "bottom-left";
export type ThemeDecoration = "none" | "dots" | "grid" | "diagonal" | "bar-left";
export type LogoPosition = "top-left" | "top-right" | "bottom-left" | "bottom-right";

// Theme files may name values outside the known sets; they render like the
// default, so the fields stay open text.
export interface ThemeLayout {
  title_align: string;
  heading_align: string;
  decoration: string;
  [key: string]: unknown;
}

export interface ThemeHeader {
  show: boolean;
  text: string;
  [key: string]: unknown;
}

export interface ThemeFooter {
  show: boolean;
  text: string;
  show_slide_number: boolean;
  [key: string]: unknown;
}

export interface ThemeToc {
  numbered: boolean;
  [key: string]: unknown;
}

export interface RemoteFont {
  family: string;
  url: string;
  sha256: string;
  weight: string;
  style: "normal" | "italic";
}

export interface Theme {
  id: string;
  name: string;
  colors: ThemeColors;
  fonts: ThemeFonts;
  layout: ThemeLayout;
  logo?: string;
  logo_position: string;
  logo_opacity: number;
  header: ThemeHeader;
  footer: ThemeFooter;
  toc: ThemeToc;
  bundledFonts?: string[];
  remoteFonts?: RemoteFont[];
}

// Keys beyond the seven colours are kept so a deck round-trips them.
export type ThemeOverrideColors = Partial<ThemeColors> & {
  [key: string]: string | string[] | undefined;
};

export interface ThemeOverrides {
  colors?: ThemeOverrideColors;
  fonts?: Partial<ThemeFonts>;
  // null or "" states that the deck has no logo even when its theme has one.
  logo?: string | null;
  logo_position?: LogoPosition;
  logo_opacity?: number;
  header?: Partial<ThemeHeader>;
  footer?: Partial<ThemeFooter>;
  toc?: { numbered: boolean };
}

export type ThemeParseResult = { ok: true; theme: Theme } | { ok: false; error: string };

export interface TemplateFields {
  title?: string;
  date?: string;
  slideNumber?: number;
  totalSlides?: number;
}

export interface HslColor {
  h: number;
  s: number;
  l: number;
}
