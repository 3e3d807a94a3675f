// This engine has no idle callbacks. Code that looks for them when its module
// is first run and falls back to timers without them works in long slices
// instead: the editor's syntax parse then held the page for 100 ms at a time
// while a long deck opened, where with an idle callback it takes what the
// deadline leaves (at least 25 ms). So the page gets one before the view's
// code is loaded: the callback runs in a task of its own once the next frame
// is drawn, with a deadline of a few milliseconds.

/** What an idle callback is told it may take. */
export const idleDeadlineMs = 10;
/** Without frames (a minimised window) an idle callback with no timeout of its own still runs after this long. */
export const idleFallbackMs = 50;

type IdleWindow = Pick<Window, "requestAnimationFrame" | "setTimeout" | "clearTimeout"> & {
  requestIdleCallback?: (callback: IdleRequestCallback, options?: IdleRequestOptions) => number;
  cancelIdleCallback?: (handle: number) => void;
};

/** Gives `target` idle callbacks where it has none. */
export function installIdleCallback(target: IdleWindow, now: () => number = () => performance.now()): void {
  if (typeof target.requestIdleCallback === "function") return;
  const pending = new Map<number, () => void>();
  let nextHandle = 1;
  target.requestIdleCallback = (callback, options) => {
    const handle = nextHandle++;
    let frameTimer: number | undefined;
    const run = (didTimeout: boolean) => {
      if (!pending.delete(handle)) return;
      target.clearTimeout(fallback);
      if (frameTimer !== undefined) target.clearTimeout(frameTimer);
      const start = now();
      callback({ didTimeout, timeRemaining: () => Math.max(0, idleDeadlineMs - (now() - start)) });
    };
    const fallback = target.setTimeout(() => run(true), options?.timeout ?? idleFallbackMs);
    pending.set(handle, () => {
      target.clearTimeout(fallback);
      if (frameTimer !== undefined) target.clearTimeout(frameTimer);
    });
    // A task posted from the frame's callback runs after the frame is drawn.
    target.requestAnimationFrame(() => {
      if (pending.has(handle)) frameTimer = target.setTimeout(() => run(false), 0);
    });
    return handle;
  };
  target.cancelIdleCallback = (handle) => {
    pending.get(handle)?.();
    pending.delete(handle);
  };
}
