// Menus open where the pointer or their entry is, and are then moved (a
// submenu flipped to its entry's other side) so that every entry lies inside
// the window: a menu that ran off the bottom left its last entries, Delete
// among them, out of reach.
import { useLayoutEffect, type RefObject } from "react";

/** The least room left between a menu and the window's edges. */
export const menuMargin = 8;

/**
 * One axis: where a menu of `size` wanted at `at` goes in a page of `page`:
 * moved back until it ends `margin` inside, but never to before `margin`
 * (a menu larger than the page starts there, and scrolls).
 */
export function fitAxis(at: number, size: number, page: number, margin = menuMargin): number {
  return Math.max(margin, Math.min(at, page - size - margin));
}

/**
 * The left edge of a submenu of `width` beside its entry, which spans
 * `entryLeft` to `entryRight`: right of it when it fits, else left of it when
 * that fits, else wherever the page has room.
 */
export function besideEntry(entryLeft: number, entryRight: number, width: number, page: number, gap = 0, margin = menuMargin): number {
  const right = entryRight + gap;
  if (right + width <= page - margin / 2) return right;
  const left = entryLeft - gap - width;
  if (left >= margin / 2) return left;
  return fitAxis(right, width, page, margin);
}

/** The height a menu may take before it scrolls: the page less a margin above and below. */
export const menuMaxHeight = (page: number, margin = menuMargin) => Math.max(0, page - 2 * margin);

export type MenuKind =
  /** Fixed at a point: the point is where it wants its top left corner. */
  | { kind: "at"; x: number; y: number }
  /** Below its button, laid out by its style sheet. */
  | { kind: "dropdown" }
  /** Beside its entry, which is its parent element. */
  | { kind: "submenu" };

/**
 * Keeps an open menu inside the window: after each layout of it (`deps`),
 * its size is measured and it is moved there before it is painted.
 */
export function useMenuInsideWindow(ref: RefObject<HTMLElement | null>, place: MenuKind, deps: readonly unknown[]): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const pageW = window.innerWidth;
    const pageH = window.innerHeight;
    const s = el.style;
    // Measured at its full height.
    s.maxHeight = "";
    s.overflowY = "";
    // Taller than the room it has, a menu scrolls.
    const bound = (room: number, height: number) => {
      const scrolls = height > room;
      s.maxHeight = scrolls ? `${Math.max(0, room)}px` : "";
      s.overflowY = scrolls ? "auto" : "";
    };
    if (place.kind === "at") {
      const { width, height } = el.getBoundingClientRect();
      bound(menuMaxHeight(pageH), height);
      s.left = `${fitAxis(place.x, width, pageW)}px`;
      s.top = `${fitAxis(place.y, Math.min(height, menuMaxHeight(pageH)), pageH)}px`;
      return;
    }
    if (place.kind === "dropdown") {
      // Under its button, shifted left when it would pass the right edge.
      s.left = "";
      const box = el.getBoundingClientRect();
      s.left = `${fitAxis(box.left, box.width, pageW) - box.left}px`;
      bound(pageH - menuMargin - box.top, box.height);
      return;
    }
    // A submenu is placed in the window's own pixels, so that a scrolling
    // menu around it does not cut it off.
    const entry = el.parentElement?.getBoundingClientRect();
    if (!entry) return;
    const { width, height } = el.getBoundingClientRect();
    bound(menuMaxHeight(pageH), height);
    s.position = "fixed";
    s.left = `${besideEntry(entry.left, entry.right, width, pageW)}px`;
    s.top = `${fitAxis(entry.top + submenuOffset, Math.min(height, menuMaxHeight(pageH)), pageH)}px`;
  }, deps);
}

// A submenu's first entry lines up with the entry that opened it.
const submenuOffset = -4;
