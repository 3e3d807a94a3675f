export * from "./types";
export { builtInThemes, defaultTheme } from "./builtin";
export { isCssColor } from "./colorSyntax";
export {
  effectiveTheme,
  findTheme,
  isDisplayableLogoUrl,
  isValidLogoSource,
  normalizeRemoteFont,
  normalizeTheme,
  normalizeThemeColors,
  normalizeThemeFonts,
  parseThemeYaml,
  safeCssColor,
  safeCssValue,
  sanitizeThemeOverrides,
  themeLogoSource,
} from "./model";
export {
  chartPalette,
  decorationCssVars,
  diagramScaleColors,
  fillTemplate,
  hexToHsl,
  hexToRgb,
  hslToHex,
  isLightColor,
  mermaidInitDirective,
  mutedColor,
  pieColors,
  readableTextColor,
  themeCssVars,
  titleAlignCssVars,
} from "./css";
