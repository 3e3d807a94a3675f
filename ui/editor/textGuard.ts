// Limits on how far the editor's Markdown parser follows the text. The
// parser works through a line's nested containers and its inline content in
// one step it cannot interrupt, and each change reparses the block it
// touches: ten thousand quotes or list items on one line, or a line of many
// megabytes, then cost seconds on every key. Past these limits the text is
// shown without highlighting; no slide a person writes comes near them.
import { Language, LanguageSupport, ParseContext } from "@codemirror/language";
import { Compartment, StateField, type EditorState, type Extension, type Text, type Transaction } from "@codemirror/state";
import { highlightSpecialChars, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { Parser, TreeFragment, type Input, type PartialParse } from "@lezer/common";
import type { BlockContext, Line, MarkdownConfig } from "@lezer/markdown";
import { SlideSplittingParser } from "./slidePieces";

/** Block quotes and list items, counted together, one inside the other. */
export const maxHighlightedNesting = 100;
/** Characters in one line. */
export const maxHighlightedLineLength = 100_000;
/**
 * Characters in one paragraph: longer ones go on as a new paragraph. A key
 * reparses the whole paragraph it is in: a slide of a thousand lines of
 * prose took the parser 20 ms a key when this was twenty times as much.
 */
export const maxHighlightedParagraph = 10_000;
/**
 * Spaces and tabs in one run. The parser's reading of a paragraph grows
 * with the square of such a run: a front matter nested 2,000 levels deep
 * cost it fifteen seconds, on every key. A line holding a longer run is
 * skipped as an over-long one is.
 */
export const maxHighlightedSpaceRun = 200;
const spaceRun = new RegExp(`[ \t]{${maxHighlightedSpaceRun + 1}}`);

/** Whether the parser skips a line of this text. */
function skipsLine(text: string): boolean {
  return text.length > maxHighlightedLineLength || (text.length > maxHighlightedSpaceRun && spaceRun.test(text));
}

function nestingDepth(cx: BlockContext): number {
  // The stack holds the document and each list besides its items, so a
  // shallow stack cannot be too deep; only a deep one is counted.
  if (cx.depth <= maxHighlightedNesting) return cx.depth - 1;
  let depth = 0;
  for (let d = 0; d < cx.depth; d++) {
    const name = cx.parentType(d).name;
    if (name === "Blockquote" || name === "ListItem") depth++;
  }
  return depth;
}

const isGap = (c: number) => c === 32 || c === 9 || Number.isNaN(c);

/** Whether the line goes on with a quote or list marker (digits might start a numbered item). */
function mayOpenContainer(line: Line): boolean {
  const c = line.next;
  if (c === 62 /* > */ || (c >= 48 && c <= 57)) return true;
  return (c === 45 /* - */ || c === 42 /* * */ || c === 43) /* + */ && isGap(line.text.charCodeAt(line.pos + 1));
}

/** A container past the nesting limit, with the rest of its line, is one plain paragraph. */
export const markdownParseGuard: MarkdownConfig = {
  parseBlock: [
    {
      name: "GuardedText",
      before: "LinkReference",
      parse(cx, line) {
        if (!mayOpenContainer(line) || nestingDepth(cx) < maxHighlightedNesting) return false;
        const from = cx.lineStart + line.pos;
        const to = cx.lineStart + line.text.length;
        cx.addElement(cx.elt("Paragraph", from, to));
        cx.nextLine();
        return true;
      },
      endLeaf: (_cx, _line, leaf) => leaf.content.length > maxHighlightedParagraph,
    },
  ],
};

export interface Span {
  readonly from: number;
  readonly to: number;
}

function scanLongLines(doc: Text, from: number, to: number, out: Span[]): void {
  let line = doc.lineAt(from);
  for (;;) {
    if (line.length > maxHighlightedSpaceRun && skipsLine(line.text)) out.push({ from: line.from, to: line.to });
    if (line.to >= to || line.number >= doc.lines) return;
    line = doc.line(line.number + 1);
  }
}

function allLongLines(doc: Text): Span[] {
  const out: Span[] = [];
  let pos = 0;
  // Short lines are not searched at all.
  for (const it = doc.iterLines(); !it.next().done; ) {
    const length = it.value.length;
    if (length > maxHighlightedSpaceRun && skipsLine(it.value)) out.push({ from: pos, to: pos + length });
    pos += length + 1;
  }
  return out;
}

/** `allLongLines` of the text `text` makes (line ends `\n` alone), found by the engine's own search. */
export function longLinesOfText(text: string): Span[] {
  const out: Span[] = [];
  // From a line's start, the last line break within the longest line's
  // reach says that every line up to it is short: the search leaps over
  // them together rather than a line at a time (a million lines took tens
  // of milliseconds).
  for (let from = 0; from + maxHighlightedLineLength < text.length; ) {
    const last = text.lastIndexOf("\n", from + maxHighlightedLineLength);
    if (last >= from) {
      from = last + 1;
      continue;
    }
    const end = text.indexOf("\n", from + maxHighlightedLineLength);
    const to = end < 0 ? text.length : end;
    out.push({ from, to });
    from = to + 1;
  }
  const long = out.length;
  const runs = new RegExp(spaceRun.source, "g");
  for (let run = runs.exec(text); run !== null; run = runs.exec(text)) {
    const from = text.lastIndexOf("\n", run.index) + 1;
    const end = text.indexOf("\n", run.index);
    const to = end < 0 ? text.length : end;
    out.push({ from, to });
    runs.lastIndex = to + 1;
  }
  if (long === 0 || long === out.length) return out;
  const all = out.sort((a, b) => a.from - b.from);
  return all.filter((l, k) => k === 0 || all[k - 1].from !== l.from);
}

function patchLongLines(lines: readonly Span[], tr: Transaction): readonly Span[] {
  const changed: Span[] = [];
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => changed.push({ from: fromB, to: toB }));
  const kept: Span[] = [];
  // The changed text, and every line a change came next to: typing at the
  // start of the following line touches a long line without changing it,
  // and it must still be found as long afterwards.
  const rescan = [...changed];
  for (const l of lines) {
    const from = tr.changes.mapPos(l.from, 1);
    const to = tr.changes.mapPos(l.to, -1);
    if (changed.some((c) => c.from <= to + 1 && c.to >= from - 1)) {
      rescan.push({ from: tr.changes.mapPos(l.from, -1), to: tr.changes.mapPos(l.to, 1) });
      continue;
    }
    kept.push(from === l.from && to === l.to ? l : { from, to });
  }
  const fresh: Span[] = [];
  for (const c of rescan) scanLongLines(tr.state.doc, c.from, c.to, fresh);
  if (fresh.length === 0 && kept.length === lines.length) return lines;
  const all = kept.concat(fresh).sort((a, b) => a.from - b.from);
  return all.filter((l, k) => k === 0 || all[k - 1].from !== l.from);
}

