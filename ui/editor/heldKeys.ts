import { EditorView, runScopeHandlers } from "@codemirror/view";
import { pasteClipboardText } from "./clipboardActions";

/**
 * Holds the keys typed into `host` until the returned function is called,
 * which stops holding and answers them in the order typed. They reach
 * neither the editor nor the page's own typing, so nothing lands in a text
 * that is about to be replaced. A key of an input method's composition
 * goes through: its text is the input method's, not one key's.
 */
export function holdKeys(host: HTMLElement): () => KeyboardEvent[] {
  const held: KeyboardEvent[] = [];
  const onKey = (e: KeyboardEvent) => {
    if (e.isComposing || e.key === "Process") return;
    e.preventDefault();
    e.stopPropagation();
    held.push(e);
  };
  host.addEventListener("keydown", onKey, true);
  return () => {
    host.removeEventListener("keydown", onKey, true);
    return held;
  };
}

const isPasteKey = (e: KeyboardEvent) =>
  (e.key.toLowerCase() === "v" && (e.ctrlKey || e.metaKey) && !e.altKey) || (e.key === "Insert" && e.shiftKey && !e.ctrlKey);

/** The text a key types by itself: one character, without a command modifier. */
function typedText(e: KeyboardEvent): string | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  return [...e.key].length === 1 ? e.key : null;
}

/** Types one held key into the view as the editor would have taken it. */
function replayKey(view: EditorView, e: KeyboardEvent): void {
  if (runScopeHandlers(view, e, "editor")) return;
  const text = typedText(e);
  if (text === null) return;
  // Through the editor's input handlers, so a bracket is closed as when typed.
  const { from, to } = view.state.selection.main;
  const insert = () => view.state.update(view.state.replaceSelection(text), { userEvent: "input.type", scrollIntoView: true });
  if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, insert))) view.dispatch(insert());
}

/**
 * Plays held keys into the view, in order, at its cursor: the keys typed
 * while a document was on its way act on it once it is shown. A paste key
 * pastes the clipboard's text, and the keys after it wait for that.
 */
export async function replayKeys(view: EditorView, keys: readonly KeyboardEvent[]): Promise<void> {
  for (const e of keys) {
    if (view.dom.isConnected === false) return;
    if (isPasteKey(e)) await pasteClipboardText(view);
    else replayKey(view, e);
  }
}
