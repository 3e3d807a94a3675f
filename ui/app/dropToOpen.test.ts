import { describe, expect, it } from "vitest";
import type { FileDragEvent } from "../shell";
import { listenDropToOpen } from "./dropToOpen";
import { createStore } from "./store";

const at = { x: 5, y: 5 };

// Each case: the events in order, then whether the overlay showed after the
// last "over", and what was opened.
describe("dropping a deck onto the window", () => {
  it.each<[string, FileDragEvent[], boolean, string[]]>([
    [
      "a deck among pictures opens the deck",
      [{ type: "enter", paths: ["/p/a.png", "/p/Talk.MD"], position: at }, { type: "over", position: at }, { type: "drop", paths: ["/p/a.png", "/p/Talk.MD"], position: at }],
      true,
      ["/p/Talk.MD"],
    ],
    [
      "the first of two decks",
      [{ type: "enter", paths: ["/p/a.markdown", "/p/b.md"], position: at }, { type: "over", position: at }, { type: "drop", paths: ["/p/a.markdown", "/p/b.md"], position: at }],
      true,
      ["/p/a.markdown"],
    ],
    [
      "only pictures: no overlay, nothing opened",
      [{ type: "enter", paths: ["/p/a.png"], position: at }, { type: "over", position: at }, { type: "drop", paths: ["/p/a.png"], position: at }],
      false,
      [],
    ],
    [
      "a deck dragged away again",
      [{ type: "enter", paths: ["/p/b.md"], position: at }, { type: "over", position: at }, { type: "leave" }],
      true,
      [],
    ],
  ])("%s", (_what, events, shown, opened) => {
    const store = createStore({ dropOverlayShown: false });
    const opens: string[] = [];
    let deliver: (e: FileDragEvent) => void = () => {};
    const seen: boolean[] = [];
    listenDropToOpen(store, async (p) => void opens.push(p), (h) => {
      deliver = h;
      return () => {};
    });
    for (const e of events) {
      deliver(e);
      if (e.type === "over") seen.push(store.get().dropOverlayShown);
    }
    expect(seen.at(-1)).toBe(shown);
    expect(store.get().dropOverlayShown).toBe(false);
    expect(opens).toEqual(opened);
  });
});
