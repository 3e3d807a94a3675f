// Small display rules of the inspector's texts.

/** The path cut at slashes and backslashes: "…/" and the last two parts when there are more than two. */
export function shortPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts.length > 2 ? `…/${parts.slice(-2).join("/")}` : path;
}

/** The most of a front matter value that is not a plain string or number a field shows. */
export const shownValueLength = 200;

/**
 * A front matter value as a field shows it: absent or null as empty, a
 * string, number or flag as it is, anything else as its text the way
 * `String` writes it, cut at `shownValueLength`. YAML aliases let a few
 * hundred bytes stand for a list of millions of shared parts: that text is
 * never built whole, and the walk stops after a bounded number of parts.
 */
export function fieldText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value !== "object") return String(value);
  let out = "";
  let parts = 0;
  const walk = (v: unknown): boolean => {
    if (++parts > shownValueLength * 4) return false;
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) {
        if (i > 0) out += ",";
        if (out.length >= shownValueLength || !walk(v[i])) return false;
      }
      return true;
    }
    out += v === null || v === undefined ? "" : typeof v === "object" ? "[object Object]" : String(v).slice(0, shownValueLength);
    return out.length < shownValueLength;
  };
  walk(value);
  return out.slice(0, shownValueLength);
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
