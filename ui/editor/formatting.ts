import { EditorSelection, type ChangeSpec, type EditorState, type Transaction } from "@codemirror/state";

/**
 * What a formatting command works on. An `EditorView` is one; tests hand in
 * a bare state holder, so the commands never need a DOM.
 */
export interface CommandTarget {
  readonly state: EditorState;
  dispatch(tr: Transaction): void;
  focus?(): void;
}

export type FormatCommand = (target: CommandTarget) => boolean;

const onlyAsterisks = /^\*+$/;

function isAsteriskPair(open: string, close: string): boolean {
  return onlyAsterisks.test(open) && onlyAsterisks.test(close);
}

/** Whether `text` is wrapped by the markers; bold text does not count as italic. */
export function isWrapped(text: string, open: string, close: string): boolean {
  if (text.length <= open.length + close.length) return false;
  if (!text.startsWith(open) || !text.endsWith(close)) return false;
  if (open === "*" && (text[1] === "*" || text[text.length - 2] === "*")) return false;
  return true;
}

// Italic counts as already marked on an odd run (a bold pair around it does
// not count); the longer pairs need at least their own length.
function runMarks(count: number, r: number): boolean {
  return r === 1 ? count % 2 === 1 : count >= r;
}

function focus(target: CommandTarget): void {
  target.focus?.();
}

// The cursor the rules ask for ("r back, never before the opening marker")
// is bounded by where the cursor itself lands after the removal: a cursor
// that sat inside or past the closing marker would otherwise be pushed past
// the text it belonged to, or past the end of the document.
function cursorAfterRemoval(state: EditorState, changes: ChangeSpec, pos: number, r: number, floor: number): number {
  const mapped = state.changes(changes).mapPos(pos, -1);
  return Math.min(Math.max(pos - r, floor), mapped);
}

function toggleWrapLines(target: CommandTarget, open: string, close: string): void {
  const { state } = target;
  const { from, to } = state.selection.main;
  const doc = state.doc;
  const first = doc.lineAt(from).number;
  const endLine = doc.lineAt(to);
  const last = to === endLine.from && endLine.number > first ? endLine.number - 1 : endLine.number;
  const considered = [];
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    if (line.text.trim() !== "") considered.push(line);
  }
  const changes: ChangeSpec[] = [];
  if (considered.length > 0 && considered.every((l) => isWrapped(l.text, open, close))) {
    for (const l of considered) {
      changes.push({ from: l.from, to: l.from + open.length });
      changes.push({ from: l.to - close.length, to: l.to });
    }
  } else {
    for (const l of considered) {
      if (isWrapped(l.text, open, close)) continue;
      changes.push({ from: l.from, insert: open });
      changes.push({ from: l.to, insert: close });
    }
  }
  target.dispatch(state.update({ changes }));
}

function asteriskRunCount(text: string, start: number, step: 1 | -1): number {
  let n = 0;
  for (let i = start; i >= 0 && i < text.length && text[i] === "*"; i += step) n++;
  return n;
}

function toggleWrapInLine(target: CommandTarget, open: string, close: string): void {
  const { state } = target;
  const { from, to } = state.selection.main;
  const r = open.length;
  const i = close.length;
  const doc = state.doc;
  const line = doc.lineAt(from);
  const selected = doc.sliceString(from, to);
  let spec;
  if (isAsteriskPair(open, close)) {
    const before = asteriskRunCount(line.text, from - line.from - 1, -1);
    const after = asteriskRunCount(line.text, to - line.from, 1);
    if (runMarks(Math.min(before, after), r)) {
      spec = {
        changes: [
          { from: from - r, to: from },
          { from: to, to: to + i },
        ],
        selection: EditorSelection.single(from - r, to - r),
      };
    } else if (isWrapped(selected, open, close)) {
      spec = {
        changes: { from, to, insert: selected.slice(r, selected.length - i) },
        selection: EditorSelection.single(from, to - r - i),
      };
    }
  } else if (doc.sliceString(from - r, from) === open && doc.sliceString(to, to + i) === close) {
    spec = {
      changes: [
        { from: from - r, to: from },
        { from: to, to: to + i },
      ],
      selection: EditorSelection.single(from - r, to - r),
    };
  }
  spec ??= {
    changes: [
      { from, insert: open },
      { from: to, insert: close },
    ],
    selection: EditorSelection.single(from + r, to + r),
  };
  target.dispatch(state.update(spec));
}

interface Run {
  start: number;
  end: number;
}

function asteriskRuns(text: string): Run[] {
  const runs: Run[] = [];
  for (let k = 0; k < text.length; ) {
    if (text[k] !== "*") {
      k++;
      continue;
    }
    const start = k;
    while (k < text.length && text[k] === "*") k++;
    runs.push({ start, end: k });
  }
  return runs;
}

function markerPositions(text: string, marker: string): number[] {
  const found: number[] = [];
  for (let k = text.indexOf(marker); k >= 0; k = text.indexOf(marker, k + marker.length)) found.push(k);
  return found;
}

