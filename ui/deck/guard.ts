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

/**
 * Lines of content (list items, table rows, code lines, headings, paragraphs)
 * of one slide that are read as Markdown. At auto-fit's floor the tallest
 * region (a 4:3 slide's body) shows about fifty lines of its smallest text
 * (code, 32 px a line): whatever lies further down is cut at the region's
 * bottom, so it is not read at all. Auto-fit draws 100 lines of content and
 * gives a region cut so its floor at once; a fifth more are read, so that a
 * slide cut here is cut by auto-fit as well. Reading 20,000 list items or
 * table rows held the page for seconds, and the Markdown stage still takes
 * about half a millisecond a list item in the page.
 */
export const maxReadContentLines = 120;

/**
 * Characters of one slide that are read as Markdown. A paragraph counts as
 * one line of content however many lines it wraps to, so the line bound
 * alone let a slide of a few megabytes in long lines through, whose Markdown
 * stage and drawing each held the page for seconds. Auto-fit's floor shows
 * well under this much text on the largest slide.
 */
export const maxReadCharacters = 40_000;

/**
 * Characters of TeX in one displayed formula. The typesetter's time and the
 * markup it writes grow with the formula (a formula of 12,000 characters
 * took most of a second and gave a megabyte of markup), and one far longer
 * than any slide can show is known before it is typeset.
 */
export const maxFormulaLength = 4000;

/**
 * What reading a slide's text costs, in characters of plain Markdown,
 * judged from its length and shape before any of it is read: the Markdown
 * stage reads at most `maxReadCharacters`, and maths, typeset as the slide
 * is read or drawn, costs many times its length (a formula of 600
 * characters took tens of milliseconds).
 */
export function readingCost(text: string): number {
  const read = Math.min(text.length, maxReadCharacters + 1);
  return text.includes("$") ? read * mathsCostFactor : read;
}

const mathsCostFactor = 10;

/** How much of a plain-text slide is drawn: no slide shows more. */
const shownLineLength = 2000;
const shownTextLength = 20_000;

/** Why a slide is drawn as plain text. */
export type PlainTextReason = "nesting" | "line-length" | "time" | "maths";

const SPACE = 0x20, TAB = 0x09, GT = 0x3e, DASH = 0x2d, STAR = 0x2a, PLUS = 0x2b, DOT = 0x2e, PAREN = 0x29;
const UNDERSCORE = 0x5f, TILDE = 0x7e, BRACKET = 0x5b, BACKTICK = 0x60, PIPE = 0x7c, HASH = 0x23, COLON = 0x3a, LT = 0x3c;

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
  return longestFormula(text) > maxFormulaLength ? "maths" : null;
}

/**
 * The longest stretch of text between a `$$` and the next one, counting
 * only stretches that open with a `$$` (the opening ones of display
 * formulas, taken in pairs). Looks only at the places that hold `$$`.
 */
export function longestFormula(text: string): number {
  let longest = 0;
  for (let open = text.indexOf("$$"); open >= 0; ) {
    const close = text.indexOf("$$", open + 2);
    if (close < 0) break;
    longest = Math.max(longest, close - open - 2);
    open = text.indexOf("$$", close + 2);
  }
  return longest;
}

/** The length of the run of three or more backticks or tildes that opens a code fence at `i`, else 0. */
function fenceRun(text: string, i: number, end: number): number {
  const c = text.charCodeAt(i);
  if (c !== BACKTICK && c !== TILDE) return 0;
  let j = i;
  while (j < end && text.charCodeAt(j) === c) j++;
  return j - i >= 3 ? j - i : 0;
}

function isBlank(text: string, from: number, end: number): boolean {
  for (let i = from; i < end; i++) if (!isGap(text.charCodeAt(i))) return false;
  return true;
}

/** `#` to `######` followed by a space or the line's end. */
function isHeading(text: string, i: number, end: number): boolean {
  let j = i;
  while (j < end && j - i < 7 && text.charCodeAt(j) === HASH) j++;
  return j > i && j - i <= 6 && (j === end || isGap(text.charCodeAt(j)));
}

/** A table's delimiter row: pipes, colons, dashes and spaces only, with a pipe and a dash. */
function isDelimiterRow(text: string, i: number, end: number): boolean {
  let pipe = false;
  let dash = false;
  for (let j = i; j < end; j++) {
    const c = text.charCodeAt(j);
    if (c === PIPE) pipe = true;
    else if (c === DASH) dash = true;
    else if (c !== COLON && !isGap(c)) return false;
  }
  return pipe && dash;
}

