// The find box's slide mode: the query is a slide number, 1 first, counted
// as the strip counts slides (hidden ones included).

/** Slide mode keeps only the digits of what is typed. */
export function slideQueryText(query: string): string {
  return query.replace(/\D/g, "");
}

/** The position (0 first) the query names, or null when it names no slide of `slideCount`. */
export function slideTarget(query: string, slideCount: number): number | null {
  const text = query.trim();
  if (!/^\d+$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= slideCount ? n - 1 : null;
}
