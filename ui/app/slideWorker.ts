// Builds a newly opened deck's slides in a worker, a batch at a time. Each
// build has a worker of its own that ends with it, giving back the heap the
// Markdown stage filled; the first one is started ahead, so the first open
// does not wait for the worker's code to load.
import { blockReadArrived, readLongBlocksWith } from "../deck/frontmatter";
import { plainTextBody, type SlideBody, type SlideBuilder } from "../deck/parse";
import type { BlockReadAnswer, BlockReadRequest, SlideBuildAnswer, SlideBuildRequest, SlideWarmUpRequest } from "../deck/parseWorker";

// A screen of thumbnails comes in the first batch, the rest in batches of
// about this long, so the page takes each in well within a frame.
const firstSlides = 12;
const batchMs = 40;
// A worker silent this long before its first answer (its code failed to
// load) is given up, and the page builds the rest itself.
const silentMs = 10_000;
// Once it has answered, a worker answers at least every batch; one silent
// this long is stuck in one slide (a typesetter or parser that never ends):
// it is ended, that slide is shown as plain text, and a new worker builds
// the rest.
const stuckMs = 3_000;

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

class StuckSlide extends Error {}

async function* build(texts: readonly string[]): AsyncGenerator<readonly SlideBody[]> {
  let from = 0;
  let answered = false;
  while (from < texts.length) {
    try {
      for await (const bodies of buildIn(texts.slice(from), answered)) {
        answered = true;
        from += bodies.length;
        yield bodies;
      }
      return;
    } catch (e) {
      if (!(e instanceof StuckSlide)) throw e;
      // The slide the worker was on when it stuck: it is not tried again.
      console.error(`[wexa] reading a slide took too long; it is shown as plain text`);
      yield [plainTextBody(texts[from], "time")];
      from++;
    }
  }
}

async function* buildIn(texts: readonly string[], answeredBefore: boolean): AsyncGenerator<readonly SlideBody[]> {
  const started = spare ?? startWorker();
  spare = null;
  const answers: (SlideBuildAnswer | Error)[] = started.failure ? [started.failure] : [];
  let wake: (() => void) | null = null;
  const id = nextId++;
  let answered = answeredBefore;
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
            // A page held up itself may run this before the answers that
            // came meanwhile: they are let in first.
            timer = setTimeout(() => {
              if (answers.length > 0) return;
              answers.push(answered ? new StuckSlide() : new Error("the slide worker did not answer"));
              resolve();
            }, 50);
          }, answered ? stuckMs : silentMs);
        });
        clearTimeout(timer);
        wake = null;
      }
      const answer = answers.shift()!;
      if (answer instanceof Error) throw answer;
      if ("error" in answer) throw new Error(answer.error);
      answered = true;
      yield answer.bodies;
      if (answer.done) return;
    }
  } finally {
    started.worker.terminate();
    // The next build (an edit that brings slides of unknown cost) finds a worker ready.
    prepareSlideWorker();
  }
}

// --- long front matter blocks ------------------------------------------------------------

// A block's read that takes longer than this is given up: the block is
// taken as holding none of the program's keys (its text stays as it is).
const blockReadMs = 8_000;

let blockReader: { worker: Worker; timer: ReturnType<typeof setTimeout> | null } | null = null;
// The block being read, and the newest one asked for since: only the newest
// is read next, so a burst of keys in a block reads it once, not once a key.
let reading: { id: number; yaml: string } | null = null;
let wanted: string | null = null;

function startBlockReader(): NonNullable<typeof blockReader> {
  const worker = new Worker(new URL("../deck/parseWorker.ts", import.meta.url), { type: "module" });
  const reader = { worker, timer: null as ReturnType<typeof setTimeout> | null };
  worker.onmessage = (e: MessageEvent<BlockReadAnswer>) => {
    if (reading === null || e.data.id !== reading.id) return;
    finishRead(reading.yaml, e.data.read);
  };
  worker.onerror = (e) => {
    e.preventDefault();
    console.error("[wexa] the front matter reader failed:", e.message);
    if (reading) endReader(reading.yaml);
  };
  return reader;
}

function finishRead(yaml: string, read: { doc: unknown } | null): void {
  if (blockReader?.timer) clearTimeout(blockReader.timer);
  reading = null;
  blockReadArrived(yaml, read);
  askNext();
}

// The reader is ended (stuck or failed) and the block counts as read with none of the program's keys.
function endReader(yaml: string): void {
  if (blockReader?.timer) clearTimeout(blockReader.timer);
  blockReader?.worker.terminate();
  blockReader = null;
  finishRead(yaml, { doc: {} });
}

function askNext(): void {
  if (reading !== null || wanted === null) return;
  const yaml = wanted;
  wanted = null;
  blockReader ??= startBlockReader();
  reading = { id: nextId++, yaml };
  blockReader.timer = setTimeout(() => {
    console.error("[wexa] reading the front matter block took too long");
    endReader(yaml);
  }, blockReadMs);
  blockReader.worker.postMessage({ id: reading.id, readBlock: yaml } satisfies BlockReadRequest);
}

/**
 * Has long front matter blocks read in a worker from now on (see
 * `readLongBlocksWith`). Answers false where there are no workers: they are
 * then read here.
 */
/** Starts the worker that reads long front matter blocks ahead, so its code has loaded before the first one. */
export function prepareBlockReader(): void {
  if (typeof Worker === "undefined" || blockReader) return;
  try {
    blockReader = startBlockReader();
  } catch {
    // Started when the first long block is read instead.
  }
}

export function readLongBlocksInWorker(): boolean {
  if (typeof Worker === "undefined") return false;
  readLongBlocksWith((yaml) => {
    wanted = yaml;
    askNext();
  });
  return true;
}
