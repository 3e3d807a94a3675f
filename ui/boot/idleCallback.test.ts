import { afterEach, describe, expect, it, vi } from "vitest";
import { idleDeadlineMs, idleFallbackMs, installIdleCallback } from "./idleCallback";

type Target = Parameters<typeof installIdleCallback>[0];

/** A window whose frames are drawn when the test says. */
function fakeWindow(): { target: Target; drawFrame(): void } {
  let frames: FrameRequestCallback[] = [];
  const target: Target = {
    requestAnimationFrame: (cb) => {
      frames.push(cb);
      return frames.length;
    },
    setTimeout: ((fn: () => void, ms?: number) => setTimeout(fn, ms)) as unknown as Target["setTimeout"],
    clearTimeout: ((id?: number) => clearTimeout(id)) as unknown as Target["clearTimeout"],
  };
  return {
    target,
    drawFrame: () => {
      const due = frames;
      frames = [];
      for (const cb of due) cb(performance.now());
    },
  };
}

describe("installIdleCallback", () => {
  afterEach(() => void vi.useRealTimers());

  it("runs the callback in a task after the next frame, with a short deadline", () => {
    vi.useFakeTimers();
    const { target, drawFrame } = fakeWindow();
    installIdleCallback(target, () => Date.now());
    const seen: { didTimeout: boolean; left: number; later: number }[] = [];
    target.requestIdleCallback!((d) => {
      const left = d.timeRemaining();
      vi.advanceTimersByTime(4);
      seen.push({ didTimeout: d.didTimeout, left, later: d.timeRemaining() });
    });
    vi.advanceTimersByTime(20);
    expect(seen).toEqual([]);
    drawFrame();
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(seen).toEqual([{ didTimeout: false, left: idleDeadlineMs, later: idleDeadlineMs - 4 }]);
    // Once only, also when the fallback's time comes.
    vi.advanceTimersByTime(1000);
    drawFrame();
    vi.advanceTimersByTime(0);
    expect(seen).toHaveLength(1);
  });

  it("without frames runs after the timeout asked for, or a short fallback", () => {
    vi.useFakeTimers();
    const { target } = fakeWindow();
    installIdleCallback(target);
    const timedOut: string[] = [];
    target.requestIdleCallback!((d) => d.didTimeout && timedOut.push("asked"), { timeout: 400 });
    target.requestIdleCallback!((d) => d.didTimeout && timedOut.push("fallback"));
    vi.advanceTimersByTime(idleFallbackMs);
    expect(timedOut).toEqual(["fallback"]);
    vi.advanceTimersByTime(400 - idleFallbackMs);
    expect(timedOut).toEqual(["fallback", "asked"]);
  });

  it("a cancelled callback never runs", () => {
    vi.useFakeTimers();
    const { target, drawFrame } = fakeWindow();
    installIdleCallback(target);
    const ran = vi.fn();
    const before = target.requestIdleCallback!(ran);
    target.cancelIdleCallback!(before);
    const afterFrame = target.requestIdleCallback!(ran);
    drawFrame();
    target.cancelIdleCallback!(afterFrame);
    vi.advanceTimersByTime(1000);
    expect(ran).not.toHaveBeenCalled();
  });

  it("leaves an engine's own idle callbacks alone", () => {
    const { target } = fakeWindow();
    const own = vi.fn(() => 7);
    target.requestIdleCallback = own;
    installIdleCallback(target);
    expect(target.requestIdleCallback).toBe(own);
  });
});
