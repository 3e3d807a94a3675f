// Geometry of the strip's drag reordering.

/** Height of the band at the list's top and bottom edges that scrolls the list. */
export const autoScrollBand = 56;

/**
 * How far the list scrolls in one animation frame with the pointer at
 * `y` (negative: up). The speed grows from 0 at the band's inner edge to
 * 10 px per frame at the list's edge; outside the bands, and outside the
 * list, nothing scrolls.
 */
export function autoScrollStep(y: number, top: number, bottom: number): number {
  if (y < top || y > bottom) return 0;
  if (y < top + autoScrollBand) return -Math.ceil((10 * (top + autoScrollBand - y)) / autoScrollBand);
  if (y > bottom - autoScrollBand) return Math.ceil((10 * (y - (bottom - autoScrollBand))) / autoScrollBand);
  return 0;
}

/** Where the drop bar goes on `position` while `source` is dragged over `target`. */
export function dropMarker(position: number, source: number, target: number | null): "before" | "after" | null {
  if (target === null || target === source || position !== target) return null;
  return target < source ? "before" : "after";
}
