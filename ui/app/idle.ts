import { useEffect, useRef, useState, type DependencyList } from "react";

/**
 * A value worked out when the page has nothing else to do, after its inputs
 * stop changing: whole-text counts for the status bar stay off the path of
 * every key. Until then the last value stands.
 */
export function useIdleValue<T>(compute: () => T, deps: DependencyList, initial: T): T {
  const [value, setValue] = useState(initial);
  const shown = useRef(value);
  shown.current = value;
  useEffect(
    // An unchanged value is not set again: that still ran the whole view's render.
    () =>
      whenIdle(() => {
        const next = compute();
        if (!Object.is(next, shown.current)) setValue(next);
      }, 1000),
    // The caller names what the value depends on.
    deps,
  );
  return value;
}

/** Runs `work` once the page is idle, or after `timeout` ms at the latest; answers a cancel. */
export function whenIdle(work: () => void, timeout: number): () => void {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(work, { timeout });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(work, Math.min(timeout, 300));
  return () => clearTimeout(id);
}

// Resolves once the page has drawn a frame: work posted at once would
// otherwise run before the engine draws. A window that draws no
// frames (minimised) still goes on after a short wait.
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(go, 50);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(go, 0));
  });
}
