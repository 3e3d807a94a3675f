// Small display rules of the inspector's texts.

/** The path cut at slashes and backslashes: "…/" and the last two parts when there are more than two. */
export function shortPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts.length > 2 ? `…/${parts.slice(-2).join("/")}` : path;
}

/** A front matter value as a field shows it: absent or null as empty, anything else as text. */
export function fieldText(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/** A colour as the colour input can hold it (#rrggbb); other forms show black there, their text stays beside. */
export function colorInputValue(color: string): string {
  const c = color.trim();
  const long = /^#([0-9a-f]{6})(?:[0-9a-f]{2})?$/i.exec(c);
  if (long) return `#${long[1].toLowerCase()}`;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])[0-9a-f]?$/i.exec(c);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  return "#000000";
}
