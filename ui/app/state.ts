import type { TextEdit } from "../deck";
import { builtInThemes, defaultTheme, type Theme, type ThemeOverrides } from "../themes";
import type { LineEnd } from "./lineEnds";
import { createStore, type Store } from "./store";

/** An action held back by the unsaved-changes dialog. */
export type PendingAction = () => void | Promise<unknown>;

export interface MarpOffer {
  text: string;
  dir: string;
}

/**
 * What the editor's last change made of `documentText`, so the views that
 * follow it need not go over the whole text again: valid while
 * `documentText` is still `text` (the very string).
 */
export interface DocumentEdit {
  text: string;
  /** The editor's own text for `text` as it stands, when known without a pass. */
  editorText: string | null;
  showFrontmatter: boolean;
  /** Where `text` differs from the text before the change; null when not known. */
  change: TextEdit | null;
}

/** Everything the application view keeps about the open document. */
export interface AppState {
  documentPath: string | null;
  documentText: string;
  /** Set by each editor change; see `DocumentEdit`. */
  documentEdit: DocumentEdit | null;
  isDirty: boolean;
  currentSlide: number;
  lastWrittenText: string;
  /** The line end the deck's file is written with: the one it was read with, a line feed for a new deck. */
  lineEnd: LineEnd;
  externalChangePath: string | null;
  externalChangeShown: boolean;
  /** Whether the document had unsaved changes when the external-change dialog came up. */
  externalChangeDirty: boolean;
  /**
   * The file holds another program's version that the user has neither
   * reloaded nor saved over on purpose; autosave must not overwrite it.
   */
  externalConflict: boolean;
  pendingAction: PendingAction | null;
  /**
   * The user discarded the unsaved changes for an action that still runs
   * (the open dialog is up): autosave must not write them meanwhile.
   */
  discarding: boolean;
  pendingOpenPath: string | null;
  baseFolder: string;
  marpOffer: MarpOffer | null;
  marpDroppedCount: number | null;
  noticeText: string | null;
  /** The file a finished notice names: the notice offers to open it or show it in its folder. */
  noticeFile: string | null;
  recentFiles: string[];
  dropOverlayShown: boolean;
  /** Counts loads and new documents, so an answer that arrives late never touches a newer document. */
  generation: number;
  /**
   * Raised whenever the text comes from outside the editor as a document of
   * its own (new, open, reload, import): the editor then starts a fresh undo
   * history, so an undo never crosses from one document into another.
   */
  documentKey: number;
  /**
   * How many reads of a document to show are on their way (an open, the
   * start-up deck): until they are in, the editor holds the keys typed.
   */
  documentsArriving: number;
  /**
   * The start of a long deck being opened, once its first piece is read:
   * shown (its first slides, its first lines) until the whole text is in.
   * Never the document: nothing edits or saves it.
   */
  arrivingStart: string | null;

  allThemes: Theme[];
  themeId: string;
  themeOverrides: ThemeOverrides;
  missingThemeId: string | null;
  /**
   * The document named a theme that was missing when it was loaded and
   * nothing has replaced that choice since: its overrides were not read, so
   * saves leave them as they stand.
   */
  documentOverridesUnread: boolean;
  resolvedLogo: string | null;
}

export function initialAppState(): AppState {
  return {
    documentPath: null,
    documentText: "",
    documentEdit: null,
    isDirty: false,
    currentSlide: 0,
    lastWrittenText: "",
    lineEnd: "\n",
    externalChangePath: null,
    externalChangeShown: false,
    externalChangeDirty: false,
    externalConflict: false,
    pendingAction: null,
    discarding: false,
    pendingOpenPath: null,
    baseFolder: "",
    marpOffer: null,
    marpDroppedCount: null,
    noticeText: null,
    noticeFile: null,
    recentFiles: [],
    dropOverlayShown: false,
    generation: 0,
    documentKey: 0,
    documentsArriving: 0,
    arrivingStart: null,
    allThemes: [...builtInThemes],
    themeId: defaultTheme.id,
    themeOverrides: {},
    missingThemeId: null,
    documentOverridesUnread: false,
    resolvedLogo: null,
  };
}

export type AppStore = Store<AppState>;

export function createAppStore(initial: Partial<AppState> = {}): AppStore {
  return createStore({ ...initialAppState(), ...initial });
}

/** Runs `read` (a read of a document to show, and its load) with the store counting it as on its way. */
export async function whileArriving<T>(store: AppStore, read: () => Promise<T>): Promise<T> {
  store.set((s) => ({ documentsArriving: s.documentsArriving + 1 }));
  try {
    return await read();
  } finally {
    store.set((s) => ({ documentsArriving: Math.max(0, s.documentsArriving - 1) }));
  }
}

/** Error values of native calls are their text; anything else is turned into one. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
