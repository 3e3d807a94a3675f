// Builds a newly opened deck's slides in a worker, a batch at a time. Each
// build has a worker of its own that ends with it, giving back the heap the
// Markdown stage filled; the first one is started ahead, so the first open
// does not wait for the worker's code to load.
import type { SlideBody, SlideBuilder } from "../deck/parse";
import type { SlideBuildAnswer, SlideBuildRequest, SlideWarmUpRequest } from "../deck/parseWorker";

// A screen of thumbnails comes in the first batch, the rest in batches of
// about this long, so the page takes each in well within a frame.
const firstSlides = 12;
const batchMs = 40;
// A worker silent this long (its code failed to load, or it hangs) is given
// up, and the page builds the rest itself.
const silentMs = 10_000;

interface Started {
  worker: Worker;
  /** What went wrong before a build listened, if anything did. */
  failure: Error | null;
  onAnswer(answer: SlideBuildAnswer | Error): void;
}

let spare: Started | null = null;
let nextId = 1;
// The deck the spare worker parses once as it starts.
let warmUpText = "";

function startWorker(): Started {
  const worker = new Worker(new URL("../deck/parseWorker.ts", import.meta.url), { type: "module" });
  const started: Started = { worker, failure: null, onAnswer: () => {} };
  worker.onmessage = (e: MessageEvent<SlideBuildAnswer>) => started.onAnswer(e.data);
  worker.onerror = (e) => {
    e.preventDefault();
    const failure = new Error(e.message || "the slide worker failed");
    started.failure ??= failure;
    started.onAnswer(failure);
  };
  if (warmUpText) worker.postMessage({ warmUp: warmUpText } satisfies SlideWarmUpRequest);
  return started;
}

/**
 * Starts the worker the next build takes, if none waits yet, and has it
 * parse `warmUp` first (a small deck of every kind of slide): a worker's
 * first slides otherwise cost many times what later ones do. Answers false
 * where there are no workers.
 */
export function prepareSlideWorker(warmUp?: string): boolean {
  if (typeof Worker === "undefined") return false;
  if (warmUp !== undefined) warmUpText = warmUp;
  try {
    spare ??= startWorker();
    return true;
  } catch {
    return false;
  }
}

/** A builder for `DeckParser.parseElsewhere`, or null where the page has no workers. */
export function slideWorkerBuilder(): SlideBuilder | null {
  if (!prepareSlideWorker()) return null;
  return (texts) => build(texts);
}

async function* build(texts: readonly string[]): AsyncGenerator<readonly SlideBody[]> {
  const started = spare ?? startWorker();
  spare = null;
  const answers: (SlideBuildAnswer | Error)[] = started.failure ? [started.failure] : [];
  let wake: (() => void) | null = null;
  const id = nextId++;
  started.onAnswer = (answer) => {
    if (!(answer instanceof Error) && answer.id !== id) return;
    answers.push(answer);
    wake?.();
  };
  try {
    const request: SlideBuildRequest = { id, texts, firstSlides, batchMs };
    started.worker.postMessage(request);
    for (;;) {
      while (answers.length === 0) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        await new Promise<void>((resolve) => {
          wake = resolve;
          timer = setTimeout(() => {
            answers.push(new Error("the slide worker did not answer"));
            resolve();
          }, silentMs);
        });
        clearTimeout(timer);
        wake = null;
      }
      const answer = answers.shift()!;
      if (answer instanceof Error) throw answer;
      if ("error" in answer) throw new Error(answer.error);
      yield answer.bodies;
      if (answer.done) return;
    }
  } finally {
    started.worker.terminate();
  }
}
