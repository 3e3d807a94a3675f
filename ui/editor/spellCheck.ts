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
  /** Lets the dictionary go (its worker ends); questions still open fail. */
  dispose?(): void;
}

/** Builds a checker; an abort of `signal` ends the build and its worker. */
export type CheckerFactory = (code: string, aff: ArrayBuffer, dic: ArrayBuffer, signal: AbortSignal) => Promise<SpellChecker>;

function workerChecker(code: string, aff: ArrayBuffer, dic: ArrayBuffer, signal: AbortSignal): Promise<SpellChecker> {
  const worker = new Worker(new URL("./spellWorker.ts", import.meta.url), { type: "module" });
  let nextId = 1;
  let ended = false;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  const failAll = (message: string) => {
    for (const p of pending.values()) p.reject(new Error(message));
    pending.clear();
  };
  const end = () => {
    if (ended) return;
    ended = true;
    worker.terminate();
    failAll("dictionary closed");
  };
  worker.onmessage = (e: MessageEvent<SpellAnswer>) => {
    const msg = e.data;
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.result);
    else p.reject(new Error(msg.error));
  };
  worker.onerror = (e) => failAll(e.message || "spelling worker failed");
  type Request = SpellRequest extends infer R ? (R extends SpellRequest ? Omit<R, "id"> : never) : never;
  const ask = <T>(req: Request, transfer: Transferable[] = []): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (ended) return reject(new Error("dictionary closed"));
      const id = nextId++;
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      worker.postMessage({ ...req, id }, transfer);
    });
  const checker: SpellChecker = {
    check: (words) => ask<boolean[]>({ kind: "check", words: [...words] }),
    suggest: (word) => ask<string[]>({ kind: "suggest", word }),
    dispose: end,
  };
  if (signal.aborted) end();
  signal.addEventListener("abort", end, { once: true });
  return ask<null>({ kind: "build", code, aff, dic }, [aff, dic]).then(
    () => {
      signal.removeEventListener("abort", end);
      return checker;
    },
    (err) => {
      end();
      throw err;
    },
  );
}

let makeChecker: CheckerFactory = workerChecker;
let fetchFile = (url: string, signal?: AbortSignal) => fetch(url, { signal });

/** Tests build dictionaries in-process and serve the files themselves. */
export function setSpellBackend(
  factory: CheckerFactory,
  fetcher: (url: string, signal?: AbortSignal) => Promise<Response>,
): void {
  makeChecker = factory;
  fetchFile = fetcher;
}

// Only the dictionary in use is held: a language left behind is rebuilt when
// chosen again, instead of keeping every dictionary ever chosen in memory.
let activeChecker: SpellChecker | null = null;
let activeSpellLanguage: string | null = null;
// The load of the language chosen last, while it runs. A newer choice aborts
// it, so the chosen language always wins, whichever load would end first.
let pendingLoad: { code: string; abort: AbortController; done: Promise<void> } | null = null;
const spellResultCache = new Map<string, boolean>();
onBeforeSpellChange(() => spellResultCache.clear());

function dictionaryUrl(name: string): string {
  const base = typeof document !== "undefined" ? document.baseURI : "http://localhost/";
  return new URL(`./dictionaries/${name}`, base).href;
}

async function fetchDictionaryFile(code: string, ext: "aff" | "dic", signal: AbortSignal): Promise<ArrayBuffer> {
  const res = await fetchFile(dictionaryUrl(`${code}.${ext}`), signal);
  if (!res.ok) throw new Error(`${code}.${ext} not found`);
  return res.arrayBuffer();
}

/**
 * Makes the dictionary of code the one in use, loading it when needed. The
 * last language asked for wins; a load for an earlier choice is dropped. A
 * failure keeps the previous dictionary.
 */
export function loadDictionary(code: string): Promise<void> {
  if (pendingLoad?.code === code) return pendingLoad.done;
  const dropped = pendingLoad;
  pendingLoad = null;
  dropped?.abort.abort();
  if (code === activeSpellLanguage && activeChecker) {
    // Back to the language in use before the dropped load: its marks return.
    if (dropped) announceSpellChange();
    return Promise.resolve();
  }
  const abort = new AbortController();
  const load = { code, abort, done: Promise.resolve() };
  pendingLoad = load;
  load.done = (async () => {
    try {
      const [aff, dic] = await Promise.all([
        fetchDictionaryFile(code, "aff", abort.signal),
        fetchDictionaryFile(code, "dic", abort.signal),
      ]);
      if (abort.signal.aborted) return;
      const checker = await makeChecker(code, aff, dic, abort.signal);
      if (abort.signal.aborted) {
        checker.dispose?.();
        return;
      }
      const previous = activeChecker;
      activeChecker = checker;
      activeSpellLanguage = code;
      previous?.dispose?.();
    } catch (err) {
      if (!abort.signal.aborted) console.error("[Wexa] Spell checker failed to load:", err);
    } finally {
      if (pendingLoad === load) {
        pendingLoad = null;
        announceSpellChange();
      }
    }
  })();
  // Marks and suggestions of the language left behind are not the new one's.
  announceSpellChange();
  return load.done;
}

/** The language whose dictionary is being loaded, or null. */
export function loadingSpellLanguage(): string | null {
  return pendingLoad?.code ?? null;
}

/** True when a dictionary is in use and no other language is being loaded to replace it. */
export function isSpellCheckReady(): boolean {
  return activeChecker !== null && pendingLoad === null;
}

export function activeSpellLanguageCode(): string | null {
  return activeSpellLanguage;
}

/**
 * True without a dictionary, for the user's and ignored words, and for a word
 * the dictionary has not judged yet (`checkWords` asks for it); else the verdict.
 */
export function isWordCorrect(word: string): boolean {
  if (!isSpellCheckReady() || isAcceptedWord(word)) return true;
  return spellResultCache.get(word) ?? true;
}

/** Asks the dictionary once for every word of the list it has no verdict for. */
export async function checkWords(words: Iterable<string>): Promise<void> {
  const checker = activeChecker;
  if (!checker || !isSpellCheckReady()) return;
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
  const checker = activeChecker;
  if (!checker || !isSpellCheckReady()) return [];
  try {
    const suggestions = (await checker.suggest(word)).slice(0, 6);
    // Another language came into use meanwhile: these are not its words.
    return checker === activeChecker ? suggestions : [];
  } catch {
    return [];
  }
}

/** Tests start from a page without dictionaries. */
export function resetSpellCheckForTests(): void {
  pendingLoad?.abort.abort();
  pendingLoad = null;
  activeChecker = null;
  activeSpellLanguage = null;
  spellResultCache.clear();
}
