import { splitFrontMatter } from "../../deck";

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
