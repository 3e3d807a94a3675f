// The editor's cursor blinks by a timer that hides and shows only the caret.
// The editor's own blink is a CSS animation of the layer that holds the
// cursors, a layer as large as the editor: an engine drawing without
// compositing repaints that whole layer on every step of the animation,
// about 35 times a second while the editor is focused and nothing happens.
import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from "@codemirror/view";

/** Half of a blink: the caret is shown this long, then hidden this long. */
export const caretBlinkMs = 600;

const hiddenClass = "cm-caret-hidden";

class CaretBlink implements PluginValue {
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly view: EditorView) {
    this.restart();
  }

  update(u: ViewUpdate): void {
    // A key, a move or a click shows the caret at once and starts the blink over.
    if (u.docChanged || u.selectionSet || u.focusChanged) this.restart();
  }

  destroy(): void {
    this.stop();
    this.layer()?.classList.remove(hiddenClass);
  }

  private layer(): HTMLElement | null {
    return this.view.scrollDOM.querySelector<HTMLElement>(":scope > .cm-cursorLayer");
  }

  private stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private restart(): void {
    this.stop();
    this.layer()?.classList.remove(hiddenClass);
    // Unfocused, the editor shows no caret: nothing to blink.
    if (!this.view.hasFocus) return;
    this.timer = setInterval(() => this.layer()?.classList.toggle(hiddenClass), caretBlinkMs);
  }
}

/** The blink, and the editor's own one turned off. */
export const caretBlink = [
  ViewPlugin.fromClass(CaretBlink),
  EditorView.theme({
    "&.cm-focused > .cm-scroller > .cm-cursorLayer": { animation: "none !important" },
    [`& .cm-cursorLayer.${hiddenClass} .cm-cursor`]: { visibility: "hidden" },
  }),
];
