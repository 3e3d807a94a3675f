// After a key the deck parser hands back a new list of slides whose first
// and last runs are the very records of the list before it. Lists made that
// way say so here, so whatever is worked out over a deck's slides (counts,
// the visible slides, the resolved slides) is updated over the slides the
// key changed instead of going over every slide of a long deck again.
import type { Slide } from "./types";

/** `slides` begins with the first `before` and ends with the last `after` records of `previous`. */
interface Runs {
  previous: readonly Slide[];
  before: number;
  after: number;
}

const made = new WeakMap<readonly Slide[], Runs>();

/**
 * Says that `slides` begins with the first `before` records of `previous`
 * and ends with its last `after`, the same objects at the same places
 * counted from either end.
 */
export function recordSlideRuns(slides: readonly Slide[], previous: readonly Slide[], before: number, after: number): void {
  if (before + after > Math.min(slides.length, previous.length)) return;
  made.set(slides, { previous, before, after });
}

/**
 * The runs `slides` kept of `previous`, when it was made from that very
 * list: every slide outside [before, slides.length - after) is the record
 * at the same place in `previous` (the end counted from the end). Null when
 * the list was made from another one, or nobody said.
 */
export function keptSlideRuns(slides: readonly Slide[], previous: readonly Slide[]): { before: number; after: number } | null {
  if (slides === previous) return { before: slides.length, after: 0 };
  const runs = made.get(slides);
  return runs !== undefined && runs.previous === previous ? { before: runs.before, after: runs.after } : null;
}

/**
 * The places of the slides for which `flag` holds, kept from call to call:
 * for a list made from the one before, only the slides between the kept
 * runs are looked at. Most decks have none (no hidden slide, no slide shown
 * as plain text), so the answer is then the same empty list.
 */
export function createFlaggedPlaces(flag: (slide: Slide) => boolean): (slides: readonly Slide[]) => readonly number[] {
  const none: readonly number[] = [];
  let last: readonly Slide[] | null = null;
  let places: readonly number[] = none;
  return (slides) => {
    const runs = last === null ? null : keptSlideRuns(slides, last);
    if (runs === null || last === null) {
      const found: number[] = [];
      for (let i = 0; i < slides.length; i++) if (flag(slides[i])) found.push(i);
      places = found.length === 0 ? none : found;
    } else if (slides !== last) {
      const end = slides.length - runs.after;
      const oldEnd = last.length - runs.after;
      const shift = end - oldEnd;
      const found: number[] = [];
      let k = 0;
      for (; k < places.length && places[k] < runs.before; k++) found.push(places[k]);
      for (let i = runs.before; i < end; i++) if (flag(slides[i])) found.push(i);
      while (k < places.length && places[k] < oldEnd) k++;
      for (; k < places.length; k++) found.push(places[k] + shift);
      places = found.length === 0 ? none : found;
    }
    last = slides;
    return places;
  };
}

/**
 * The slides not hidden, kept from call to call: a deck with no hidden
 * slide answers the list itself, and finding that out after a key looks
 * only at the slides the key changed.
 */
export function createVisibleSlides(): (slides: readonly Slide[]) => readonly Slide[] {
  const hiddenPlaces = createFlaggedPlaces((s) => s.hidden);
  let last: { slides: readonly Slide[]; visible: readonly Slide[] } | null = null;
  return (slides) => {
    if (last?.slides === slides) return last.visible;
    const visible = hiddenPlaces(slides).length === 0 ? slides : slides.filter((s) => !s.hidden);
    last = { slides, visible };
    return visible;
  };
}

// Past this many entries a run is put in by pushes rather than as the
// arguments of one call.
const longestSpread = 4096;

/**
 * Replaces, in `list` itself, the entries between its first `before` and its
 * last `after` with `middle`. Moving entries within a list costs the engine
 * next to nothing; a new list of thousands of entries costs it about a tenth
 * of a millisecond each (3000 slides), and a key used to make several.
 */
export function replaceRun<T>(list: T[], before: number, after: number, middle: readonly T[]): void {
  if (middle.length <= longestSpread) {
    list.splice(before, list.length - before - after, ...middle);
    return;
  }
  const tail = list.slice(list.length - after);
  list.length = before;
  for (const entry of middle) list.push(entry);
  for (const entry of tail) list.push(entry);
}

/** A new list: `list` with its entries between the first `before` and the last `after` replaced by `middle`, in one copy. */
export function withRunReplaced<T>(list: readonly T[], before: number, after: number, middle: readonly T[]): T[] {
  const out = list.slice();
  replaceRun(out, before, after, middle);
  return out;
}
