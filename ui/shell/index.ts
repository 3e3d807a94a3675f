// The page's one door to the native side: commands, events, windows,
// dialogs, the opener and local-file URLs. Nothing else touches the bridge.

type Json = unknown;

interface BridgeHandler {
  postMessage(message: string): Promise<Json>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { wexa?: BridgeHandler } };
    __wexaDeliver?: (name: string, payload: string) => void;
  }
}

/** Whether the page runs in the program, with its bridge to the native side. */
export function bridgeAvailable(): boolean {
  return Boolean(window.webkit?.messageHandlers?.wexa);
}

function bridge(): BridgeHandler {
  const handler = window.webkit?.messageHandlers?.wexa;
  if (!handler) throw new Error("the native bridge is not available");
  return handler;
}

// The engine rejects with an Error whose message is the native error text;
// callers receive the text itself, as every command's error is one text.
// `early` marks the calls the page makes before its view has rendered.
async function send(kind: "cmd" | "op", name: string, args: unknown, raw = false, early = false): Promise<Json> {
  try {
    return await bridge().postMessage(JSON.stringify(early ? { kind, name, args, raw, early } : { kind, name, args, raw }));
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
}

// Answers asked for ahead of the view, each handed to the first call of
// that command after it, and only to that one.
const earlyAnswers = new Map<string, Promise<Json>>();

/**
 * Starts commands that take no arguments now, while the view's code still
 * loads, so that their answers are there when the view asks for them; the
 * view's first `invoke` of each gets the answer, later ones call again.
 * Answers the calls by name, for a look at an answer that leaves it to the view.
 */
export function startEarly(names: readonly string[]): ReadonlyMap<string, Promise<Json>> {
  const started = new Map<string, Promise<Json>>();
  for (const name of names) {
    const known = earlyAnswers.get(name);
    if (known) {
      started.set(name, known);
      continue;
    }
    const answer = send("cmd", name, {}, false, true);
    // The view may never ask (its code failed to load): no unhandled rejection then.
    answer.catch(() => {});
    earlyAnswers.set(name, answer);
    started.set(name, answer);
  }
  return started;
}

/** Calls a native command; rejects with the command's exact error text. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  if (args instanceof Uint8Array) return send("cmd", name, {}, true) as Promise<T>;
  const early = earlyAnswers.get(name);
  if (early && Object.keys(args).length === 0) {
    earlyAnswers.delete(name);
    return early as Promise<T>;
  }
  return send("cmd", name, args) as Promise<T>;
}

// --- events -----------------------------------------------------------------

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}
type Handler = (e: ShellEvent) => void;
const handlers = new Map<string, Set<Handler>>();

window.__wexaDeliver = (name: string, payloadText: string) => {
  let payload: unknown = null;
  try {
    payload = JSON.parse(payloadText);
  } catch {
    payload = null;
  }
  for (const h of [...(handlers.get(name) ?? [])]) {
    try {
      h({ event: name, payload });
    } catch (err) {
      console.error(`[shell] listener of ${name} failed`, err);
    }
  }
};

/** Listens to an event from the native side or another window; answers the way to stop. */
export function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  return () => set!.delete(h);
}

/** Sends an event to every window (this one included). */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return send("op", "event.emit", { event, payload }) as Promise<void>;
}

/** Sends an event to the window with `target` as its label. */
export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  return send("op", "event.emit_to", { target, event, payload }) as Promise<void>;
}

// --- files dragged onto the window --------------------------------------------

/** Physical pixels of the window's client area. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

/** A drag of files from another program: only their paths, never their contents. */
export type FileDragEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

/** Listens to file drags over this window; answers the way to stop. */
export function onFileDrag(handler: (event: FileDragEvent) => void): () => void {
  return listen<FileDragEvent>("window:file-drag", (e) => {
    if (e.payload && typeof e.payload === "object") handler(e.payload);
  });
}

// The zoom this window's page was last given: the engine leaves
// `devicePixelRatio` at the screen's own scale under it.
let pageZoom = 1;

/**
 * Zooms this window's page by `level`, through the web view's own zoom: under
 * it pointer positions and element boxes stay in the same CSS pixels, which a
 * style-sheet zoom does not give in this engine. With `remember` the window
 * starts at this zoom next time, before the page's code has run.
 */
export async function setPageZoom(level: number, remember = false): Promise<void> {
  await send("op", "window.set_zoom", { level, remember });
  pageZoom = level;
}

/** A position of a file drag in the page's CSS pixels. */
export function dragPositionInPage(position: PhysicalPosition): { x: number; y: number } {
  const scale = (window.devicePixelRatio || 1) * pageZoom;
  return { x: position.x / scale, y: position.y / scale };
}

// --- windows ----------------------------------------------------------------

export interface Monitor {
  name: string;
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

export interface WindowOptions {
  url: string;
  title?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  decorations?: boolean;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
  fullscreen?: boolean;
}

export type ResizeEdge = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

export class ShellWindow {
  constructor(readonly label: string) {}

