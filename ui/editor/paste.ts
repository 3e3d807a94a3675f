// Pasting into the editor: a picture or video on the clipboard is stored in
// the deck's assets folder and referenced; text is pasted with its line
// endings made plain. The editor's own paste never runs, so both go through
// one path whatever the clipboard holds.
import type { EditorView } from "@codemirror/view";
import { useEffect, useRef, type RefObject } from "react";
import type { Translator } from "../i18n";
import { invoke } from "../shell";
import type { CommandTarget } from "./formatting";
import { escapeMediaPath, folderOf } from "./media";

/** A clipboard item or file type that is a picture or a video. */
export function isMediaMimeType(type: string): boolean {
  return type.startsWith("image/") || type.startsWith("video/");
}

/** The extension of pasted media of `type`: its subtype, with jpeg as jpg and quicktime as mov. */
export function pastedMediaExtension(type: string): string {
  const subtype = type.slice(type.indexOf("/") + 1);
  return subtype.replace("jpeg", "jpg").replace("quicktime", "mov");
}

/** The Markdown that references pasted media stored under `name`. */
export function pastedMediaMarkdown(name: string, video: boolean): string {
  const reference = `assets/${escapeMediaPath(name)}`;
  return video ? `!video[](${reference})` : `![](${reference})`;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/** Replaces `from`..`to` (clamped to the document) with `text` and puts the cursor after it. */
export function insertAt(target: CommandTarget, from: number, to: number, text: string): void {
  const length = target.state.doc.length;
  const start = Math.min(from, length);
  const end = Math.min(Math.max(to, start), length);
  target.dispatch(
    target.state.update({
      changes: { from: start, to: end, insert: text },
      selection: { anchor: start + text.length },
      scrollIntoView: true,
      userEvent: "input.paste",
    }),
  );
  target.focus?.();
}

interface PastedMedia {
  data: string;
  type: string;
}

const pngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Whether `bytes` begin as a PNG file does. */
export function hasPngSignature(bytes: Uint8Array): boolean {
  return bytes.length >= pngSignature.length && pngSignature.every((b, i) => bytes[i] === b);
}

// The first bytes of a base64 text: 12 characters hold 9 of them.
function base64Head(data: string): Uint8Array {
  try {
    return Uint8Array.from(atob(data.slice(0, 12)), (c) => c.charCodeAt(0));
  } catch {
    return new Uint8Array();
  }
}

// The native clipboard first (it answers a PNG), unless it was asked
// already, then the web view's. Bytes that claim to be a PNG but are not one
// (a clipboard owner that answers every request with its text) are not
// media: the paste falls back to text.
async function clipboardMedia(askNative: boolean): Promise<PastedMedia | null> {
  try {
    const png = askNative ? await invoke<string | null>("read_clipboard_image") : null;
    if (typeof png === "string" && hasPngSignature(base64Head(png))) return { data: png, type: "image/png" };
  } catch {
    // no native clipboard: try the web view's
  }
  try {
    const items = await navigator.clipboard.read();
    for (const item of items) {
      const type = item.types.find(isMediaMimeType);
      if (!type) continue;
      const bytes = new Uint8Array(await (await item.getType(type)).arrayBuffer());
      if (type === "image/png" && !hasPngSignature(bytes)) continue;
      return { data: bytesToBase64(bytes), type };
    }
  } catch {
    // the web view's clipboard cannot be read either
  }
  return null;
}

// The event's own text is read in one blocking step of the web view: for
// megabytes from another program that holds the page for most of a second.
// The native read waits without blocking, so it is used while it works.
let nativeTextFails = false;

/** Whether a paste should read its text from the clipboard itself rather than from its event. */
export function readsClipboardTextNatively(): boolean {
  return !nativeTextFails;
}

async function clipboardText(): Promise<string> {
  try {
    return (await invoke<string | null>("read_clipboard_text")) ?? "";
  } catch {
    nativeTextFails = true;
  }
  try {
    return await navigator.clipboard.readText();
  } catch {
    return "";
  }
}

/** Text at least this long is announced while it goes in: the editor and the deck take it in one step. */
export const largePasteLength = 200_000;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export interface PasteContext {
  /** The deck's path, null while it is unsaved; read when needed. */
  filePath(): string | null;
  warn(message: string): void;
  translate: Translator;
  /** Shows (true) or hides (false) that a large paste is going in. */
  busy?(on: boolean): void;
}

/**
 * Handles one paste into `target`: `text` is the event's plain text, read
 * before the event was cancelled, or null to read it from the clipboard
 * once no media is found there. Media are stored and go to the selection
 * current when the store finishes; text goes to the selection of the moment
 * the paste began.
 */
export async function pasteIntoEditor(target: CommandTarget, text: string | null, context: PasteContext): Promise<void> {
  const { from, to } = target.state.selection.main;
  // With a deck to store into, a picture on the system clipboard goes from
  // there to the assets folder on the native side: its bytes never come into
  // the page (and back), where each paste held megabytes of text.
  let askNative = true;
  const deckPath = context.filePath();
  if (deckPath) {
    try {
      const stored = await invoke<string | null>("store_clipboard_image", {
        filename: `paste-${Date.now()}.png`,
        destDir: folderOf(deckPath),
      });
      if (typeof stored === "string" && stored !== "") {
        const current = target.state.selection.main;
        insertAt(target, current.from, current.to, pastedMediaMarkdown(stored, false));
        return;
      }
      askNative = false;
    } catch {
      // The read or the store failed: the way below tells which, and says so.
    }
  }
  const media = await clipboardMedia(askNative);
  if (media) {
    const docPath = context.filePath();
    if (!docPath) {
      context.warn(context.translate("editor.saveFirstPasteMedia"));
      return;
    }
    try {
      const stored = await invoke<string>("write_asset_bytes", {
        data: media.data,
        filename: `paste-${Date.now()}.${pastedMediaExtension(media.type)}`,
        destDir: folderOf(docPath),
      });
      const current = target.state.selection.main;
      insertAt(target, current.from, current.to, pastedMediaMarkdown(stored, media.type.startsWith("video/")));
    } catch (e) {
      console.error("[Wexa] paste media failed:", e);
      context.warn(context.translate("editor.couldNotPasteMedia"));
    }
    return;
  }
  const pasted = text ?? (await clipboardText());
  if (pasted === "") return;
  const plain = pasted.replace(/\r\n/g, "\n").replace(/\r/g, "\n");
  const announce = plain.length >= largePasteLength && context.busy !== undefined;
  if (announce) {
    // Painted before the editor and the deck take the text in.
    context.busy!(true);
    await nextFrame();
    await nextFrame();
  }
  try {
    insertAt(target, from, to, plain);
  } finally {
    if (announce) requestAnimationFrame(() => context.busy!(false));
  }
}

/** Ctrl+V (Cmd+V on a Mac), with no other modifier. */
export function isPasteKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "v";
}

