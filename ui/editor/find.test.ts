import { describe, expect, it } from "vitest";
import { findText } from "./find";
import { changeFontSize, createEditorState, EditorSlots, fontSizeField, zoomIn, zoomOut, zoomReset } from "./setup";
import { StateTarget } from "./testing/notation";

describe("findText", () => {
  const text = "Hello world, hello";
  const cases: [string, string, number, number, 1 | -1, [number, number] | null][] = [
    ["ignores letter case", "HELLO", 0, 0, 1, [0, 5]],
    ["searches on from the selection's end", "hello", 0, 5, 1, [13, 18]],
    ["wraps around after the last match", "hello", 13, 18, 1, [0, 5]],
    ["searches back from the selection's start", "hello", 13, 18, -1, [0, 5]],
    ["wraps around before the first match", "hello", 0, 5, -1, [13, 18]],
    ["a match at the cursor counts going forward", "world", 6, 6, 1, [6, 11]],
    ["trims the query", "  world ", 0, 0, 1, [6, 11]],
    ["an empty query finds nothing", "   ", 0, 0, 1, null],
    ["no match finds nothing", "xyz", 0, 0, 1, null],
  ];
  it.each(cases)("%s", (_name, query, from, to, direction, expected) => {
    const m = findText(text, query, from, to, direction);
    expect(m && [m.from, m.to]).toEqual(expected);
  });

  it("keeps offsets right after a character whose lower case is longer", () => {
    expect(findText("İx x", "X", 0, 0, 1)).toEqual({ from: 1, to: 2 });
  });
});

describe("font size", () => {
  it("moves in steps of 2 between 8 and 36 and resets to 14", () => {
    const slots = new EditorSlots();
    const target = new StateTarget(
      createEditorState("a", slots, {}, { requestFind: () => {}, update: () => {} }),
    );
    const size = () => target.state.field(fontSizeField);
    expect(size()).toBe(14);
    changeFontSize(target, slots, zoomIn);
    expect(size()).toBe(16);
    for (let k = 0; k < 20; k++) changeFontSize(target, slots, zoomIn);
    expect(size()).toBe(36);
    const atMax = target.state;
    changeFontSize(target, slots, zoomIn);
    expect(target.state).toBe(atMax);
    for (let k = 0; k < 20; k++) changeFontSize(target, slots, zoomOut);
    expect(size()).toBe(8);
    changeFontSize(target, slots, zoomReset);
    expect(size()).toBe(14);
  });
});
