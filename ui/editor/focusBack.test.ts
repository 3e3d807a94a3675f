import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { giveFocusBack } from "./focusBack";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
  document.body.innerHTML = "";
});

describe("giving the keyboard back", () => {
  it("puts the page's caret at the editor's own cursor, not at the text's start", () => {
    const doc = "# One\n\n---\n\n## Two\n\nsome text";
    const cursor = doc.indexOf("some") + 2;
    view = new EditorView({
      state: EditorState.create({ doc, selection: EditorSelection.cursor(cursor) }),
      parent: document.body,
    });
    const elsewhere = document.createElement("div");
    elsewhere.tabIndex = -1;
    document.body.append(elsewhere);
    elsewhere.focus();
    // Where the engine leaves the caret when an element is focused from outside.
    const selection = document.getSelection()!;
    selection.collapse(view.contentDOM, 0);

    giveFocusBack(view.contentDOM);
    expect(document.activeElement).toBe(view.contentDOM);
    const at = view.posAtDOM(selection.anchorNode!, selection.anchorOffset);
    expect(at).toBe(cursor);
    expect(view.state.selection.main.head).toBe(cursor);
  });

  it("focuses anything else without scrolling", () => {
    const button = document.createElement("button");
    document.body.append(button);
    const focus = vi.spyOn(button, "focus");
    giveFocusBack(button);
    expect(focus).toHaveBeenCalledWith({ preventScroll: true });
    expect(document.activeElement).toBe(button);
  });
});
