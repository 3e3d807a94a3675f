// Copy, cut and paste for the editor's context menu, where there is no
// keyboard event to carry the clipboard.
import { invoke } from "../shell";
import type { CommandTarget } from "./formatting";
import { insertAt } from "./paste";

function selectedText(target: CommandTarget): string {
  const { from, to } = target.state.selection.main;
  return target.state.sliceDoc(from, to);
}

function writeClipboard(text: string): Promise<void> {
  try {
    return navigator.clipboard.writeText(text).catch(() => {});
  } catch {
    return Promise.resolve();
  }
}

/** Copies the selection to the clipboard; nothing is awaited. */
export function copySelection(target: CommandTarget): void {
  if (selectedText(target) === "") return;
  void writeClipboard(selectedText(target));
}

/** Copies the selection and deletes it at once, whether or not the copy succeeds. */
export function cutSelection(target: CommandTarget): void {
  const text = selectedText(target);
  if (text === "") return;
  void writeClipboard(text);
  const { from, to } = target.state.selection.main;
  target.dispatch(target.state.update({ changes: { from, to }, selection: { anchor: from }, userEvent: "delete.cut" }));
  target.focus?.();
}

/**
 * Pastes the clipboard's text from the native side; without it, the web
 * view's own paste command delivers a paste event to the editor's handler.
 */
export async function pasteClipboardText(target: CommandTarget): Promise<void> {
  try {
    const text = await invoke<string | null>("read_clipboard_text");
    if (typeof text !== "string") throw new Error("no text");
    const { from, to } = target.state.selection.main;
    insertAt(target, from, to, text);
  } catch {
    target.focus?.();
    document.execCommand("paste");
  }
}
