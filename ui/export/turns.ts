// Long work on the page's main thread, done in turns: between two pieces of
// it the page gets its turn (a key, a click on Cancel, a frame) once a turn
// has run this long. A cancel is answered at the next piece.
import { frameTurn } from "../boot/frameTurns";
import { throwIfCancelled } from "./orchestration";

const turnMs = 30;

/** Answers `pause`, to be awaited between two pieces of the work. */
export function workInTurns(signal?: AbortSignal): () => Promise<void> {
  let since = performance.now();
  return async () => {
    throwIfCancelled(signal);
    if (performance.now() - since < turnMs) return;
    await frameTurn();
    since = performance.now();
    throwIfCancelled(signal);
  };
}
