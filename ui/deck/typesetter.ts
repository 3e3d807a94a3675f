// The maths typesetter (KaTeX) is loaded on demand: it is a seventh of the
// code the main view would otherwise parse and run before its first frame,
// and only a deck with maths needs it. Maths is always written between
// dollar signs, so a text without one never waits for it.
import type katexModule from "katex";

export type Typesetter = typeof katexModule;

let loaded: Typesetter | null = null;
let loading: Promise<Typesetter> | null = null;
const listeners = new Set<() => void>();

/** The typesetter once it is loaded, else null. */
export function typesetter(): Typesetter | null {
  return loaded;
}

/** Whether the typesetter has loaded: the snapshot views subscribe to with `onTypesetterLoaded`. */
export function typesetterLoaded(): boolean {
  return loaded !== null;
}

/**
 * Hands over a typesetter already there (a worker bundles its own) instead
 * of loading it.
 */
export function provideTypesetter(katex: Typesetter): void {
  if (loaded) return;
  loaded = katex;
  for (const listener of [...listeners]) listener();
}

/** Loads the typesetter once; every caller shares the one load. */
export function loadTypesetter(): Promise<Typesetter> {
  if (loaded) return Promise.resolve(loaded);
  loading ??= import("katex").then(
    (m) => {
      provideTypesetter(m.default);
      return m.default;
    },
    (e) => {
      // A failed load may be tried again by the next text that needs it.
      loading = null;
      throw e;
    },
  );
  return loading;
}

/** Calls `listener` once the typesetter has loaded; answers the way to stop. */
export function onTypesetterLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether reading `text` may have to wait for the typesetter. */
export function textNeedsTypesetter(text: string): boolean {
  return loaded === null && text.includes("$");
}
