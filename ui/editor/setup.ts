import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
} from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { lintKeymap } from "@codemirror/lint";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Annotation, Compartment, EditorState, Prec, StateEffect, StateField, Text, type Extension } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  rectangularSelection,
  type KeyBinding,
  type ViewUpdate,
} from "@codemirror/view";
import { caretBlink } from "./caretBlink";
import { focusModeExtension, slideDividers } from "./decorations";
import { guardedMarkdown, guardedSpecialChars, longLinesOfText, markdownParseGuard, type Span } from "./textGuard";
import {
  boldCommand,
  dedentLine,
  indentLine,
  inlineCodeCommand,
  italicCommand,
  setHeadingCommand,
  strikethroughCommand,
  underlineCommand,
  type CommandTarget,
} from "./formatting";
import { markLinesField, scanMarkLinesOfText, slideMoveCommand } from "./slides";
import { outsideEditHistory } from "./outsideEdits";

export type UiTheme = "dark" | "light";

export const defaultEditorFontFamily = "'JetBrains Mono', 'Fira Code', monospace";
export const defaultEditorFontSize = 14;
export const minEditorFontSize = 8;
export const maxEditorFontSize = 36;
const fontSizeStep = 2;

/** Labels the replacement of the text from outside, so it is not reported back as an edit. */
export const externalChange = Annotation.define<boolean>();

/** The reconfigurable parts of the editor. Each editor has its own. */
export class EditorSlots {
  readonly theme = new Compartment();
  readonly fontFamily = new Compartment();
  readonly fontSize = new Compartment();
  readonly wrap = new Compartment();
  readonly focus = new Compartment();
  /** Filled by the spell checker while it is on. */
  readonly spell = new Compartment();
}