  private op(name: string, args: Record<string, unknown> = {}): Promise<Json> {
    return send("op", `window.${name}`, { label: this.label, ...args });
  }
  close() { return this.op("close") as Promise<void>; }
  destroy() { return this.op("destroy") as Promise<void>; }
  minimize() { return this.op("minimize") as Promise<void>; }
  toggleMaximize() { return this.op("toggle_maximize") as Promise<void>; }
  startDragging() { return this.op("start_dragging") as Promise<void>; }
  startResize(edge: ResizeEdge) { return this.op("start_resize", { edge }) as Promise<void>; }
  setTitle(title: string) { return this.op("set_title", { title }) as Promise<void>; }
  setFullscreen(fullscreen: boolean) { return this.op("set_fullscreen", { fullscreen }) as Promise<void>; }
  /** Logical pixels. */
  setPosition(x: number, y: number) { return this.op("set_position", { x, y }) as Promise<void>; }
  setSize(width: number, height: number) { return this.op("set_size", { width, height }) as Promise<void>; }
  setFocus() { return this.op("set_focus") as Promise<void>; }
  isFullscreen() { return this.op("is_fullscreen") as Promise<boolean>; }
  isMaximized() { return this.op("is_maximized") as Promise<boolean>; }
  currentMonitor() { return this.op("current_monitor") as Promise<Monitor | null>; }
}

/** The window this page runs in. Only the audience window loads "#audience". */
export function currentWindow(): ShellWindow {
  return new ShellWindow(window.location.hash === "#audience" ? "audience" : "main");
}

/** The window with `label`, or null when there is none. */
export async function getWindow(label: string): Promise<ShellWindow | null> {
  const exists = (await send("op", "window.exists", { label })) as boolean;
  return exists ? new ShellWindow(label) : null;
}

/** Opens a window on one of the application's own pages. */
export async function createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
  await send("op", "window.create", { label, ...options });
  return new ShellWindow(label);
}

export function availableMonitors(): Promise<Monitor[]> {
  return send("op", "window.available_monitors", {}) as Promise<Monitor[]>;
}

// --- dialogs ----------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface FileDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

/** Answers the chosen path, or null when the user cancelled. */
export function openFileDialog(options: FileDialogOptions = {}): Promise<string | null> {
  return send("op", "dialog.open", options) as Promise<string | null>;
}

/** Answers the chosen path, or null when the user cancelled. */
export function saveFileDialog(options: FileDialogOptions = {}): Promise<string | null> {
  return send("op", "dialog.save", options) as Promise<string | null>;
}

// --- the exports' diagram view ----------------------------------------------

/**
 * The hidden view that draws the exports' diagrams in a process of its own:
 * `draw` answers a diagram's drawing, `mirror` gives the view the page's
 * styles and font faces, `release` lets it go. Each call rejects with the
 * native text when the view cannot be had.
 */
export const diagramView = {
  draw: (id: string, text: string) => send("op", "diagrams.draw", { id, text }) as Promise<{ svg: string }>,
  mirror: (styles: MirroredStyles) => send("op", "diagrams.mirror", styles) as Promise<void>,
  release: () => send("op", "diagrams.release", {}) as Promise<void>,
};

/** The page's style rules, the classes and inline styles of its root and body, and the font faces it has loaded. */
export interface MirroredStyles {
  css: string;
  root: { className: string; style: string | null };
  body: { className: string; style: string | null };
  faces: string[];
}

// --- opener -----------------------------------------------------------------

const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];

/** Opens a web, mail or phone address with the desktop's default program. */
export function openUrl(url: string): Promise<void> {
  return send("op", "opener.open_url", { url }) as Promise<void>;
}

export function revealItemInDir(path: string): Promise<void> {
  return send("op", "opener.reveal_item_in_dir", { path }) as Promise<void>;
}

export interface LinkClick {
  button: number;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
}

/**
 * Whether a click on a link goes to the desktop's browser: primary button
 * without Meta or Alt, not already handled, an address, and either a new-tab
 * target or Ctrl/Shift held, for a web, mail or phone scheme.
 */
export function opensExternally(click: LinkClick, href: string | null, target: string | null): boolean {
  if (click.button !== 0 || click.metaKey || click.altKey || click.defaultPrevented) return false;
  if (!href) return false;
  if (target !== "_blank" && !click.ctrlKey && !click.shiftKey) return false;
  let scheme: string;
  try {
    scheme = new URL(href, window.location.href).protocol;
  } catch {
    return false;
  }
  return OPENER_SCHEMES.includes(scheme);
}

/** Hands qualifying link clicks anywhere in the page to the opener. */
export function installLinkOpener(doc: Document = document): () => void {
  const onClick = (e: MouseEvent) => {
    const anchor = (e.target as Element | null)?.closest?.("a");
    if (!anchor) return;
    const href = anchor.getAttribute("href");
    if (!opensExternally(e, href, anchor.getAttribute("target"))) return;
    e.preventDefault();
    void openUrl((anchor as HTMLAnchorElement).href).catch((err) => console.error("[shell] open link", err));
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}

// --- local files --------------------------------------------------------------

/**
 * `text` encoded for a URL as `encodeURIComponent` does, which throws on a
 * lone surrogate. A file name that is not UTF-8 comes over the bridge with
 * each such byte as the lone surrogate U+DC80..U+DCFF of its value: it goes
 * into the URL as that byte again, so the URL names the same file.
 */
export function encodeFileName(text: string): string {
  let out = "";
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0xd800 || code > 0xdfff) continue;
    const next = text.charCodeAt(i + 1);
    if (code <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
      i++; // a pair: one character
      continue;
    }
    out += encodeURIComponent(text.slice(from, i));
    out += code >= 0xdc80 && code <= 0xdcff ? `%${(code & 0xff).toString(16).toUpperCase()}` : "%EF%BF%BD";
    from = i + 1;
  }
  return out + encodeURIComponent(text.slice(from));
}

/** The URL under which the page may load the local file at `path`. */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeFileName(path)}`;
}
