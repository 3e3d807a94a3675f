// Work posted at once would run before the engine draws; these run it once
// the page has drawn a frame, in a task of its own. A window that draws no
// frames (minimised) still goes on after `bound` ms.

/** Runs `run` once, after the next frame is drawn or after `bound` ms, whichever comes first. */
export function onNextFrame(run: () => void, bound = 50): void {
  let done = false;
  const go = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    run();
  };
  const timer = setTimeout(go, bound);
  // A task posted from the frame's callback runs after the frame is drawn.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(go, 0));
}

/** Resolves once the page has drawn a frame (or after `bound` ms). */
export function afterNextFrame(bound = 50): Promise<void> {
  return new Promise((resolve) => onNextFrame(resolve, bound));
}

/**
 * Resolves in a task of its own, once the page has had its turn: input,
 * timers, a frame due. A message comes back without a timer's clamping.
 */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  });
}