/** The cursor cases; false when nothing around the cursor could be unwrapped. */
function toggleWrapAtCursor(target: CommandTarget, open: string, close: string): boolean {
  const { state } = target;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const col = pos - line.from;
  const r = open.length;
  if (isAsteriskPair(open, close)) {
    const runs = asteriskRuns(line.text);
    for (let k = 0; k + 1 < runs.length; k += 2) {
      const a = runs[k];
      const b = runs[k + 1];
      if (!(a.start <= col && b.end > col)) continue;
      const count = Math.min(a.end - a.start, b.end - b.start);
      if (runMarks(count, r)) {
        const changes = [
          { from: line.from + a.start, to: line.from + a.start + r },
          { from: line.from + b.start, to: line.from + b.start + r },
        ];
        const cursor = cursorAfterRemoval(state, changes, pos, r, line.from + a.start);
        target.dispatch(state.update({ changes, selection: EditorSelection.cursor(cursor) }));
      } else {
        const changes = [
          { from: line.from + a.start, insert: open },
          { from: line.from + b.start, insert: close },
        ];
        target.dispatch(state.update({ changes, selection: EditorSelection.cursor(pos + r) }));
      }
      return true;
    }
    return false;
  }
  if (open === close) {
    const at = markerPositions(line.text, open);
    for (let k = 0; k + 1 < at.length; k += 2) {
      if (!(at[k] <= col && at[k + 1] + close.length > col)) continue;
      const changes = [
        { from: line.from + at[k], to: line.from + at[k] + r },
        { from: line.from + at[k + 1], to: line.from + at[k + 1] + close.length },
      ];
      const cursor = cursorAfterRemoval(state, changes, pos, r, line.from + at[k]);
      target.dispatch(state.update({ changes, selection: EditorSelection.cursor(cursor) }));
      return true;
    }
    return false;
  }
  const o = col >= 0 ? line.text.lastIndexOf(open, col) : -1;
  if (o < 0) return false;
  const c = line.text.indexOf(close, o + r);
  if (c < 0) return false;
  const changes = [
    { from: line.from + o, to: line.from + o + r },
    { from: line.from + c, to: line.from + c + close.length },
  ];
  const cursor = cursorAfterRemoval(state, changes, pos, r, line.from + o);
  target.dispatch(state.update({ changes, selection: EditorSelection.cursor(cursor) }));
  return true;
}

/** Toggles inline markers around the selection, or around the text at the cursor. */
export function toggleWrapCommand(open: string, close: string, placeholder: string): FormatCommand {
  return (target) => {
    const { state } = target;
    const { from, to } = state.selection.main;
    const doc = state.doc;
    if (doc.lineAt(from).number !== doc.lineAt(to).number) {
      toggleWrapLines(target, open, close);
    } else if (from !== to) {
      toggleWrapInLine(target, open, close);
    } else if (!toggleWrapAtCursor(target, open, close)) {
      target.dispatch(
        state.update({
          changes: { from, insert: open + placeholder + close },
          selection: EditorSelection.single(from + open.length, from + open.length + placeholder.length),
        }),
      );
    }
    focus(target);
    return true;
  };
}

const headingPrefix = /^(#{1,6}) /;

/** Sets, changes or removes the heading prefix of the selection's line. Leaves the focus alone. */
export function setHeadingCommand(level: number): FormatCommand {
  return (target) => {
    const { state } = target;
    const { from } = state.selection.main;
    const line = state.doc.lineAt(from);
    const m = headingPrefix.exec(line.text);
    const wanted = "#".repeat(level) + " ";
    let change: ChangeSpec;
    let delta: number;
    if (m && m[1].length === level) {
      change = { from: line.from, to: line.from + m[0].length };
      delta = -m[0].length;
    } else if (m) {
      change = { from: line.from, to: line.from + m[0].length, insert: wanted };
      delta = wanted.length - m[0].length;
    } else {
      change = { from: line.from, insert: wanted };
      delta = wanted.length;
    }
    const cursor = Math.max(line.from, from + delta);
    target.dispatch(state.update({ changes: change, selection: EditorSelection.cursor(cursor) }));
    return true;
  };
}

const listMarker = /^(\d+\.\s+|- )/;

/** Toggles a list or quote prefix on the selection's line; another list marker is replaced. */
export function toggleLinePrefixCommand(prefix: string): FormatCommand {
  return (target) => {
    const { state } = target;
    const { from } = state.selection.main;
    const line = state.doc.lineAt(from);
    let spec;
    if (line.text.startsWith(prefix)) {
      spec = {
        changes: { from: line.from, to: line.from + prefix.length },
        selection: EditorSelection.cursor(Math.max(line.from, from - prefix.length)),
      };
    } else {
      const replaced = listMarker.exec(line.text)?.[0] ?? "";
      spec = {
        changes: { from: line.from, to: line.from + replaced.length, insert: prefix },
        selection: EditorSelection.cursor(Math.max(line.from, from + prefix.length - replaced.length)),
      };
    }
    target.dispatch(state.update(spec));
    focus(target);
    return true;
  };
}

/** Two spaces at the start of the selection's line. */
export const indentLine: FormatCommand = (target) => {
  const { state } = target;
  const { from } = state.selection.main;
  const line = state.doc.lineAt(from);
  target.dispatch(
    state.update({ changes: { from: line.from, insert: "  " }, selection: EditorSelection.cursor(from + 2) }),
  );
  focus(target);
  return true;
};

/** Removes up to two leading spaces; a line without one is left to the next binding. */
export const dedentLine: FormatCommand = (target) => {
  const { state } = target;
  const { from } = state.selection.main;
  const line = state.doc.lineAt(from);
  const n = line.text.startsWith("  ") ? 2 : line.text.startsWith(" ") ? 1 : 0;
  if (n === 0) return false;
  target.dispatch(
    state.update({
      changes: { from: line.from, to: line.from + n },
      selection: EditorSelection.cursor(Math.max(line.from, from - n)),
    }),
  );
  focus(target);
  return true;
};

/** Replaces the selection with `text`; the cursor lands `offset` characters into it. */
export function insertSnippet(target: CommandTarget, text: string, offset: number): void {
  const { state } = target;
  const { from, to } = state.selection.main;
  target.dispatch(
    state.update({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + offset) }),
  );
  focus(target);
}

