import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/400-italic.css";
import "@fontsource/ibm-plex-mono/700.css";
import "./editor.css";

import { redo as cmRedo, selectAll as cmSelectAll, undo as cmUndo } from "@codemirror/commands";
import type { EditorState, StateEffect, Text } from "@codemirror/state";
import { PatchedText, type TextEdit } from "../deck";
import { commonPrefix, commonSuffix } from "../deck/parse";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { useTranslator } from "../i18n/react";
import { useMediaDrop } from "./drop";
import { openFileDialog } from "../shell";
import { ContextMenu } from "./ContextMenu";
import { buildContextMenuEntries } from "./contextMenuEntries";
import { InsertTableDialog, SaveFirstDialog, type DialogFrame } from "./EditorDialogs";
import { findNext as findNextIn } from "./find";
import { applyFormat, tableTemplate, type FormatAction } from "./formatting";
import {
  changeFontSize,
  createEditorState,
  defaultEditorFontFamily,
  EditorSlots,
  externalChange,
  focusExtension,
  documentInPieces,
  freshDocumentState,
  fontFamilyExtension,
  normalizeLineEndings,
  themeExtension,
  wrapExtension,
  zoomIn,
  type EditorHooks,
  zoomOut,
  type UiTheme,
} from "./setup";
import { inFrameTurn } from "../boot/frameTurns";
import { holdKeys, replayKeys } from "./heldKeys";
import { insertDroppedMedia } from "./media";
import { recordOutsideEdit, restoredOutsideStates, type OutsideEditRecord } from "./outsideEdits";
import { useMediaPaste } from "./paste";
import { currentSlideIndex, scrollToSlide as scrollToSlideIn } from "./slides";
import { isSpellCheckReady, isWordCorrect, loadDictionary, suggestWords } from "./spellCheck";
import { spellCheckExtension, wordAt } from "./spellExtension";

/** What the application view can ask of the editor. Every method does nothing while no view exists. */
export interface MarkdownEditor {
  runFormat(action: FormatAction): void;
  /** `focus` false leaves the keyboard where it is (an undo pressed in another panel). */
  undo(focus?: boolean): void;
  redo(focus?: boolean): void;
  /**
   * Puts an edit made outside the text into the undo history: `text` is the
   * text to show after it; edits of one `group` made in a row are one step.
   * An undo or redo of it hands `before` or `after` to `onOutsideRestore`.
   */
  recordOutsideEdit(record: OutsideEditRecord, text: string, group?: string): void;
  selectAll(): void;
  focus(): void;
  scrollToSlide(index: number): void;
  findNext(query: string, direction?: 1 | -1): void;
}

export interface MarkdownEditorProps {
  /** The text to show; the editor replaces its own when this differs (line endings aside). */
  content: string;
  /**
   * Names the document the text belongs to. A new value means the text came
   * from outside as another document (new, open, reload, import): the editor
   * starts it with its own undo history and the cursor at the start.
   */
  documentKey?: number;
  /**
   * A document is on its way (being read to replace this one): keys typed
   * meanwhile are held and played into whatever the editor shows once this
   * clears, so they are neither typed into the text it replaces nor lost.
   */
  holdKeys?: boolean;
  /**
   * The start of a long document being read, shown read-only while keys are
   * held, until the document itself comes (or, if it never does, the text
   * before it is shown again). It is never edited, and never handed on.
   */
  arrivingText?: string | null;
  /** The keys held while a document was on its way have been played into it (or there were none). */
  onHeldKeysPlayed?: () => void;
  /**
   * The whole text after each edit made in the editor, and where it differs
   * from the text handed on before, when that one is known.
   */
  onChange?: (text: string, edit?: TextEdit) => void;
  /** An undo or redo brought back the state of an edit made outside the text. */
  onOutsideRestore?: (state: unknown) => void;
  /** The index of the slide that holds the cursor. */
  onCursorSlide?: (index: number) => void;
  onWarn?: (message: string) => void;
  onSaveAs?: () => Promise<string | null>;
  onRequestFind?: () => void;
  focusMode?: boolean;
  filePath?: string | null;
  uiTheme?: UiTheme;
  editorFontFamily?: string;
  wordWrap?: boolean;
  spellCheckEnabled?: boolean;
  spellCheckLanguage?: string;
  /** The application's modal, for the context menu's dialogs. */
  dialogFrame?: DialogFrame;
  ref?: Ref<MarkdownEditor>;
}

