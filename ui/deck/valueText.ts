// A front matter value as text wherever the program shows or writes one.
// YAML aliases let a few hundred bytes stand for a list of millions of
// shared parts: joined out, one value of a 600-byte block took gigabytes.

/** The most of a value that is not a plain string or number its text holds. */
export const shownValueLength = 200;

/**
 * A front matter value as text: absent or null as empty, a string, number
 * or flag as it is, anything else as its text the way `String` writes it,
 * cut at `shownValueLength`. That text is never built whole, and the walk
 * stops after a bounded number of parts.
 */
export function frontMatterValueText(value: unknown): string {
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
