import { history, undo } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { outsideEditHistory, recordOutsideEdit } from "./outsideEdits";

let views: EditorView[] = [];

afterEach(() => {
  for (const v of views) v.destroy();
  views = [];
});

/** A view of `doc` that notes every change made to it as [from, to, inserted]. */
function viewOf(doc: string) {
  const changes: [number, number, string][] = [];
  const view = new EditorView({
    doc,
    extensions: [
      history(),
      outsideEditHistory,
      EditorView.updateListener.of((u) => u.changes.iterChanges((from, to, _f, _t, ins) => changes.push([from, to, ins.toString()]))),
    ],
  });
  views.push(view);
  return { view, changes };
}

const long = "x".repeat(10000);

describe("an outside edit that changes the shown text", () => {
  // Only what differs is replaced: the common start and end never overlap,
  // even where the texts repeat, and a block boundary of the comparison
  // moves nothing.
  it.each([
    ["one more of a repeated letter", "aa", "aaa", [2, 2, "a"]],
    ["a repeat taken away", "abab", "ab", [2, 4, ""]],
    ["a text emptied", "abc", "", [0, 3, ""]],
    ["a front matter put in front", "# One\n", "---\ntheme: dark\n---\n# One\n", [0, 0, "---\ntheme: dark\n---\n"]],
    ["an emoji for another, sharing its first half", "x\u{1F600}y", "x\u{1F601}y", [2, 3, "\uDE01"]],
    ["a letter just past the first block", long, `${long.slice(0, 4096)}y${long.slice(4097)}`, [4096, 4097, "y"]],
    ["a letter at the end of the first block", long, `${long.slice(0, 4095)}y${long.slice(4096)}`, [4095, 4096, "y"]],
    ["a letter far inside a long text", long, `${long.slice(0, 7000)}yz${long.slice(7000)}`, [7000, 7000, "yz"]],
    ["a letter 4096 from the end", long, `${long.slice(0, 10000 - 4097)}y${long.slice(10000 - 4096)}`, [10000 - 4097, 10000 - 4096, "y"]],
  ] as const)("%s", (_name, before, after, change) => {
    const { view, changes } = viewOf(before);
    recordOutsideEdit(view, { before: 1, after: 2 }, after);
    expect(view.state.doc.toString()).toBe(after);
    expect(changes).toEqual([change]);
    undo(view);
    expect(view.state.doc.toString()).toBe(before);
  });

  it("changes nothing when the shown text stays, yet is a step of its own", () => {
    const { view, changes } = viewOf("# One\n");
    recordOutsideEdit(view, { before: 1, after: 2 }, "# One\n");
    expect(changes).toEqual([]);
    expect(undo(view)).toBe(true);
  });
});
