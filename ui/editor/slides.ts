import { EditorSelection, StateField, type EditorState, type Text, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { readFrontMatterBlock } from "../deck/frontmatter";
import type { CommandTarget } from "./formatting";
import { maxHighlightedLineLength } from "./textGuard";

// Only a few kinds of line decide where slides begin. The editor keeps a
// sorted list of just those lines and patches it around each change, so a
// keystroke costs work in the number of such lines, never a rescan of the
// whole deck.
export const EXACT_DASHES = 1; // the line is exactly `---`
export const TRIMMED_DASHES = 2; // the line is `---` once trimmed
export const FENCE = 4; // the line begins with ``` or ~~~

export interface MarkLine {
  /** Position of the line's start. */
  readonly from: number;
  readonly length: number;
  readonly kind: number;
  /** Whether the text between the previous such line (or the start) and this one holds anything but white space. */
  readonly textBefore: boolean;
}

const fenceKind = (head: string): number => (head === "```" || head === "~~~" ? FENCE : 0);

// A line too long to highlight is only looked at by its first characters:
// reading one whole (a line of megabytes) costs the engine a copy of it on
// every key, and no such line is `---` once trimmed.
export function classifyLine(text: string): number {
  if (text.length > maxHighlightedLineLength) return fenceKind(text.slice(0, 3));
  let kind = text.startsWith("```") || text.startsWith("~~~") ? FENCE : 0;
  // Most lines hold no dashes: they are not trimmed, which on opening a
  // long deck made a string for every line.
  if (!text.includes("---")) return kind;
  if (text === "---") kind |= EXACT_DASHES;
  if (text.trim() === "---") kind |= TRIMMED_DASHES;
  return kind;
}

// Lines found here get their `textBefore` once the list around them is known.
// The lines are read in one pass over the text: looking each one up by its
// number made opening a deck of 3000 slides cost some 20 ms more.
function scanLines(doc: Text, from: number, to: number, out: MarkLine[]): void {
  const first = doc.lineAt(from);
  const last = doc.lineAt(Math.min(to, doc.length)).number;
  let pos = first.from;
  const lines = doc.iterLines(first.number, last + 1);
  for (lines.next(); !lines.done; lines.next()) {
    const text = lines.value;
    const kind = classifyLine(text);
    if (kind) out.push({ from: pos, length: text.length, kind, textBefore: false });
    pos += text.length + 1;
  }
}

const withTextBefore = (doc: Text, line: MarkLine, gapFrom: number): MarkLine => {
  const textBefore = hasText(doc, gapFrom, line.from);
  return textBefore === line.textBefore ? line : { ...line, textBefore };
};

export function scanMarkLines(doc: Text): MarkLine[] {
  const out: MarkLine[] = [];
  scanLines(doc, 0, doc.length, out);
  return out.map((l, k) => withTextBefore(doc, l, k === 0 ? 0 : out[k - 1].from + out[k - 1].length));
}

/**
 * `scanMarkLines` of the text `text` makes, read from the string itself: the
 * engine's own searches find the few lines that can matter, where a walk
 * over every line of a long deck held the page for a tenth of a second or
 * more when a deck was opened. Line ends must be `\n` alone.
 */
export function scanMarkLinesOfText(text: string): MarkLine[] {
  const starts: number[] = [];
  // Lines holding `---`: each line once, however many runs of dashes it has.
  for (let at = text.indexOf("---"); at >= 0; ) {
    const from = text.lastIndexOf("\n", at) + 1;
    starts.push(from);
    const end = text.indexOf("\n", at);
    if (end < 0) break;
    at = text.indexOf("---", end + 1);
  }
  // Lines opening a fence.
  const fences: number[] = [];
  for (const mark of ["```", "~~~"]) {
    for (let at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 3)) {
      if (at === 0 || text.charCodeAt(at - 1) === 10) fences.push(at);
    }
  }
  const all = fences.length === 0 ? starts : mergeSorted(starts, fences.sort((a, b) => a - b));
  const out: MarkLine[] = [];
  for (const from of all) {
    const end = text.indexOf("\n", from);
    const to = end < 0 ? text.length : end;
    // Only these lines are copied out of the text.
    const kind = to - from > maxHighlightedLineLength ? fenceKind(text.slice(from, from + 3)) : classifyLine(text.slice(from, to));
    if (kind) out.push({ from, length: to - from, kind, textBefore: false });
  }
  const nonSpace = /\S/g;
  return out.map((l, k) => {
    const gapFrom = k === 0 ? 0 : out[k - 1].from + out[k - 1].length;
    if (gapFrom >= l.from) return l;
    nonSpace.lastIndex = gapFrom;
    const found = nonSpace.exec(text);
    return found !== null && found.index < l.from ? { ...l, textBefore: true } : l;
  });
}

