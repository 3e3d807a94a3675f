// Work that holds the page for tens of milliseconds (when a long deck opens
// the editor's new state, the editor's switch to it, the strip's first
// thumbnails; an export's slides going in and its diagrams drawn) takes
// turns: each runs in a task of its own once a frame has been drawn, one a
// frame, so that no two of them hold the same frame back.
import { onNextFrame } from "./nextFrame";

interface Turn {
  run(): void;
  first: boolean;
}

const queue: Turn[] = [];
let pumping = false;
// Until then, only turns that come first run: something the user waits to
// see (the strip's first thumbnails) is on its way.
let firstDueUntil = 0;
// The frame after a first turn is left to it: the strip draws the rest of
// the thumbnails in view then, as they are seen.
let rest = false;

// Without frames (a minimised window) a turn still comes after this long.
const frameBoundMs = 100;

function pump(): void {
  if (pumping || queue.length === 0) return;
  pumping = true;
  onNextFrame(() => {
    pumping = false;
    // Every turn waiting may have been taken back meanwhile.
    if (queue.length === 0) return;
    if (!queue[0].first && (rest || performance.now() < firstDueUntil)) {
      rest = false;
      pump();
      return;
    }
    const turn = queue.shift()!;
    if (turn.first) firstDueUntil = 0;
    rest = turn.first;
    try {
      turn.run();
    } finally {
      // A turn that failed leaves the others to come all the same.
      pump();
    }
  }, frameBoundMs);
}

/**
 * Runs `run` in a turn of its own after a frame; `first` puts it before the
 * turns already waiting (what the user waits to see). Answers a function
 * that takes the turn back if it has not run yet.
 */
export function inFrameTurn(run: () => void, { first = false }: { first?: boolean } = {}): () => void {
  const turn: Turn = { run, first };
  if (first) queue.unshift(turn);
  else queue.push(turn);
  pump();
  return () => {
    const at = queue.indexOf(turn);
    if (at >= 0) queue.splice(at, 1);
  };
}

/**
 * Says a turn that comes first is on its way: the other turns wait for it,
 * for at most `ms`. Answers a function that stops the wait (it did not come).
 */
export function firstTurnDue(ms: number): () => void {
  const until = performance.now() + ms;
  firstDueUntil = Math.max(firstDueUntil, until);
  return () => {
    if (firstDueUntil === until) firstDueUntil = 0;
  };
}

/**
 * Resolves in a turn of its own after a frame (`inFrameTurn`): long work
 * that awaits it between its pieces runs one piece a frame, and the page
 * draws, takes keys and runs its timers between any two. A posted message
 * does not give that: the engine runs messages posted one from another back
 * to back for tens of milliseconds before anything else.
 */
export function frameTurn(): Promise<void> {
  return new Promise((resolve) => inFrameTurn(resolve));
}