/** `view` for work that finishes later: it does nothing once the editor is gone. */
export function liveTarget(view: EditorView, viewRef: RefObject<EditorView | null>): CommandTarget {
  return {
    get state() {
      return view.state;
    },
    dispatch: (tr) => {
      if (viewRef.current === view) view.dispatch(tr);
    },
    focus: () => {
      if (viewRef.current === view) view.focus();
    },
  };
}

/** Attaches the paste handler to the editor's host, ahead of the editor's own. */
export function useMediaPaste(
  containerRef: RefObject<HTMLElement | null>,
  viewRef: RefObject<EditorView | null>,
  filePathRef: RefObject<string | null | undefined>,
  onWarnRef: RefObject<((message: string) => void) | undefined>,
  translate: Translator,
  onBusy?: (on: boolean) => void,
): void {
  const translateRef = useRef(translate);
  translateRef.current = translate;
  const busyRef = useRef(onBusy);
  busyRef.current = onBusy;
  useEffect(() => {
    const host = containerRef.current;
    if (!host) return;
    // A middle click pastes the primary selection, which only the event
    // carries; the clipboard holds something else.
    let middleClickAt = -Infinity;
    const onMouseUp = (event: MouseEvent) => {
      if (event.button === 1) middleClickAt = event.timeStamp;
    };
    const onPaste = (event: ClipboardEvent) => {
      const view = viewRef.current;
      if (!view) return;
      const fromEvent = !readsClipboardTextNatively() || event.timeStamp - middleClickAt < 1000;
      const text = fromEvent ? (event.clipboardData?.getData("text/plain") ?? "") : null;
      event.preventDefault();
      event.stopPropagation();
      void pasteIntoEditor(liveTarget(view, viewRef), text, context());
    };
    // Ctrl+V is taken at its key while the clipboard is read natively, so
    // the engine does not read the clipboard for a paste event of its own
    // while the native read runs.
    const onKeyDown = (event: KeyboardEvent) => {
      const view = viewRef.current;
      if (!view || !isPasteKey(event) || !readsClipboardTextNatively() || event.defaultPrevented) return;
      event.preventDefault();
      event.stopPropagation();
      void pasteIntoEditor(liveTarget(view, viewRef), null, context());
    };
    const context = (): PasteContext => ({
      filePath: () => filePathRef.current ?? null,
      warn: (message) => onWarnRef.current?.(message),
      translate: (key, values) => translateRef.current(key, values),
      busy: (on) => busyRef.current?.(on),
    });
    host.addEventListener("mouseup", onMouseUp, true);
    host.addEventListener("keydown", onKeyDown, true);
    host.addEventListener("paste", onPaste, true);
    return () => {
      host.removeEventListener("mouseup", onMouseUp, true);
      host.removeEventListener("keydown", onKeyDown, true);
      host.removeEventListener("paste", onPaste, true);
    };
  }, [containerRef, viewRef, filePathRef, onWarnRef]);
}
