// Limits on what one slide's text may ask of the Markdown stage. Nesting
// thousands of quotes or lists deep, or a line of many megabytes, costs the
// parser (and the views that draw its tree) time and memory far beyond any
// real slide; such a slide is drawn as plain text instead.

/** Block quotes and list items, counted together, one inside the other. */
export const maxNestingDepth = 100;
/** Characters in one line. */
export const maxLineLength = 100_000;
/**
 * One run of `*`, `_` or `~`: each may open or close emphasis, and matching
 * long runs costs the parser time that grows far faster than the run.
 */
export const maxDelimiterRun = 64;
/** `[` in one slide: each may open a link, and unclosed ones pile up. */
export const maxBrackets = 2000;
/** Milliseconds the Markdown stage may take over one slide. */
export const slideParseBudgetMs = 500;
/**
 * Shorter slides are never judged by the clock: one that slow was held up
 * by a busy machine (or the parser's first start), not by its text.
 */
export const minTimedSlideLength = 10_000;

/** How much of a plain-text slide is drawn: no slide shows more. */
const shownLineLength = 2000;
const shownTextLength = 20_000;

/** Why a slide is drawn as plain text. */
export type PlainTextReason = "nesting" | "line-length" | "time";

const SPACE = 0x20, TAB = 0x09, GT = 0x3e, DASH = 0x2d, STAR = 0x2a, PLUS = 0x2b, DOT = 0x2e, PAREN = 0x29;
const UNDERSCORE = 0x5f, TILDE = 0x7e, BRACKET = 0x5b;

const isGap = (c: number) => c === SPACE || c === TAB || Number.isNaN(c);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

/**
 * The containers a line opens at its start: `>` markers, list markers and
 * the indentation that nests list items, two columns a level.
 */
function lineDepth(text: string, start: number, end: number): number {
  let depth = 0;
  let columns = 0;
  let i = start;
  while (i < end && depth <= maxNestingDepth) {
    const c = text.charCodeAt(i);
    if (c === SPACE || c === TAB) {
      // Only the indentation in front of the first marker nests a list.
      if (depth === 0) columns += c === TAB ? 4 : 1;
      i++;
    } else if (c === GT) {
      depth++;
      i++;
    } else if ((c === DASH || c === STAR || c === PLUS) && isGap(text.charCodeAt(i + 1))) {
      depth++;
      i++;
    } else if (isDigit(c)) {
      let j = i;
      while (j < end && j - i < 9 && isDigit(text.charCodeAt(j))) j++;
      const mark = text.charCodeAt(j);
      if ((mark !== DOT && mark !== PAREN) || !isGap(text.charCodeAt(j + 1))) break;
      depth++;
      i = j + 1;
    } else {
      break;
    }
  }
  // Indentation nests only where containers follow it, not in code.
  return depth === 0 ? 0 : depth + Math.floor(columns / 2);
}

/**
 * Why `text` must not reach the Markdown stage, or null when it may. One
 * pass that reads only each line's start, however long the line.
 */
export function guardSlideText(text: string): PlainTextReason | null {
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    if (end - start > maxLineLength) return "line-length";
    if (lineDepth(text, start, end) > maxNestingDepth) return "nesting";
    start = end + 1;
  }
  // Every line is within its length here, so this pass is bounded as well.
  let brackets = 0;
  let run = 0;
  let runOf = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === STAR || c === UNDERSCORE || c === TILDE) {
      run = c === runOf ? run + 1 : 1;
      runOf = c;
      if (run > maxDelimiterRun) return "nesting";
    } else {
      runOf = 0;
      if (c === BRACKET && ++brackets > maxBrackets) return "nesting";
    }
  }
  return null;
}

/** The part of a plain-text slide that is drawn: long lines and long texts end in "…". */
export function shownPlainText(text: string): string {
  let out = "";
  let start = 0;
  while (start <= text.length && out.length < shownTextLength) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    const line = end - start > shownLineLength ? `${text.slice(start, start + shownLineLength)}…` : text.slice(start, end);
    out += (start > 0 ? "\n" : "") + line;
    start = end + 1;
  }
  if (out.length > shownTextLength) return `${out.slice(0, shownTextLength)}…`;
  if (start <= text.length) return `${out}\n…`;
  return out;
}

/**
 * Texts whose parse ran over the budget. Typing into such a slide makes a new
 * text every key, so a text that starts like one of them and is at least
 * half its length is not parsed again: it would be as slow.
 */
export class SlowTexts {
  private seen: { head: string; length: number }[] = [];

  static readonly headLength = 64;

  remember(text: string): void {
    this.seen.push({ head: text.slice(0, SlowTexts.headLength), length: text.length });
    if (this.seen.length > 32) this.seen.shift();
  }

  likelySlow(text: string): boolean {
    const head = text.slice(0, SlowTexts.headLength);
    return this.seen.some((s) => s.head === head && text.length * 2 >= s.length);
  }
}