/** Where the text after `u` differs from `previous`, its text before, and what it holds there now. */
function changedSpan(previous: string, u: ViewUpdate): TextEdit & { inserted: string } {
  let from = previous.length;
  let to = 0;
  u.changes.iterChangedRanges((fromA, toA) => {
    from = Math.min(from, fromA);
    to = Math.max(to, toA);
  });
  const suffix = previous.length - Math.max(from, to);
  return { previous, prefix: from, suffix, inserted: u.state.doc.sliceString(from, u.state.doc.length - suffix) };
}

// A document longer than this that comes from outside is taken in two
// steps, each in a task of its own once a frame has been drawn: its state
// (the lines, the structural lines, the first part of the parse), then the
// view's switch to it (the lines' DOM, the gutters, the measure). Done in the
// task that brought the text, the two held the window for 70-120 ms at
// 3000 slides, and the strip's first thumbnails waited behind them.
const splitSwapAbove = 16_000;

// What the user does in the editor before a new document is shown brings it
// in at once, so that it acts on that document and not on the one it replaces.
const swapNowEvents = ["keydown", "mousedown", "paste", "drop", "dragover"] as const;

/** A new document on its way into the view. */
interface PendingSwap {
  /** Shows it now (building its state first if need be). */
  run(): void;
  /** Drops it (another document came, or the editor is going); answers what waited for it to be shown. */
  cancel(): (() => void)[];
  /** Calls `then` once it is shown (not when it is dropped). */
  whenShown(then: () => void): void;
}

/** The right click that opened the context menu. */
interface MenuRequest {
  x: number;
  y: number;
  hasSelection: boolean;
  clickPos: number | null;
  /** The dictionary's suggestions for the word clicked; null while they are looked for. */
  suggestions: string[] | null;
  /** Which right click this is: a late answer for an earlier one is dropped. */
  request: number;
}

export const mediaExtensions = ["png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "avif", "tiff", "mp4", "webm", "ogv", "mov", "m4v", "mkv"];

function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return /mac|iphone|ipod|ipad/i.test(data?.platform || navigator.platform || "");
}

function PageGlyph() {
  return (
    <svg className="editor-empty-glyph" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <path d="M6 2.75h8l4 4v14.5H6z" strokeLinejoin="round" />
      <path d="M14 2.75v4h4" strokeLinejoin="round" />
    </svg>
  );
}

/**
 * Puts a newly opened document's `state` in `view`, shown from its start
 * where its cursor is: the scroll that the document before had left would
 * otherwise stay, showing the new one's end with the cursor out of sight.
 */
function showNewDocument(view: EditorView, state: EditorState): void {
  view.setState(state);
  view.scrollDOM.scrollTop = 0;
  view.scrollDOM.scrollLeft = 0;
}

/**
 * Switches `view` to the state `build` makes of the document `text`, in
 * tasks after frames (the document's lines a piece at a time, the state,
 * then the switch), or at once when the user acts in `host` meanwhile.
 * `done` is told once the switch is made.
 */
