// Small display rules of the inspector's texts.

/** The path cut at slashes and backslashes: "…/" and the last two parts when there are more than two. */
export function shortPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts.length > 2 ? `…/${parts.slice(-2).join("/")}` : path;
}

// A field shows a front matter value as every other place turns one into text.
export { frontMatterValueText as fieldText, shownValueLength } from "../deck/valueText";

/** A colour as the colour input can hold it (#rrggbb); other forms show black there, their text stays beside. */
export function colorInputValue(color: string): string {
  const c = color.trim();
  const long = /^#([0-9a-f]{6})(?:[0-9a-f]{2})?$/i.exec(c);
  if (long) return `#${long[1].toLowerCase()}`;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])[0-9a-f]?$/i.exec(c);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  return "#000000";
}