const darkEditorTheme = EditorView.theme(
  {
    "&": { backgroundColor: "#1e1e1e", height: "100%" },
    ".cm-gutters": { backgroundColor: "#1e1e1e", borderRight: "1px solid #2a2a2a" },
    ".cm-scroller": { lineHeight: "1.7" },
    ".cm-content": { padding: "16px 24px", maxWidth: "720px" },
    ".cm-activeLine": { backgroundColor: "rgba(255,255,255,0.03)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "#D94F00" },
  },
  { dark: true },
);

const lightEditorTheme = EditorView.theme(
  {
    "&": { backgroundColor: "#f1f1f1", height: "100%" },
    ".cm-gutters": { backgroundColor: "#f1f1f1", borderRight: "1px solid #d5d5d5", color: "#aaa" },
    ".cm-scroller": { lineHeight: "1.7" },
    ".cm-content": { padding: "16px 24px", maxWidth: "720px", color: "#1a1a1a" },
    ".cm-activeLine": { backgroundColor: "rgba(0,0,0,0.04)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "#D94F00" },
    ".cm-selectionBackground, .cm-content ::selection": { background: "rgba(217,79,0,0.15) !important" },
    "&.cm-focused .cm-selectionBackground, &.cm-focused .cm-content ::selection": {
      background: "rgba(217,79,0,0.2) !important",
    },
  },
  { dark: false },
);

export function themeExtension(uiTheme: UiTheme | undefined): Extension {
  return uiTheme === "light" ? lightEditorTheme : [oneDark, darkEditorTheme];
}

// One theme per family and size for the life of the page: a theme made anew
// is a new style module, which the editor adds to its style sheet (the old
// ones are never taken out) and which has the engine work out the style of
// the whole page again. Each opened deck made one for the font size.
const fontFamilyThemes = new Map<string, Extension>();
const fontSizeThemes = new Map<number, Extension>();

export function fontFamilyExtension(family: string): Extension {
  let theme = fontFamilyThemes.get(family);
  if (!theme) fontFamilyThemes.set(family, (theme = EditorView.theme({ ".cm-scroller": { fontFamily: family } })));
  return theme;
}

export function fontSizeExtension(px: number): Extension {
  let theme = fontSizeThemes.get(px);
  if (!theme) fontSizeThemes.set(px, (theme = EditorView.theme({ ".cm-scroller": { fontSize: `${px}px` } })));
  return theme;
}

export function wrapExtension(wordWrap: boolean): Extension {
  return wordWrap ? EditorView.lineWrapping : [];
}

export function focusExtension(on: boolean): Extension {
  return on ? focusModeExtension : [];
}

const setFontSize = StateEffect.define<number>();

/** The editor's current font size in pixels; it lives as long as the editor. */
export const fontSizeField = StateField.define<number>({
  create: () => defaultEditorFontSize,
  update: (size, tr) => {
    for (const e of tr.effects) if (e.is(setFontSize)) size = e.value;
    return size;
  },
});

export function clampFontSize(px: number): number {
  return Math.min(maxEditorFontSize, Math.max(minEditorFontSize, px));
}

/** Sets the font size; the slot is reconfigured only when the size changes. */
export function changeFontSize(target: CommandTarget, slots: EditorSlots, next: (size: number) => number): void {
  const size = target.state.field(fontSizeField);
  const wanted = clampFontSize(next(size));
  if (wanted === size) return;
  target.dispatch(
    target.state.update({ effects: [setFontSize.of(wanted), slots.fontSize.reconfigure(fontSizeExtension(wanted))] }),
  );
}

export const zoomIn = (size: number) => size + fontSizeStep;
export const zoomOut = (size: number) => size - fontSizeStep;
export const zoomReset = () => defaultEditorFontSize;

/** Whether a modal dialog is open over the page: the keyboard then belongs to it. */
export function modalDialogOpen(doc: Document): boolean {
  return doc.querySelector('[aria-modal="true"]') !== null;
}

// Keys and typed text that still reach the editor while a dialog is open
// (focus moved back by a script, a key repeat) must not edit the document behind it.
const ignoreWhileModal = Prec.highest(
  EditorView.domEventHandlers({
    keydown: (e, view) => swallowWhileModal(e, view),
    beforeinput: (e, view) => swallowWhileModal(e, view),
    paste: (e, view) => swallowWhileModal(e, view),
    drop: (e, view) => swallowWhileModal(e, view),
  }),
);

function swallowWhileModal(e: Event, view: EditorView): boolean {
  if (!modalDialogOpen(view.dom.ownerDocument)) return false;
  e.preventDefault();
  return true;
}

export interface EditorHooks {
  requestFind(): void;
  update(update: ViewUpdate): void;
}

export function editorKeymap(slots: EditorSlots, hooks: EditorHooks): KeyBinding[] {
  const zoom = (next: (size: number) => number) => (view: EditorView) => {
    changeFontSize(view, slots, next);
    return true;
  };
  const headings: KeyBinding[] = [1, 2, 3, 4, 5, 6].map((level) => ({
    key: `Mod-${level}`,
    run: setHeadingCommand(level),
  }));
  return [
    indentWithTab,
    {
      key: "Mod-f",
      run: () => {
        hooks.requestFind();
        return true;
      },
      preventDefault: true,
    },
    { key: "Mod-b", run: boldCommand },
    { key: "Mod-i", run: italicCommand },
    { key: "Mod-u", run: underlineCommand },
    { key: "Mod-Shift-x", run: strikethroughCommand },
    { key: "Mod-`", run: inlineCodeCommand },
    { key: "Mod-]", run: indentLine },
    { key: "Mod-[", run: dedentLine },
    { key: "Mod-ArrowUp", run: slideMoveCommand("previous") },
    { key: "PageUp", run: slideMoveCommand("previous") },
    { key: "Mod-ArrowDown", run: slideMoveCommand("next") },
    { key: "PageDown", run: slideMoveCommand("next") },
    { key: "Mod-Home", run: slideMoveCommand("first") },
    { key: "Mod-End", run: slideMoveCommand("last") },
    ...headings,
    { key: "Mod-=", run: zoom(zoomIn) },
    { key: "Mod--", run: zoom(zoomOut) },
    { key: "Mod-0", run: zoom(zoomReset) },
  ];
}

export interface EditorConfig {
  uiTheme?: UiTheme;
  editorFontFamily?: string;
  wordWrap?: boolean;
  focusMode?: boolean;
}

/** What the reconfigurable slots hold, and the font size. */
interface SlotContents {
  theme: Extension;
  fontFamily: Extension;
  fontSize: number;
  wrap: Extension;
  focus: Extension;
  spell: Extension;
}

function slotContentsOf(config: EditorConfig): SlotContents {
  return {
    theme: themeExtension(config.uiTheme),
    fontFamily: fontFamilyExtension(config.editorFontFamily ?? defaultEditorFontFamily),
    fontSize: defaultEditorFontSize,
    wrap: wrapExtension(config.wordWrap ?? true),
    focus: focusExtension(config.focusMode ?? false),
    spell: [],
  };
}

/**
 * CodeMirror's basic setup, one piece apart: special characters are marked
 * only while no line of `doc` is too long to read on every key.
 */
function basicSetup(longLines: readonly Span[]): Extension[] {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    guardedSpecialChars(longLines),
    history(),
    foldGutter(),
    // The caret's blink is our own (caretBlink), not the editor's animation.
    drawSelection({ cursorBlinkRate: 0 }),
    caretBlink,
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    bracketMatching(),
    closeBrackets(),
    autocompletion(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...completionKeymap,
      ...lintKeymap,
    ]),
  ];
}