function swapLater(
  view: EditorView,
  host: HTMLElement | null,
  text: string,
  build: (doc: Text) => EditorState,
  done: () => void,
  keysHeld: () => boolean,
): PendingSwap {
  const pieces = documentInPieces(text);
  let state: EditorState | null = null;
  let over = false;
  let untake = () => {};
  const shown: (() => void)[] = [];
  const stop = () => {
    over = true;
    untake();
    for (const name of swapNowEvents) host?.removeEventListener(name, onEvent, true);
    return shown.splice(0);
  };
  const run = () => {
    if (over) return;
    const waiting = stop();
    showNewDocument(view, state ?? build(pieces.finish()));
    done();
    for (const then of waiting) then();
  };
  // A key that is held waits with the others for the document, in its turns.
  const onEvent = (e: Event) => {
    if (e.type !== "keydown" || !keysHeld()) run();
  };
  for (const name of swapNowEvents) host?.addEventListener(name, onEvent, true);
  const nextPiece = () => {
    const doc = pieces.step();
    untake = inFrameTurn(
      doc
        ? () => {
            state = build(doc);
            untake = inFrameTurn(run);
          }
        : nextPiece,
    );
  };
  untake = inFrameTurn(nextPiece);
  return { run, cancel: stop, whenShown: (then) => shown.push(then) };
}

