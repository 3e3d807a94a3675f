import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { firstTurnDue, inFrameTurn } from "./frameTurns";

// Frames come only when the test draws one; the turns' own timers are faked.
let frameCallbacks: FrameRequestCallback[] = [];
const drawFrame = () => {
  const due = frameCallbacks;
  frameCallbacks = [];
  for (const callback of due) callback(performance.now());
  // The task posted from the frame's callback runs after it.
  vi.advanceTimersByTime(0);
};

beforeEach(() => {
  vi.useFakeTimers();
  frameCallbacks = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frameCallbacks.push(callback));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("frame turns", () => {
  it("run one a frame, in order, a first one ahead of those waiting, and a taken-back one never", () => {
    const ran: string[] = [];
    inFrameTurn(() => ran.push("a"));
    const takeBack = inFrameTurn(() => ran.push("gone"));
    inFrameTurn(() => ran.push("b"));
    expect(ran).toEqual([]);
    inFrameTurn(() => ran.push("first"), { first: true });
    takeBack();
    const perFrame: string[][] = [];
    for (let frame = 0; frame < 5; frame++) {
      const before = ran.length;
      drawFrame();
      perFrame.push(ran.slice(before));
    }
    // The frame after a first turn is left free.
    expect(perFrame).toEqual([["first"], [], ["a"], ["b"], []]);
  });

  it("hold the others back while a first one is due, until it runs or the wait ends", () => {
    const ran: string[] = [];
    const undue = firstTurnDue(1000);
    inFrameTurn(() => ran.push("editor"));
    drawFrame();
    drawFrame();
    expect(ran).toEqual([]);
    inFrameTurn(() => ran.push("strip"), { first: true });
    drawFrame();
    expect(ran).toEqual(["strip"]);
    drawFrame();
    drawFrame();
    expect(ran).toEqual(["strip", "editor"]);
    undue();

    // A first turn that never comes holds the rest only for the wait given.
    const undueLater = firstTurnDue(200);
    inFrameTurn(() => ran.push("later"));
    drawFrame();
    expect(ran).toHaveLength(2);
    vi.advanceTimersByTime(250);
    drawFrame();
    expect(ran.at(-1)).toBe("later");
    undueLater();
  });

  it("go on after every turn waiting was taken back", () => {
    const ran: string[] = [];
    inFrameTurn(() => ran.push("gone"))();
    expect(() => drawFrame()).not.toThrow();
    inFrameTurn(() => ran.push("next"));
    drawFrame();
    expect(ran).toEqual(["next"]);
  });

  it("still come in a window that draws no frames", () => {
    const ran: string[] = [];
    inFrameTurn(() => ran.push("a"));
    inFrameTurn(() => ran.push("b"));
    vi.advanceTimersByTime(100);
    expect(ran).toEqual(["a"]);
    vi.advanceTimersByTime(100);
    expect(ran).toEqual(["a", "b"]);
  });
});