// The document's structural and over-long lines are found in its string by
// the engine's own searches: a walk over each line of a long deck, as the
// fields would make it, held the page for a tenth of a second on opening.
function extensionsWith(text: string, slots: EditorSlots, contents: SlotContents, hooks: EditorHooks): Extension[] {
  return [
    ignoreWhileModal,
    basicSetup(longLinesOfText(text)),
    markLinesField.init(() => scanMarkLinesOfText(text)),
    outsideEditHistory,
    slots.theme.of(contents.theme),
    slots.fontFamily.of(contents.fontFamily),
    fontSizeField.init(() => contents.fontSize),
    slots.fontSize.of(fontSizeExtension(contents.fontSize)),
    slots.wrap.of(contents.wrap),
    // Fenced code is highlighted in its own language, each loaded on first use.
    guardedMarkdown(markdown({ base: markdownLanguage, codeLanguages: languages, extensions: [markdownParseGuard] })),
    Prec.high(keymap.of(editorKeymap(slots, hooks))),
    EditorView.updateListener.of((u) => hooks.update(u)),
    slideDividers,
    slots.focus.of(contents.focus),
    slots.spell.of(contents.spell),
  ];
}

/** The editor's state for `doc` (any line ends), with everything the view runs with. */
export function createEditorState(doc: string, slots: EditorSlots, config: EditorConfig, hooks: EditorHooks): EditorState {
  return stateOf(normalizeLineEndings(doc), slots, slotContentsOf(config), hooks);
}

/** `text` has `\n` line ends only. The extensions are in the order the key maps must be consulted. */
function stateOf(text: string, slots: EditorSlots, contents: SlotContents, hooks: EditorHooks, doc?: Text, readOnly = false): EditorState {
  const extensions = extensionsWith(text, slots, contents, hooks);
  return EditorState.create({ doc: doc ?? Text.of(text.split("\n")), extensions: readOnly ? [extensions, EditorState.readOnly.of(true)] : extensions });
}

/**
 * The editor's document of `text` (with `\n` line ends only), built a piece
 * of about `pieceLength` characters at each `step`: cutting a deck of tens
 * of megabytes into lines held the page for a third of a second. `step`
 * answers the document once it is whole.
 */
export function documentInPieces(text: string, pieceLength = 4_000_000): { step(): Text | null; finish(): Text } {
  let at = 0;
  let doc: Text | null = null;
  const step = (): Text | null => {
    if (doc && at >= text.length) return doc;
    const cut = at + pieceLength >= text.length ? -1 : text.indexOf("\n", at + pieceLength);
    // A piece ends just past a line break: its last line is empty, and the
    // next piece's first line joins it.
    const end = cut < 0 ? text.length : cut + 1;
    const piece = Text.of(text.slice(at, end).split("\n"));
    doc = doc ? doc.append(piece) : piece;
    at = end;
    return at >= text.length ? doc : null;
  };
  const finish = (): Text => {
    for (;;) {
      const whole = step();
      if (whole) return whole;
    }
  };
  return { step, finish };
}

/**
 * The state for a document that comes from outside the editor: its own undo
 * history, so an undo can never bring back another document's text, and the
 * cursor at the start. The slots and the font size stay as they are.
 */
export function freshDocumentState(
  previous: EditorState,
  doc: string,
  slots: EditorSlots,
  hooks: EditorHooks,
  built?: Text,
  readOnly = false,
): EditorState {
  const contents: SlotContents = {
    theme: slots.theme.get(previous) ?? [],
    fontFamily: slots.fontFamily.get(previous) ?? [],
    fontSize: previous.field(fontSizeField, false) ?? defaultEditorFontSize,
    wrap: slots.wrap.get(previous) ?? [],
    focus: slots.focus.get(previous) ?? [],
    spell: slots.spell.get(previous) ?? [],
  };
  return stateOf(normalizeLineEndings(doc), slots, contents, hooks, built, readOnly);
}

/** Line endings as the editor holds them. */
export function normalizeLineEndings(text: string): string {
  // Most texts hold no CR: one scan answers, and the very string comes back.
  if (text.indexOf("\r") < 0) return text;
  return text.replace(/\r\n/g, "\n").replace(/\r/g, "\n");
}
