// The page's spelling state: the dictionaries loaded so far, the one in use,
// and the verdicts already asked for. Dictionaries are built and consulted in
// a worker, so a several-megabyte dictionary never blocks typing; the editor
// asks for the words it has no verdict for in one batch per run.
import type { SpellAnswer, SpellRequest } from "./spellEngine";
import { announceSpellChange, isAcceptedWord, onBeforeSpellChange } from "./spellWords";

/** One built dictionary. */
export interface SpellChecker {
  check(words: readonly string[]): Promise<boolean[]>;
  suggest(word: string): Promise<string[]>;
}

export type CheckerFactory = (code: string, aff: ArrayBuffer, dic: ArrayBuffer) => Promise<SpellChecker>;

function workerChecker(code: string, aff: ArrayBuffer, dic: ArrayBuffer): Promise<SpellChecker> {
  const worker = new Worker(new URL("./spellWorker.ts", import.meta.url), { type: "module" });
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  worker.onmessage = (e: MessageEvent<SpellAnswer>) => {
    const msg = e.data;
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.result);
    else p.reject(new Error(msg.error));
  };
  worker.onerror = (e) => {
    for (const p of pending.values()) p.reject(new Error(e.message || "spelling worker failed"));
    pending.clear();
  };
  type Request = SpellRequest extends infer R ? (R extends SpellRequest ? Omit<R, "id"> : never) : never;
  const ask = <T>(req: Request, transfer: Transferable[] = []): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      worker.postMessage({ ...req, id }, transfer);
    });
  const checker: SpellChecker = {
    check: (words) => ask<boolean[]>({ kind: "check", words: [...words] }),
    suggest: (word) => ask<string[]>({ kind: "suggest", word }),
  };
  return ask<null>({ kind: "build", code, aff, dic }, [aff, dic]).then(
    () => checker,
    (err) => {
      worker.terminate();
      throw err;
    },
  );
}

let makeChecker: CheckerFactory = workerChecker;
let fetchFile = (url: string) => fetch(url);

/** Tests build dictionaries in-process and serve the files themselves. */
export function setSpellBackend(factory: CheckerFactory, fetcher: (url: string) => Promise<Response>): void {
  makeChecker = factory;
  fetchFile = fetcher;
}

const loadedDictionaries = new Map<string, SpellChecker>();
let activeChecker: SpellChecker | null = null;
let activeSpellLanguage: string | null = null;
const spellResultCache = new Map<string, boolean>();
onBeforeSpellChange(() => spellResultCache.clear());

function dictionaryUrl(name: string): string {
  const base = typeof document !== "undefined" ? document.baseURI : "http://localhost/";
  return new URL(`./dictionaries/${name}`, base).href;
}

async function fetchDictionaryFile(code: string, ext: "aff" | "dic"): Promise<ArrayBuffer> {
  const res = await fetchFile(dictionaryUrl(`${code}.${ext}`));
  if (!res.ok) throw new Error(`${code}.${ext} not found`);
  return res.arrayBuffer();
}

/** Makes the dictionary of code the one in use, loading it when needed. A failure keeps the previous one. */
export async function loadDictionary(code: string): Promise<void> {
  if (code === activeSpellLanguage && activeChecker) return;
  const loaded = loadedDictionaries.get(code);
  if (loaded) {
    activeChecker = loaded;
    activeSpellLanguage = code;
    announceSpellChange();
    return;
  }
  try {
    const [aff, dic] = await Promise.all([fetchDictionaryFile(code, "aff"), fetchDictionaryFile(code, "dic")]);
    const checker = await makeChecker(code, aff, dic);
    loadedDictionaries.set(code, checker);
    activeChecker = checker;
    activeSpellLanguage = code;
    announceSpellChange();
  } catch (err) {
    console.error("[Wexa] Spell checker failed to load:", err);
  }
}

export function isSpellCheckReady(): boolean {
  return activeChecker !== null;
}

export function activeSpellLanguageCode(): string | null {
  return activeSpellLanguage;
}

/**
 * True without a dictionary, for the user's and ignored words, and for a word
 * the dictionary has not judged yet (`checkWords` asks for it); else the verdict.
 */
export function isWordCorrect(word: string): boolean {
  if (!activeChecker || isAcceptedWord(word)) return true;
  return spellResultCache.get(word) ?? true;
}

/** Asks the dictionary once for every word of the list it has no verdict for. */
export async function checkWords(words: Iterable<string>): Promise<void> {
  const checker = activeChecker;
  if (!checker) return;
  const unknown: string[] = [];
  const seen = new Set<string>();
  for (const w of words) {
    if (seen.has(w) || spellResultCache.has(w) || isAcceptedWord(w)) continue;
    seen.add(w);
    unknown.push(w);
  }
  if (unknown.length === 0) return;
  try {
    const verdicts = await checker.check(unknown);
    // A switch of dictionary meanwhile makes these verdicts stale.
    if (checker !== activeChecker) return;
    unknown.forEach((w, i) => spellResultCache.set(w, verdicts[i]));
  } catch (err) {
    console.error("[Wexa] Spell check failed:", err);
  }
}

/** At most six suggestions in the dictionary's order; none without a dictionary or when it fails. */
export async function suggestWords(word: string): Promise<string[]> {
  if (!activeChecker) return [];
  try {
    return (await activeChecker.suggest(word)).slice(0, 6);
  } catch {
    return [];
  }
}

/** Tests start from a page without dictionaries. */
export function resetSpellCheckForTests(): void {
  loadedDictionaries.clear();
  activeChecker = null;
  activeSpellLanguage = null;
  spellResultCache.clear();
}
