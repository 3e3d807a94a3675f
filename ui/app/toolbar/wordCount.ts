import { splitFrontMatter, type Slide } from "../../deck";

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
 * `countWords` of a document from its parsed slides, counting only the
 * slides that changed since the last call. The same as the whole text's
 * count: the lines that cut the body hold no word characters.
 */
export function createWordCounter(): (slides: readonly Slide[]) => number {
  // Every slide of the last call has its text here, so a slide that moved
  // is found; texts typed past go once they outnumber the deck's own or
  // hold a few megabytes.
  let counts = new Map<string, number>();
  let added = 0;
  let last: readonly Slide[] = [];
  let lastCounts: number[] = [];
  return (slides) => {
    const now = new Array<number>(slides.length);
    let total = 0;
    for (let i = 0; i < slides.length; i++) {
      const slide = slides[i];
      // A text of megabytes is only found by its place: a map lookup reads all of it.
      const big = slide.raw.length > 1_000_000;
      let n = last[i] === slide ? lastCounts[i] : big ? undefined : counts.get(slide.raw);
      if (n === undefined) {
        n = wordsIn(slide.raw);
        if (!big) {
          counts.set(slide.raw, n);
          added += slide.raw.length;
        }
      }
      now[i] = n;
      total += n;
    }
    last = slides;
    lastCounts = now;
    if (counts.size > 2 * slides.length + 64 || added > 4_000_000) {
      counts = new Map(slides.flatMap((s, i) => (s.raw.length > 1_000_000 ? [] : [[s.raw, now[i]] as const])));
      added = 0;
    }
    return total;
  };
}
