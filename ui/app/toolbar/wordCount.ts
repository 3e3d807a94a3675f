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
  let counts = new Map<string, number>();
  return (slides) => {
    const next = new Map<string, number>();
    let total = 0;
    for (const slide of slides) {
      const n = next.get(slide.raw) ?? counts.get(slide.raw) ?? wordsIn(slide.raw);
      next.set(slide.raw, n);
      total += n;
    }
    counts = next;
    return total;
  };
}
