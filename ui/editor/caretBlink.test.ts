import { EditorState } from "@codemirror/state";
import { drawSelection, EditorView } from "@codemirror/view";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { caretBlink, caretBlinkMs } from "./caretBlink";

// jsdom lays nothing out; the cursor layer only needs these to answer something.
beforeAll(() => {
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) });
  Range.prototype.getBoundingClientRect = rect as () => DOMRect;
  Range.prototype.getClientRects = (() => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })) as never;
});

let view: EditorView | null = null;

afterEach(() => {
  view?.destroy();
  view?.dom.remove();
  view = null;
  vi.useRealTimers();
});

function focusedEditor(): { view: EditorView; hidden: () => boolean } {
  vi.useFakeTimers();
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  view = new EditorView({
    state: EditorState.create({ doc: "one\ntwo", extensions: [drawSelection({ cursorBlinkRate: 0 }), caretBlink] }),
    parent,
  });
  view.focus();
  // The focus reaches the editor's state through an event it observes.
  view.contentDOM.dispatchEvent(new FocusEvent("focus"));
  vi.advanceTimersByTime(50);
  const layer = view.scrollDOM.querySelector(".cm-cursorLayer") as HTMLElement;
  expect(layer).not.toBeNull();
  return { view, hidden: () => layer.classList.contains("cm-caret-hidden") };
}

describe("the caret's blink", () => {
  it("hides and shows the caret by turns while the editor is focused", () => {
    const { hidden } = focusedEditor();
    const seen: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      vi.advanceTimersByTime(caretBlinkMs);
      seen.push(hidden());
    }
    expect(seen).toEqual([true, false, true, false]);
  });

  it("shows the caret at once on a key or a move, and starts the blink over", () => {
    const { view, hidden } = focusedEditor();
    vi.advanceTimersByTime(caretBlinkMs);
    expect(hidden()).toBe(true);
    view.dispatch({ changes: { from: 0, insert: "x" } });
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(caretBlinkMs - 10);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(10);
    view.dispatch({ selection: { anchor: 2 } });
    expect(hidden()).toBe(false);
  });

  it("stops while the editor is not focused", () => {
    const { view, hidden } = focusedEditor();
    view.contentDOM.blur();
    view.contentDOM.dispatchEvent(new FocusEvent("blur"));
    vi.advanceTimersByTime(50);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(caretBlinkMs * 3);
    expect(hidden()).toBe(false);
  });
});
