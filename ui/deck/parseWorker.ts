// Builds slide bodies off the page's thread: a long deck opened is read here
// while the window goes on drawing, and the Markdown stage's garbage stays in
// this worker's heap, which goes with the worker.
import katex from "katex";
import { documentForPage, readLongBlockHere } from "./frontmatter";
import { typesetDisplayedMaths } from "./html";
import { createDeckParser, slideBody, type SlideBody } from "./parse";
import { provideTypesetter } from "./typesetter";

// The worker reads slides as soon as it is asked: its typesetter comes with
// it, and it typesets displayed formulas too, so the page only puts them in.
provideTypesetter(katex);
typesetDisplayedMaths(true);

export interface SlideBuildRequest {
  /** Told back with every answer. */
  id: number;
  texts: readonly string[];
  /** Slides in the first batch: a screen of thumbnails to show early. */
  firstSlides: number;
  /** About how long each later batch is built for before it is sent. */
  batchMs: number;
}

/** A deck parsed once as the worker starts, so its code has run before the first real deck. */
export interface SlideWarmUpRequest {
  warmUp: string;
}

const maxBatchChars = 1_000_000;

export type SlideBuildAnswer = { id: number } & ({ bodies: SlideBody[]; done: boolean } | { error: string });

/** A long front matter block to read; the answer holds what the page reads of it. */
export interface BlockReadRequest {
  id: number;
  readBlock: string;
}

export interface BlockReadAnswer {
  id: number;
  read: { doc: unknown } | null;
}

self.onmessage = (e: MessageEvent<SlideBuildRequest | SlideWarmUpRequest | BlockReadRequest>) => {
  if ("readBlock" in e.data) {
    const { id, readBlock } = e.data;
    let read: { doc: unknown } | null;
    try {
      read = documentForPage(readLongBlockHere(readBlock));
    } catch {
      read = null;
    }
    (self as unknown as Worker).postMessage({ id, read } satisfies BlockReadAnswer);
    return;
  }
  if ("warmUp" in e.data) {
    try {
      createDeckParser().parse(e.data.warmUp);
    } catch {
      // Only a warm-up: a real build reports its own trouble.
    }
    return;
  }
  const { id, texts, firstSlides, batchMs } = e.data;
  const post = (answer: SlideBuildAnswer) => (self as unknown as Worker).postMessage({ ...answer, id });
  try {
    let batch: SlideBody[] = [];
    let started = performance.now();
    let first = true;
    let batchChars = 0;
    for (let i = 0; i < texts.length; i++) {
      batch.push(slideBody(texts[i]));
      // The first batch is a screen of slides, or what a few batches' time built.
      const spent = performance.now() - started;
      // A batch is also sent once it holds this much text: the page takes
      // each message in in one task, and a batch of cheap slides of many
      // characters (slides shown as plain text) would cost it more than a frame.
      batchChars += texts[i].length;
      const full = batchChars >= maxBatchChars || (first ? batch.length >= firstSlides || spent >= batchMs * 4 : spent >= batchMs);
      if (full && i < texts.length - 1) {
        post({ id, bodies: batch, done: false });
        batch = [];
        batchChars = 0;
        first = false;
        started = performance.now();
      }
    }
    post({ id, bodies: batch, done: true });
  } catch (err) {
    post({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
