// Font faces a theme needs that the page does not carry in its style
// sheets: families served with the page's assets and downloaded fonts from
// the font cache. Each face is registered once per page and never removed.
import { cssString } from "./mediaPaths";

export interface BundledFontFace {
  path: string;
  weight: string;
  style: "normal" | "italic";
  unicodeRange: string;
}

const LATIN_RANGE =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";

export const bundledFontFaces: Readonly<Record<string, readonly BundledFontFace[]>> = Object.freeze({
  Montserrat: [
    { path: "/fonts/Montserrat-variable-normal.woff2", weight: "100 900", style: "normal", unicodeRange: LATIN_RANGE },
    { path: "/fonts/Montserrat-variable-italic.woff2", weight: "100 900", style: "italic", unicodeRange: LATIN_RANGE },
  ],
});

const registeredBundled = new Set<string>();
const registeredRemote = new Set<string>();

function addStyle(attribute: string, value: string, css: string): void {
  const style = document.createElement("style");
  style.setAttribute(attribute, value);
  style.textContent = css;
  document.head.append(style);
}

/** Registers the faces of every named bundled family not registered yet; unknown names are ignored. */
export function registerBundledFonts(names: readonly string[]): void {
  for (const name of names) {
    if (registeredBundled.has(name) || !Object.hasOwn(bundledFontFaces, name)) continue;
    const rules = bundledFontFaces[name].map(
      (face) =>
        `@font-face { font-family: ${cssString(name)}; src: url(${cssString(face.path)}) format("woff2"); ` +
        `font-weight: ${face.weight}; font-style: ${face.style}; font-display: swap; unicode-range: ${face.unicodeRange}; }`,
    );
    addStyle("data-bundled-font", name, rules.join("\n"));
    registeredBundled.add(name);
  }
}

// A weight is written into the rule bare, so only the characters of weight
// keywords, numbers and ranges may pass.
const SAFE_WEIGHT = /^[A-Za-z0-9 .+-]+$/;

/**
 * Registers one downloaded font face, once per digest and family. `toUrl`
 * turns the cached file's path into an address the page may load.
 */
export function registerRemoteFont(
  family: string,
  localPath: string,
  weight: string,
  style: string,
  sha256: string,
  toUrl: (path: string) => string,
): void {
  const key = `${sha256}\n${family}`;
  if (registeredRemote.has(key)) return;
  const safeWeight = SAFE_WEIGHT.test(weight) ? weight : "normal";
  const safeStyle = style === "italic" ? "italic" : "normal";
  addStyle(
    "data-remote-font",
    family,
    `@font-face { font-family: ${cssString(family)}; src: url(${cssString(toUrl(localPath))}) format("woff2"); ` +
      `font-weight: ${safeWeight}; font-style: ${safeStyle}; font-display: swap; }`,
  );
  registeredRemote.add(key);
}
