import { describe, expect, it } from "vitest";
import { parseSlide } from "../deck";
import { clampPresentIndex, startPosition, startsFromCurrent } from "./controller";
import { readBlankMode, readDeltaY, readIndex, readKey, readLaser } from "./protocol";
import { createWheelGate, formatElapsed, jumpPosition, pointerFraction, presentationKeyAction } from "./shared";

describe("formatElapsed", () => {
  it.each([
    [0, "00:00"],
    [59, "00:59"],
    [60, "01:00"],
    [754, "12:34"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3661, "1:01:01"],
    [36000, "10:00:00"],
  ])("%i s reads %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe("presentationKeyAction", () => {
  it.each([
    ["ArrowRight", "next"],
    ["ArrowDown", "next"],
    [" ", "next"],
    ["PageDown", "next"],
    ["ArrowLeft", "previous"],
    ["ArrowUp", "previous"],
    ["PageUp", "previous"],
    ["Home", "first"],
    ["End", "last"],
    ["n", "notes"],
    ["N", "notes"],
    ["b", "black"],
    ["B", "black"],
    ["w", "white"],
    ["W", "white"],
    ["l", "laser"],
    ["L", "laser"],
    ["Escape", "exit"],
    ["Enter", "enter"],
    ["0", "digit"],
    ["9", "digit"],
    ["a", null],
    ["F5", null],
    ["Tab", null],
    ["toString", null],
    ["12", null],
  ])("%j → %s", (key, action) => {
    expect(presentationKeyAction(key)).toBe(action);
  });
});

describe("clampPresentIndex", () => {
  it.each([
    [0, 0, 0],
    [3, 0, 0],
    [-1, 5, 0],
    [2, 5, 2],
    [5, 5, 4],
    [99, 5, 4],
    [Number.NaN, 5, 0],
  ])("index %d of %d visible slides reads %d", (index, count, want) => {
    expect(clampPresentIndex(index, count)).toBe(want);
  });
});

describe("start position", () => {
  // Positions 0..4; the second slide (position 1) is hidden.
  const all = ["# A", "<!-- hidden -->\n## B", "## C", "## D", "## E"].map((raw, i) => parseSlide(raw, i));
  const visible = all.filter((s) => !s.hidden);

  it("drops hidden slides", () => {
    expect(all[1].hidden).toBe(true);
    expect(visible.map((s) => s.index)).toEqual([0, 2, 3, 4]);
  });

  it.each([
    { name: "from the start", current: 3, fromCurrent: false, want: 0 },
    { name: "from a visible current slide", current: 3, fromCurrent: true, want: 2 },
    { name: "from a hidden current slide", current: 1, fromCurrent: true, want: 0 },
    { name: "from a current slide past the end", current: 9, fromCurrent: true, want: 0 },
  ])("$name", ({ current, fromCurrent, want }) => {
    expect(startPosition(all, visible, current, fromCurrent)).toBe(want);
  });

  it.each([
    [true, true],
    [false, false],
    [{ altKey: true }, true],
    [{ altKey: false }, false],
    [undefined, false],
    [null, false],
  ] as const)("start argument %j from current: %s", (arg, want) => {
    expect(startsFromCurrent(arg)).toBe(want);
  });
});

describe("jumpPosition", () => {
  it.each([
    ["7", 5, 4],
    ["1", 5, 0],
    ["0", 5, 0],
    ["3", 5, 2],
    ["12", 20, 11],
    ["", 5, null],
    ["x", 5, null],
    ["2", 0, null],
  ])("%j on %d slides → %s", (text, count, want) => {
    expect(jumpPosition(text, count)).toBe(want);
  });
});

describe("createWheelGate", () => {
  it("lets one turn through per 300 ms", () => {
    const gate = createWheelGate(300);
    expect([0, 200, 299, 300, 650, 700, 1000].map(gate)).toEqual([true, false, false, true, true, false, true]);
  });
});

describe("pointerFraction", () => {
  const rect = { left: 100, top: 50, width: 200, height: 100 };
  it.each([
    [200, 100, { x: 0.5, y: 0.5 }],
    [50, 20, { x: 0, y: 0 }],
    [400, 300, { x: 1, y: 1 }],
  ])("(%d, %d)", (cx, cy, want) => {
    expect(pointerFraction(cx, cy, rect)).toEqual(want);
  });
  it("a frame without size gives 0, not NaN", () => {
    expect(pointerFraction(10, 10, { left: 0, top: 0, width: 0, height: 0 })).toEqual({ x: 0, y: 0 });
  });
});

describe("payload readers", () => {
  it.each([
    [{ index: 3 }, 3],
    [{ index: -1 }, null],
    [{ index: 1.5 }, null],
    [{ index: "2" }, null],
    [null, null],
  ])("readIndex(%j)", (payload, want) => {
    expect(readIndex(payload)).toBe(want);
  });
  it("reads keys and wheel deltas only of the right kind", () => {
    expect([readKey({ key: "Escape" }), readKey({ key: 5 }), readKey("x")]).toEqual(["Escape", null, null]);
    expect([readDeltaY({ deltaY: -3 }), readDeltaY({ deltaY: "1" }), readDeltaY({ deltaY: Infinity })]).toEqual([-3, null, null]);
  });

  it("reads laser and blank payloads; a laser without colour is red", () => {
    expect(readLaser({ x: 0.5, y: 2, active: true })).toEqual({ x: 0.5, y: 1, color: "#ff2020" });
    expect(readLaser({ x: 0.1, y: 0.2, active: true, color: "#22cc44" })).toEqual({ x: 0.1, y: 0.2, color: "#22cc44" });
    expect(readLaser({ x: 0, y: 0, active: false })).toBeNull();
    expect([readBlankMode({ mode: "white" }), readBlankMode({ mode: null }), readBlankMode({ mode: "red" })]).toEqual(["white", null, null]);
  });
});