/** Wraps the selection (never unwraps); with nothing selected the placeholder is wrapped and selected. */
export function wrapSelection(target: CommandTarget, before: string, after: string, placeholder: string): void {
  const { state } = target;
  const { from, to } = state.selection.main;
  if (from === to) {
    target.dispatch(
      state.update({
        changes: { from, insert: before + placeholder + after },
        selection: EditorSelection.single(from + before.length, from + before.length + placeholder.length),
      }),
    );
  } else {
    const insert = before + state.doc.sliceString(from, to) + after;
    target.dispatch(
      state.update({ changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length) }),
    );
  }
  focus(target);
}

/** The Markdown of an empty table; `rows` counts the header row. */
export function tableMarkdown(rows: number, columns: number): string {
  const line = (cells: string[]) => `|${cells.join("|")}|`;
  const cols = Array.from({ length: Math.max(0, columns) }, (_, k) => k + 1);
  const lines = [line(cols.map((c) => ` Header ${c} `)), line(cols.map(() => " ------ "))];
  for (let k = 1; k < rows; k++) lines.push(line(cols.map(() => " Cell   ")));
  return lines.join("\n");
}

/** Inserts an empty table with the cursor before the first header's text. */
export function tableTemplate(target: CommandTarget, rows: number, columns: number): void {
  insertSnippet(target, tableMarkdown(rows, columns), 2);
}

/** The formatting requests that reach the editor through `runFormat`. */
export type FormatAction =
  | { type: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6 }
  | { type: "bold" | "italic" | "underline" | "strikethrough" | "code" }
  | { type: "ul" | "ol" | "blockquote" }
  | { type: "hr" };

/** The inline markers and placeholder of each wrapping format, shared by the shortcuts and the context menu. */
export const wrapMarkers = {
  bold: ["**", "**", "bold text"],
  italic: ["*", "*", "italic text"],
  underline: ["<u>", "</u>", "underlined text"],
  strikethrough: ["~~", "~~", "strikethrough text"],
  code: ["`", "`", "code"],
} as const satisfies Record<string, readonly [string, string, string]>;

export const boldCommand = toggleWrapCommand(...wrapMarkers.bold);
export const italicCommand = toggleWrapCommand(...wrapMarkers.italic);
export const underlineCommand = toggleWrapCommand(...wrapMarkers.underline);
export const strikethroughCommand = toggleWrapCommand(...wrapMarkers.strikethrough);
export const inlineCodeCommand = toggleWrapCommand(...wrapMarkers.code);

const prefixCommands = {
  ul: toggleLinePrefixCommand("- "),
  ol: toggleLinePrefixCommand("1. "),
  blockquote: toggleLinePrefixCommand("> "),
};

const wrapCommands = {
  bold: boldCommand,
  italic: italicCommand,
  underline: underlineCommand,
  strikethrough: strikethroughCommand,
  code: inlineCodeCommand,
};

/** Applies a `runFormat` action. */
export function applyFormat(target: CommandTarget, action: FormatAction): void {
  switch (action.type) {
    case "heading":
      if (action.level >= 1 && action.level <= 6) setHeadingCommand(action.level)(target);
      return;
    case "bold":
    case "italic":
    case "underline":
    case "strikethrough":
    case "code":
      wrapCommands[action.type](target);
      return;
    case "ul":
    case "ol":
    case "blockquote":
      prefixCommands[action.type](target);
      return;
    case "hr": {
      const { state } = target;
      const { from } = state.selection.main;
      target.dispatch(
        state.update({ changes: { from, insert: "\n---\n" }, selection: EditorSelection.cursor(from + 5) }),
      );
      focus(target);
      return;
    }
  }
}