/** The lines longer than the parser reads, kept up to date change by change. */
export const longLinesField = StateField.define<readonly Span[]>({
  create: (state) => allLongLines(state.doc),
  update: (lines, tr) => (tr.docChanged ? patchLongLines(lines, tr) : lines),
});

/** The parts of `ranges` outside the given lines. */
export function rangesOutside(ranges: readonly Span[], lines: readonly Span[]): Span[] {
  const out: Span[] = [];
  for (const r of ranges) {
    let from = r.from;
    for (const l of lines) {
      if (l.to <= from || l.from >= r.to) continue;
      if (l.from > from) out.push({ from, to: l.from });
      from = Math.max(from, l.to);
    }
    if (from < r.to) out.push({ from, to: r.to });
  }
  return out;
}

/**
 * Hands the parser the text without its over-long lines: each reads as an
 * empty line, so the text around it keeps its structure and the parser
 * never copies or scans the line. Trees kept from the last parse are cut
 * at those lines too, or reusing them would search back through the line.
 */
class LongLineSkippingParser extends Parser {
  constructor(private readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const state: EditorState | undefined = ParseContext.get()?.state;
    const lines = state?.field(longLinesField, false);
    if (!lines || lines.length === 0) return this.inner.createParse(input, fragments, ranges);
    let kept = fragments;
    for (const l of lines) kept = TreeFragment.applyChanges(kept, [{ fromA: l.from, toA: l.to, fromB: l.from, toB: l.to }]);
    const outside = rangesOutside(ranges, lines);
    // The tree starts where the text does, also when a long line comes first.
    if (outside.length === 0 || outside[0].from > ranges[0].from) outside.unshift({ from: ranges[0].from, to: ranges[0].from });
    return this.inner.createParse(input, kept, outside);
  }
}

/** The Markdown language of `support`, guarded against huge and deeply nested text. */
export function guardedMarkdown(support: LanguageSupport): LanguageSupport {
  const lang = support.language;
  const guarded = new Language(lang.data, new SlideSplittingParser(new LongLineSkippingParser(lang.parser)), [], lang.name);
  return new LanguageSupport(guarded, [longLinesField, support.support]);
}

// Marking special characters reads every visible line whole; on a line of
// megabytes the engine first copies all of it, on every key. While the
// document holds such a line the marks are left out.
const specialChars = new Compartment();
const specialCharsFor = (long: boolean): Extension => (long ? [] : highlightSpecialChars());

const specialCharsSwitch = ViewPlugin.fromClass(
  class {
    private pending = false;
    private alive = true;
    update(u: ViewUpdate) {
      if (!u.docChanged || this.pending) return;
      this.pending = true;
      // A view cannot be reconfigured while it updates: the switch follows at once after.
      queueMicrotask(() => {
        this.pending = false;
        if (!this.alive) return;
        const state = u.view.state;
        const long = state.field(longLinesField).length > 0;
        const shown = !isEmpty(specialChars.get(state));
        if (long === shown) u.view.dispatch({ effects: specialChars.reconfigure(specialCharsFor(long)) });
      });
    }
    destroy() {
      this.alive = false;
    }
  },
);

function isEmpty(e: Extension | undefined): boolean {
  return Array.isArray(e) && e.length === 0;
}

/**
 * Special characters marked, except while the document holds a line longer
 * than the parser reads; `longLines` are the document's to start with.
 */
export function guardedSpecialChars(longLines: readonly Span[]): Extension {
  return [longLinesField.init(() => longLines), specialChars.of(specialCharsFor(longLines.length > 0)), specialCharsSwitch];
}
