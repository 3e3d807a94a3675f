import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { documentInPieces } from "./setup";

describe("the editor's document built in pieces", () => {
  it.each([
    ["empty", "", 4],
    ["one line shorter than a piece", "abc", 4],
    ["a break where a piece ends", "abcd\nefgh\nijkl\n", 4],
    ["a line longer than a piece", `${"x".repeat(30)}\nshort\n\nend`, 4],
    ["blank lines only", "\n\n\n\n\n", 1],
    ["many lines", Array.from({ length: 500 }, (_, i) => `line ${i}`).join("\n"), 64],
  ])("%s: the same lines as the whole text cut at once, one piece a step", (_name, text, pieceLength) => {
    const pieces = documentInPieces(text, pieceLength);
    let doc: Text | null = null;
    let steps = 0;
    while (!(doc = pieces.step())) steps++;
    expect(doc.toJSON()).toEqual(Text.of(text.split("\n")).toJSON());
    expect(doc.length).toBe(text.length);
    // Pieces of `pieceLength` and a little more: no step reads the whole text.
    if (text.length > pieceLength * 4) expect(steps).toBeGreaterThan(1);
    expect(documentInPieces(text, pieceLength).finish().toString()).toBe(text);
  });
});