/** Two ascending lists as one, each value once. */
function mergeSorted(a: readonly number[], b: readonly number[]): number[] {
  const out: number[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    const next = j >= b.length || (i < a.length && a[i] <= b[j]) ? a[i++] : b[j++];
    if (out.length === 0 || out[out.length - 1] !== next) out.push(next);
  }
  return out;
}

interface Range {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

// The first index of `lines` whose line ends (its line break) at or after `pos`.
function firstEndingFrom(lines: readonly MarkLine[], pos: number): number {
  let lo = 0;
  let hi = lines.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (lines[mid].from + lines[mid].length < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The first index of `lines` whose line starts after `pos`.
function firstStartingAfter(lines: readonly MarkLine[], pos: number, from: number): number {
  let lo = from;
  let hi = lines.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (lines[mid].from <= pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * One change (a key): the lines before it stay as they are, the lines it
 * touched are read again, and the lines after it only move; of those, only
 * the first can have other text before it. The lines are found by halving,
 * so a key costs a copy of the list, not a look at each line.
 */
function patchOneChange(lines: readonly MarkLine[], r: Range, doc: Text): MarkLine[] {
  const first = firstEndingFrom(lines, r.fromA);
  const after = firstStartingAfter(lines, r.toA, first);
  const out = lines.slice(0, first);
  const fresh: MarkLine[] = [];
  scanLines(doc, r.fromB, r.toB, fresh);
  for (const line of fresh) {
    const gapFrom = out.length === 0 ? 0 : out[out.length - 1].from + out[out.length - 1].length;
    out.push(withTextBefore(doc, line, gapFrom));
  }
  const shift = r.toB - r.fromB - (r.toA - r.fromA);
  for (let k = after; k < lines.length; k++) {
    const l = lines[k];
    const moved = shift === 0 ? l : { from: l.from + shift, length: l.length, kind: l.kind, textBefore: l.textBefore };
    if (k > after) {
      out.push(moved);
      continue;
    }
    const gapFrom = out.length === 0 ? 0 : out[out.length - 1].from + out[out.length - 1].length;
    out.push(withTextBefore(doc, moved, gapFrom));
  }
  return out;
}

function patchMarkLines(lines: readonly MarkLine[], tr: Transaction): MarkLine[] {
  const ranges: Range[] = [];
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push({ fromA, toA, fromB, toB }));
  if (ranges.length === 1) return patchOneChange(lines, ranges[0], tr.state.doc);
  const kept: MarkLine[] = [];
  // For each kept line, the kept line that came before it, or null when
  // that one was dropped (or for the first line).
  const keptBefore: (MarkLine | null)[] = [];
  let previous: MarkLine | null = null;
  let ri = 0;
  let shift = 0;
  for (const line of lines) {
    // Changes wholly before this line only shift it; one that touches the
    // line, its line break or the break before it means a rescan.
    while (ri < ranges.length && ranges[ri].toA < line.from) {
      const r = ranges[ri++];
      shift += r.toB - r.fromB - (r.toA - r.fromA);
    }
    if (ri < ranges.length && ranges[ri].fromA <= line.from + line.length) {
      previous = null;
      continue;
    }
    const moved = shift === 0 ? line : { ...line, from: line.from + shift };
    keptBefore.push(previous);
    kept.push(moved);
    previous = moved;
  }
  const fresh: MarkLine[] = [];
  const doc = tr.state.doc;
  for (const r of ranges) scanLines(doc, r.fromB, r.toB, fresh);
  let all = kept;
  // Where each line of `all` was in `kept`; without new lines, the same place.
  let keptAt: (line: MarkLine, k: number) => number = (_line, k) => k;
  if (fresh.length > 0) {
    const sorted = kept.concat(fresh).sort((a, b) => a.from - b.from);
    all = sorted.filter((l, k) => k === 0 || sorted[k - 1].from !== l.from);
    const places = new Map(kept.map((l, j) => [l, j]));
    keptAt = (line) => places.get(line) ?? -1;
  }
  // A line's `textBefore` still holds when it was kept, the line before it
  // is the one before it last time, and no change reached the text between.
  let ci = 0;
  return all.map((line, k) => {
    const gapFrom = k === 0 ? 0 : all[k - 1].from + all[k - 1].length;
    while (ci < ranges.length && ranges[ci].toB < gapFrom) ci++;
    const touched = ci < ranges.length && ranges[ci].fromB <= line.from;
    const j = keptAt(line, k);
    const sameBefore = j >= 0 && keptBefore[j] === (k === 0 ? null : all[k - 1]);
    return !touched && sameBefore ? line : withTextBefore(doc, line, gapFrom);
  });
}

/**
 * The block, kept with the text: its YAML is read again only when a change
 * reaches into it (or a text without one may have gained one), never on a
 * key typed in the slides.
 */
export const frontMatterField = StateField.define<FrontMatterBlock | null>({
  create: (state) => findFrontMatter(state.doc, markLines(state)),
  update(block, tr) {
    if (!tr.docChanged) return block;
    if (block) {
      let reached = false;
      tr.changes.iterChangedRanges((fromA) => {
        if (fromA < block.end) reached = true;
      });
      if (!reached) return block;
    }
    return findFrontMatter(tr.state.doc, markLines(tr.state));
  },
});

/** The deck's structural lines, kept up to date change by change. */
export const markLinesField = StateField.define<readonly MarkLine[]>({
  create: (state) => scanMarkLines(state.doc),
  update: (lines, tr) => (tr.docChanged ? patchMarkLines(lines, tr) : lines),
  // Wherever the lines are kept, so is the front matter block read from them.
  provide: () => frontMatterField,
});

function markLines(state: EditorState): readonly MarkLine[] {
  return state.field(markLinesField, false) ?? scanMarkLines(state.doc);
}

/** Whether the text between two positions holds anything but white space. */
export function hasText(doc: Text, from: number, to: number): boolean {
  if (from >= to) return false;
  // A slide's text nearly always starts within its first few lines: a short
  // read answers without walking the rest.
  if (/\S/.test(doc.sliceString(from, Math.min(to, from + 64)))) return true;
  if (to - from <= 64) return false;
  const it = doc.iterRange(from + 64, to);
  for (it.next(); !it.done; it.next()) if (/\S/.test(it.value)) return true;
  return false;
}

/** The front matter block at the top of the editor's text. */
export interface FrontMatterBlock {
  /** Where the block ends: past the closing `---` line and its line break. */
  readonly end: number;
  /**
   * Whether its YAML reads. The deck format takes a block that does not for
   * slide text, its marker lines cutting slides, so every slide count here
   * must too: otherwise the editor's slide 0 is the deck's slide 1.
   */
  readonly readable: boolean;
}

/**
 * The block: the first line `---` (after a byte-order mark, which the deck
 * reader reads through), then the first later line `---` that has a line
 * break after it (at least one line lies between). Null without one.
 */
export function findFrontMatter(doc: Text, lines: readonly MarkLine[]): FrontMatterBlock | null {
  if (doc.lines < 3) return null;
  const first = doc.line(1).text;
  const yamlFrom = first === "---" ? 4 : first === "\uFEFF---" ? 5 : -1;
  if (yamlFrom < 0) return null;
  // The closer starts on line 3 or later: past the start of line 2.
  const closer = lines.find((l) => l.kind & EXACT_DASHES && l.from > yamlFrom);
  if (!closer || closer.from + 3 >= doc.length) return null;
  return { end: closer.from + 4, readable: readFrontMatterBlock(doc.sliceString(yamlFrom, closer.from - 1)) !== null };
}

function frontMatter(state: EditorState): FrontMatterBlock | null {
  return state.field(frontMatterField, false) ?? findFrontMatter(state.doc, markLines(state));
}

/** Where the body starts: after a front matter block the deck reads as one, else null. */
function frontMatterEnd(state: EditorState): number | null {
  const block = frontMatter(state);
  return block?.readable ? block.end : null;
}

/** The start of every slide, in the deck parser's numbering. */
export function slideStarts(state: EditorState): number[] {
  const doc = state.doc;
  const lines = markLines(state);
  const body = frontMatterEnd(state) ?? 0;
  const starts: number[] = [];
  let segment = body;
  for (const l of lines) {
    if (!(l.kind & EXACT_DASHES) || l.from < body) continue;
    if (hasText(doc, segment, l.from)) starts.push(segment);
    segment = Math.min(l.from + 4, doc.length);
  }
  if (hasText(doc, segment, doc.length)) starts.push(segment);
  return starts;
}

/** The start of the body: where slide 0 begins when the deck has no slide at all. */
export function bodyStart(state: EditorState): number {
  return frontMatterEnd(state) ?? 0;
}

/**
 * The index of the slide that holds `pos`, counted over the text before it:
 * a front matter block closed before `pos` is left out, the rest is cut at
 * lines that are exactly `---`, and the pieces before the last that hold
 * text are counted.
 */
export function currentSlideIndex(state: EditorState, pos: number = state.selection.main.head): number {
  const doc = state.doc;
  const lines = markLines(state);
  const fm = frontMatterEnd(state);
  const start = fm !== null && pos >= fm ? fm : 0;
  let count = 0;
  let piece = start;
  // Whether the piece read so far holds text: its gaps and its other
  // structural lines (a fence or a `---` with spaces is text).
  let pieceHasText = false;
  for (const l of lines) {
    if (l.from + 3 > pos) break;
    if (l.from < start) continue;
    pieceHasText ||= l.textBefore;
    if (!(l.kind & EXACT_DASHES)) {
      pieceHasText = true;
      continue;
    }
    if (pieceHasText) count++;
    pieceHasText = false;
    piece = l.from + 3;
  }
  // The text before the cursor may end in `---` on a longer line: that
  // cut-off line is exactly `---` too.
  const line = doc.lineAt(pos);
  if (pos - line.from === 3 && line.length > 3 && line.from >= start && line.text.startsWith("---")) {
    if (hasText(doc, piece, line.from)) count++;
  }
  return count;
}

/**
 * Lines that get the divider mark: `---` outside code that is neither front
 * matter marker. With `upTo`, only those that start by then: whether a line
 * is in code is known only from the lines before it, but none after it.
 */
export function dividerLines(state: EditorState, upTo = Infinity): MarkLine[] {
  const out: MarkLine[] = [];
  let inCode = false;
  // A block the deck cannot read is slide text: its marker lines divide.
  const unreadable = frontMatter(state)?.readable === false;
  let frontMatterOpen = false;
  for (const l of markLines(state)) {
    if (l.from > upTo) break;
    if (l.kind & FENCE) {
      inCode = !inCode;
      continue;
    }
    if (inCode || !(l.kind & EXACT_DASHES)) continue;
    if (l.from === 0 && !unreadable) frontMatterOpen = true;
    else if (frontMatterOpen) frontMatterOpen = false;
    else out.push(l);
  }
  return out;
}

/**
 * The span the focus mode keeps bright, both ends inclusive, or null when
 * everything stays bright (the cursor in the front matter or on a divider).
 * Here `---` lines count once trimmed, and fences are not looked at; a
 * front matter block the deck cannot read is a slide like the others.
 */
export function focusSegment(state: EditorState, pos: number = state.selection.main.head): { from: number; to: number } | null {
  const doc = state.doc;
  const dashes = markLines(state).filter((l) => l.kind & TRIMMED_DASHES);
  let k = 0;
  let start = 0;
  if (dashes.length > 0 && dashes[0].from === 0 && frontMatter(state)?.readable !== false) {
    const closer = dashes[1];
    if (!closer) return null;
    start = closer.from + closer.length + 1;
    k = 2;
  }
  for (; k <= dashes.length; k++) {
    const divider = dashes[k];
    const end = divider ? divider.from - 1 : doc.length;
    if (start <= pos && pos <= end) return { from: start, to: end };
    if (!divider) break;
    start = divider.from + divider.length + 1;
  }
  return null;
}

/** Puts the cursor at `pos` and scrolls its line to the top of the view. */
function moveTo(target: CommandTarget, pos: number, margin?: number): void {
  target.dispatch(
    target.state.update({
      selection: EditorSelection.cursor(pos),
      effects: EditorView.scrollIntoView(pos, { y: "start", yMargin: margin }),
    }),
  );
}

export type SlideMove = "previous" | "next" | "first" | "last";

/** A slide move; false when there is no such slide, so the key's usual action runs. */
export function slideMoveCommand(move: SlideMove): (target: CommandTarget) => boolean {
  return (target) => {
    const starts = slideStarts(target.state);
    const head = target.state.selection.main.head;
    let current = 0;
    for (let k = 0; k < starts.length && starts[k] <= head; k++) current = k;
    const index =
      move === "previous" ? current - 1 : move === "next" ? current + 1 : move === "first" ? 0 : starts.length - 1;
    if (index < 0 || index >= starts.length) return false;
    moveTo(target, starts[index]);
    return true;
  };
}

/** Goes to slide `index`, or to slide 0 (the body's start when there is none) for an index with no slide. */
export function scrollToSlide(target: CommandTarget, index: number): void {
  const starts = slideStarts(target.state);
  const pos = starts[index] ?? starts[0] ?? bodyStart(target.state);
  moveTo(target, pos, 4);
  target.focus?.();
}