/** `[label]:` at `i`, which starts a link reference definition. */
function isDefinition(text: string, i: number, end: number): boolean {
  let close = i + 1;
  while (close < end && text.charCodeAt(close) !== 0x5d) close++;
  return close > i + 1 && close + 1 < end && text.charCodeAt(close + 1) === COLON;
}

/** The list marker a line starts with at `i`, if any. */
function listMarker(text: string, i: number, end: number): "bullet" | "ordered" | null {
  const c = text.charCodeAt(i);
  if (c === DASH || c === STAR || c === PLUS) return i + 1 === end || isGap(text.charCodeAt(i + 1)) ? "bullet" : null;
  let j = i;
  while (j < end && j - i < 9 && isDigit(text.charCodeAt(j))) j++;
  if (j === i) return null;
  const mark = text.charCodeAt(j);
  return (mark === DOT || mark === PAREN) && (j + 1 === end || isGap(text.charCodeAt(j + 1))) ? "ordered" : null;
}

/**
 * Where a slide's Markdown stops being read: `end` is the offset of the
 * first line past `maxLines` lines of content, or where `maxChars`
 * characters have been read (at the start of the line that passes the
 * bound, unless that would read less than half of it), and `heading` the first
 * heading line at the margin after it, which still names the slide when
 * the part read has no heading of its own. Null when the whole text is
 * read. One pass over the starts of the lines; lines are counted only
 * where each certainly draws a line of its own (a paragraph's later lines
 * may join its first), so a slide is never cut short of what it shows.
 */
export function readBound(
  text: string,
  maxLines = maxReadContentLines,
  maxChars = maxReadCharacters,
): { end: number; heading: string | null } | null {
  let counted = 0;
  let end = -1;
  let fence: { char: number; length: number; counts: boolean } | null = null;
  let inParagraph = false;
  let inList = false;
  let inTable = false;
  let inHtml = false;
  for (let start = 0; start < text.length; ) {
    let stop = text.indexOf("\n", start);
    if (stop < 0) stop = text.length;
    const lineStart = start;
    start = stop + 1;
    // Past the quote markers and the indentation that nest the line.
    let i = lineStart;
    while (i < stop) {
      const c = text.charCodeAt(i);
      if (c !== SPACE && c !== TAB && c !== GT) break;
      i++;
    }
    let counts = false;
    const run = fenceRun(text, i, stop);
    if (fence) {
      if (run >= fence.length && text.charCodeAt(i) === fence.char && isBlank(text, i + run, stop)) fence = null;
      else counts = fence.counts;
    } else if (i === stop) {
      inParagraph = false;
      inTable = false;
      inHtml = false;
    } else if (run) {
      // A diagram's lines do not draw a line each.
      const info = text.slice(i + run, Math.min(stop, i + run + 40)).trim().toLowerCase();
      fence = { char: text.charCodeAt(i), length: run, counts: !info.startsWith("mermaid") };
      inParagraph = false;
      inTable = false;
    } else if (inHtml) {
      // Markup draws nothing of its own, up to the next blank line.
    } else if (isHeading(text, i, stop)) {
      if (end >= 0 && i === lineStart) return { end, heading: text.slice(lineStart, stop) };
      counts = true;
      inParagraph = false;
      inTable = false;
    } else if (inTable) {
      counts = true;
    } else if (!inParagraph && text.charCodeAt(i) === LT) {
      inHtml = true;
    } else if (inParagraph && isDelimiterRow(text, i, stop)) {
      inTable = true;
    } else {
      const marker = listMarker(text, i, stop);
      // Only a bullet or a list's next item starts a line of its own inside a paragraph.
      if (marker === "bullet" || (marker === "ordered" && (!inParagraph || inList))) {
        counts = true;
        inList = true;
      } else if (!inParagraph && text.charCodeAt(i) === BRACKET && isDefinition(text, i, stop)) {
        // A link's target, written apart: it draws nothing.
        continue;
      } else if (!inParagraph) {
        counts = true;
        if (i === lineStart) inList = false;
      }
      inParagraph = true;
    }
    if (counts && end < 0 && ++counted > maxLines) end = lineStart;
    if (end < 0 && stop > maxChars) {
      end = lineStart >= maxChars / 2 ? lineStart : maxChars;
      // Never between the halves of a character written as a surrogate pair.
      if (end === maxChars && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end--;
    }
  }
  return end < 0 ? null : { end, heading: null };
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