/** The deck's Markdown source editor. It owns no document state: the text comes in through `content`. */
export function MarkdownEditor(props: MarkdownEditorProps) {
  const {
    content,
    documentKey,
    holdKeys: holding = false,
    arrivingText = null,
    focusMode = false,
    uiTheme = "dark",
    editorFontFamily = defaultEditorFontFamily,
    wordWrap = true,
    spellCheckEnabled = false,
    spellCheckLanguage = "en_US",
    ref,
  } = props;
  const t = useTranslator();
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const slotsRef = useRef<EditorSlots | null>(null);
  const hooksRef = useRef<EditorHooks | null>(null);
  const shownKey = useRef(documentKey);
  // The latest props, read by the view's handlers: the view is never rebuilt for a new callback.
  const propsRef = useRef(props);
  propsRef.current = props;
  const filePathRef = useRef(props.filePath);
  filePathRef.current = props.filePath;
  const onWarnRef = useRef(props.onWarn);
  onWarnRef.current = props.onWarn;
  // The text of the view's document, computed once per document, and the
  // same text as pieces a key edits without copying the rest.
  const textCache = useRef<{ doc: Text; text: string; pieces: PatchedText } | null>(null);
  // A long new document not yet shown (see splitSwapAbove).
  const swapRef = useRef<PendingSwap | null>(null);
  const swapNow = () => swapRef.current?.run();
  // The state the view showed before the start of an arriving document took
  // its place: shown again if that document never comes.
  const beforeArrival = useRef<EditorState | null>(null);
  // Whether the view's spelling slot is filled.
  const spellOn = useRef(false);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [tablePrompt, setTablePrompt] = useState(false);
  const [saveFirst, setSaveFirst] = useState(false);

  const viewText = (view: EditorView): string => {
    const doc = view.state.doc;
    if (textCache.current?.doc !== doc) {
      const text = doc.toString();
      textCache.current = { doc, text, pieces: PatchedText.of(text) };
    }
    return textCache.current.text;
  };

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const slots = new EditorSlots();
    const update = (u: ViewUpdate) => {
      const p = propsRef.current;
      if (u.docChanged && u.transactions.some((tr) => tr.docChanged && !tr.annotation(externalChange))) {
        // The text after an update is made from the text before it and the
        // changed span: joining every line of a long deck again, or copying
        // its string, costs more than the key did.
        const cached = textCache.current;
        if (cached?.doc === u.startState.doc) {
          const edit = changedSpan(cached.text, u);
          const pieces = cached.pieces.edited(edit.prefix, edit.suffix, edit.inserted);
          const text = pieces.toString();
          textCache.current = { doc: u.state.doc, text, pieces };
          p.onChange?.(text, edit);
        } else {
          p.onChange?.(viewText(u.view));
        }
      }
      for (const tr of u.transactions) for (const state of restoredOutsideStates(tr)) p.onOutsideRestore?.(state);
      // A text the application replaced (a slide moved from the strip, say)
      // leaves the cursor wherever the replacement mapped it, at the start or
      // end of the document; the application has already chosen the current
      // slide for that change, so only the user's own edits and moves report.
      const ownEdit = u.transactions.some((tr) => tr.docChanged && !tr.annotation(externalChange));
      if (u.selectionSet || ownEdit) p.onCursorSlide?.(currentSlideIndex(u.state));
    };
    const initial = propsRef.current;
    const hooks: EditorHooks = { requestFind: () => propsRef.current.onRequestFind?.(), update };
    const state = createEditorState(
      initial.content,
      slots,
      {
        uiTheme: initial.uiTheme,
        editorFontFamily: initial.editorFontFamily ?? defaultEditorFontFamily,
        wordWrap: initial.wordWrap ?? true,
        focusMode: initial.focusMode ?? false,
      },
      hooks,
    );
    shownKey.current = initial.documentKey;
    const view = new EditorView({ state, parent: host });
    viewRef.current = view;
    slotsRef.current = slots;
    hooksRef.current = hooks;

    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      e.stopPropagation();
      swapNow();
      changeFontSize(view, slots, e.deltaY > 0 ? zoomOut : zoomIn);
    };
    host.addEventListener("wheel", onWheel, { passive: false });
    // The editor's own menu replaces the browser's; the selection stays. It
    // opens at once: suggestions take the worker seconds for a long word, so
    // they fill in when they come, unless the menu closed or the text changed.
    let menuRequests = 0;
    const onContextMenu = (e: MouseEvent) => {
      e.preventDefault();
      const request = ++menuRequests;
      const clickPos = view.posAtCoords({ x: e.clientX, y: e.clientY });
      const base: MenuRequest = { x: e.clientX, y: e.clientY, hasSelection: !view.state.selection.main.empty, clickPos, suggestions: [], request };
      const word = clickPos !== null && propsRef.current.spellCheckEnabled && isSpellCheckReady() ? wordAt(view, clickPos) : null;
      if (!word || isWordCorrect(word.word)) {
        setMenu(base);
        return;
      }
      setMenu({ ...base, suggestions: null });
      const doc = view.state.doc;
      void suggestWords(word.word).then((found) => {
        if (viewRef.current !== view) return;
        const suggestions = view.state.doc === doc ? found : [];
        setMenu((m) => (m && m.request === request ? { ...m, suggestions } : m));
      });
    };
    host.addEventListener("contextmenu", onContextMenu);
    return () => {
      swapRef.current?.cancel();
      host.removeEventListener("wheel", onWheel);
      host.removeEventListener("contextmenu", onContextMenu);
      view.destroy();
      viewRef.current = null;
      slotsRef.current = null;
      hooksRef.current = null;
      textCache.current = null;
      spellOn.current = false;
    };
  }, []);

  useEffect(() => {
    const view = viewRef.current;
    const slots = slotsRef.current;
    const hooks = hooksRef.current;
    if (!view || !slots || !hooks) return;
    if (documentKey !== shownKey.current) {
      beforeArrival.current = null;
      shownKey.current = documentKey;
      // What waited for the document that was on its way waits for this one.
      const waiting = swapRef.current?.cancel() ?? [];
      swapRef.current = null;
      const text = normalizeLineEndings(content);
      // The document's text is `text`: the first key is made from it, not
      // from joining the document's lines again.
      const build = (doc?: Text) => {
        const state = freshDocumentState(view.state, text, slots, hooks, doc);
        textCache.current = { doc: state.doc, text, pieces: PatchedText.of(text) };
        return state;
      };
      if (text.length <= splitSwapAbove) {
        showNewDocument(view, build());
        for (const then of waiting) then();
      } else {
        const held = () => releaseHeld.current !== null;
        const swap = swapLater(view, hostRef.current, text, build, () => (swapRef.current = null), held);
        for (const then of waiting) swap.whenShown(then);
        swapRef.current = swap;
      }
      return;
    }
    // A change of the text shown before: it is shown again to take it.
    if (beforeArrival.current) {
      view.setState(beforeArrival.current);
      beforeArrival.current = null;
    }
    swapNow();
    const current = viewText(view);
    if (content === current) return;
    const text = normalizeLineEndings(content);
    if (text === current) return;
    // Only the part that differs is replaced: a slide hidden or moved from
    // the strip leaves the cursor where it was, not at the top of the deck.
    const max = Math.min(current.length, text.length);
    const from = commonPrefix(current, text, max);
    const end = commonSuffix(current, text, max - from);
    view.dispatch({
      changes: { from, to: current.length - end, insert: text.slice(from, text.length - end) },
      annotations: externalChange.of(true),
    });
    // The view's text is now this string: the next key is made from it.
    textCache.current = { doc: view.state.doc, text, pieces: PatchedText.of(text) };
  }, [content, documentKey]);

  // The start of a document on its way, after the effect above: a document
  // that came in the same render is shown, not its start.
  useEffect(() => {
    const view = viewRef.current;
    const slots = slotsRef.current;
    const hooks = hooksRef.current;
    if (!view || !slots || !hooks) return;
    if (arrivingText !== null && holding) {
      beforeArrival.current ??= view.state;
      // No update reaches the application from it: it is not the document.
      const shown = freshDocumentState(view.state, arrivingText, slots, { requestFind: hooks.requestFind, update: () => {} }, undefined, true);
      showNewDocument(view, shown);
      return;
    }
    const before = beforeArrival.current;
    beforeArrival.current = null;
    if (before) view.setState(before);
  }, [arrivingText]);

  // After the effects above, so held keys act on the document that has just come in.
  const releaseHeld = useRef<(() => KeyboardEvent[]) | null>(null);
  useEffect(() => {
    const host = hostRef.current;
    if (holding && host) {
      releaseHeld.current ??= holdKeys(host);
      return;
    }
    const play = () => {
      const release = releaseHeld.current;
      releaseHeld.current = null;
      const view = viewRef.current;
      const keys = release?.() ?? [];
      const played = () => propsRef.current.onHeldKeysPlayed?.();
      if (!view || keys.length === 0) {
        played();
        return;
      }
      // The keys were typed for the document that came in.
      swapNow();
      void replayKeys(view, keys).then(played, played);
    };
    // A long document that came is taken in over its turns, the keys held
    // until then (and those typed meanwhile with them): taken in at once for
    // the keys, it held the window for most of a second.
    if (releaseHeld.current && swapRef.current) swapRef.current.whenShown(play);
    else play();
  }, [holding]);
  useEffect(() => () => void releaseHeld.current?.(), []);

  const reconfigure = (pick: (s: EditorSlots) => StateEffect<unknown>) => {
    // A new document waiting to be shown takes the setting too.
    swapNow();
    const view = viewRef.current;
    const slots = slotsRef.current;
    if (view && slots) view.dispatch({ effects: pick(slots) });
  };
  useEffect(() => reconfigure((s) => s.focus.reconfigure(focusExtension(focusMode))), [focusMode]);
  useEffect(() => reconfigure((s) => s.wrap.reconfigure(wrapExtension(wordWrap))), [wordWrap]);
  useEffect(() => reconfigure((s) => s.theme.reconfigure(themeExtension(uiTheme))), [uiTheme]);
  useEffect(
    () => reconfigure((s) => s.fontFamily.reconfigure(fontFamilyExtension(editorFontFamily))),
    [editorFontFamily],
  );

  const [pasting, setPasting] = useState(false);
  useMediaPaste(hostRef, viewRef, filePathRef, onWarnRef, t, setPasting);
  const dropOverlay = useMediaDrop(hostRef, viewRef, filePathRef, onWarnRef, t);
  // The slot is filled once when spelling is switched on; each language change
  // while on loads that dictionary, and the marks follow when it is ready.
  useEffect(() => {
    if (spellCheckEnabled && !spellOn.current) {
      spellOn.current = true;
      reconfigure((s) => s.spell.reconfigure(spellCheckExtension()));
    } else if (!spellCheckEnabled && spellOn.current) {
      spellOn.current = false;
      reconfigure((s) => s.spell.reconfigure([]));
    }
    if (spellCheckEnabled) void loadDictionary(spellCheckLanguage);
  }, [spellCheckEnabled, spellCheckLanguage]);

  useImperativeHandle(
    ref,
    (): MarkdownEditor => {
      const withView = (run: (view: EditorView) => void) => {
        swapNow();
        const view = viewRef.current;
        if (view) run(view);
      };
      return {
        runFormat: (action) => withView((v) => applyFormat(v, action)),
        undo: (focus = true) =>
          withView((v) => {
            cmUndo(v);
            if (focus) v.focus();
          }),
        redo: (focus = true) =>
          withView((v) => {
            cmRedo(v);
            if (focus) v.focus();
          }),
        recordOutsideEdit: (record, text, group) => withView((v) => recordOutsideEdit(v, record, normalizeLineEndings(text), group)),
        selectAll: () =>
          withView((v) => {
            cmSelectAll(v);
            v.focus();
          }),
        // The view keeps its focus when a new document is switched in.
        focus: () => viewRef.current?.focus(),
        scrollToSlide: (index) => withView((v) => scrollToSlideIn(v, index)),
        findNext: (query, direction = 1) => withView((v) => void findNextIn(v, query, direction)),
      };
    },
    [],
  );

  const mod = isMacPlatform() ? "Cmd" : "Ctrl";

  const insertMediaFor = async (deckPath: string) => {
    const chosen = await openFileDialog({ filters: [{ name: "Media", extensions: mediaExtensions }] });
    if (!chosen) return;
    const markdown = await insertDroppedMedia(chosen, deckPath, (m) => propsRef.current.onWarn?.(m), t);
    const view = viewRef.current;
    if (!markdown || !view) return;
    const { from, to } = view.state.selection.main;
    view.dispatch({ changes: { from, to, insert: markdown }, selection: { anchor: from + markdown.length } });
    view.focus();
  };
  const startMediaFlow = () => {
    const path = propsRef.current.filePath;
    if (path) void insertMediaFor(path);
    else setSaveFirst(true);
  };
  const saveThenInsert = async () => {
    setSaveFirst(false);
    const path = await propsRef.current.onSaveAs?.();
    if (path) await insertMediaFor(path);
  };

  const view = viewRef.current;
  const Frame = props.dialogFrame;
  return (
    <div className="editor-panel">
      <div className="panel-header">{t("layout.editorPanelHeader")}</div>
      <div className="editor-body">
        <div className="editor-host" ref={hostRef} />
        {pasting && <div className="editor-pasting">{t("editor.pasting")}</div>}
        {arrivingText !== null && holding && <div className="editor-pasting">{t("editor.readingRest")}</div>}
        {dropOverlay && (
          <div className="drop-overlay editor-drop-overlay">
            <span>{t("editor.dropImageHint")}</span>
          </div>
        )}
        {content === "" && arrivingText === null && (
          <div className="editor-empty-hint">
            <PageGlyph />
            <div>{t("editor.newPresentationHint", { mod })}</div>
            <div>{t("editor.openFileHint", { mod })}</div>
            <div>{t("editor.tocHint")}</div>
          </div>
        )}
      </div>
      {menu && view && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => {
            // The menu's rows held the focus; typing goes back to the text.
            setMenu(null);
            viewRef.current?.focus();
          }}
          entries={buildContextMenuEntries({
            t,
            mod,
            view,
            hasSelection: menu.hasSelection,
            clickPos: menu.clickPos,
            spellCheckEnabled: props.spellCheckEnabled ?? false,
            suggestions: menu.suggestions,
            onOpenTablePrompt: () => setTablePrompt(true),
            onInsertMedia: startMediaFlow,
          })}
        />
      )}
      {tablePrompt && Frame && (
        <InsertTableDialog
          Frame={Frame}
          onClose={() => {
            setTablePrompt(false);
            viewRef.current?.focus();
          }}
          onInsert={(rows, columns) => {
            const v = viewRef.current;
            if (v) tableTemplate(v, rows, columns);
          }}
        />
      )}
      {saveFirst && Frame && <SaveFirstDialog Frame={Frame} onClose={() => setSaveFirst(false)} onSave={() => void saveThenInsert()} />}
    </div>
  );
}
