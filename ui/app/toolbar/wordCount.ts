import { createTextMemo, keptSlideRuns, replaceRun, splitFrontMatter, type Slide } from "../../deck";

/** Words spoken per minute in the estimate. */
export const wordsPerMinute = 110;

/**
 * Runs of ASCII word characters in the body; the front matter does not count.
 * Letters outside ASCII split words (Größe counts as two), as do apostrophes.
 */
export function countWords(text: string): number {
  const { body } = splitFrontMatter(text);
  return body.match(/\w+/g)?.length ?? 0;
}

/** Whole minutes needed to speak `wordCount` words, rounded up. */
export function estimatedMinutes(wordCount: number): number {
  return Math.ceil(wordCount / wordsPerMinute);
}

const wordsIn = (text: string) => text.match(/\w+/g)?.length ?? 0;

/**
 * A sum over a deck's slides of `countOf` each slide's text, that counts only
 * the slides whose records changed since the last call (a slide that moved
 * is found by its text). The deck model hands back every slide a key did not
 * touch as the same record, and says which runs of the list it kept, so a
 * key costs the slide it changed, not a step over every slide.
 */
export function createSlideSum(countOf: (raw: string) => number): (slides: readonly Slide[]) => number {
  const counts = createTextMemo<number>();
  let last: readonly Slide[] = [];
  let lastCounts: number[] = [];
  let lastTotal = 0;
  const countAt = (slides: readonly Slide[], i: number): number => {
    const slide = slides[i];
    let n = last[i] === slide ? lastCounts[i] : counts.get(slide.raw);
    if (n === undefined) {
      n = countOf(slide.raw);
      counts.set(slide.raw, n);
    }
    return n;
  };
  return (slides) => {
    if (slides === last) return lastTotal;
    // The kept runs keep their counts: only the slides between are counted.
    // With none kept, that is every slide.
    const runs = keptSlideRuns(slides, last);
    const { before, after } = runs ?? { before: 0, after: 0 };
    const end = slides.length - after;
    let total = lastTotal;
    for (let i = before; i < last.length - after; i++) total -= lastCounts[i];
    const middle: number[] = [];
    for (let i = before; i < end; i++) {
      const n = countAt(slides, i);
      middle.push(n);
      total += n;
    }
    // The counts are this sum's own, so they are patched in place.
    const now = runs === null ? middle : lastCounts;
    if (runs !== null) replaceRun(now, before, after, middle);
    last = slides;
    lastCounts = now;
    lastTotal = total;
    counts.settle(slides.length, () => slides.map((s, i) => [s.raw, now[i]] as const));
    return total;
  };
}

/**
 * `countWords` of a document from its parsed slides, counting only the
 * slides that changed since the last call. The same as the whole text's
 * count: the lines that cut the body hold no word characters.
 */
export function createWordCounter(): (slides: readonly Slide[]) => number {
  return createSlideSum(wordsIn);
}
