import { EditorView } from "@codemirror/view";

/**
 * Gives the keyboard back to `element` without scrolling. Inside the editor
 * the editor focuses itself, which puts the page's caret where its own cursor
 * is: a plain focus leaves the caret wherever the engine puts it (the text's
 * start), and the editor, reading it later, takes that for a cursor move.
 */
export function giveFocusBack(element: HTMLElement): void {
  const view = element.closest(".cm-editor") ? EditorView.findFromDOM(element) : null;
  if (view) view.focus();
  else element.focus({ preventScroll: true });
}
