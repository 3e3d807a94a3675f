// The checking engine around typo-js: one dictionary built from its affix and
// word texts. Runs inside the spelling worker, and in tests directly.
import Typo from "typo-js";

export const maxSuggestions = 6;

export interface SpellEngine {
  check(words: readonly string[]): boolean[];
  suggest(word: string): string[];
}

export function buildSpellEngine(code: string, aff: string, dic: string): SpellEngine {
  const typo = new Typo(code, aff, dic);
  return {
    check: (words) => words.map((w) => typo.check(w)),
    suggest: (word) => {
      try {
        return typo.suggest(word, maxSuggestions).slice(0, maxSuggestions);
      } catch {
        return [];
      }
    },
  };
}

/** Messages from the page to the worker; every one carries an id that the answer repeats. */
export type SpellRequest =
  | { id: number; kind: "build"; code: string; aff: ArrayBuffer; dic: ArrayBuffer }
  | { id: number; kind: "check"; words: string[] }
  | { id: number; kind: "suggest"; word: string };

export type SpellAnswer =
  | { id: number; ok: true; result: boolean[] | string[] | null }
  | { id: number; ok: false; error: string };
