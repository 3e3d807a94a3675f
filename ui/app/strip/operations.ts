// The slide operations of the strip, as pure functions over the document
// text. Slides are found the way the deck model counts them: the body cut at
// every line that is exactly `---`, blank pieces not counted, so the position
// the strip shows is the position an operation acts on.
import { formatBackgroundLine, parseBackgroundLine, splitFrontMatter, type BackgroundImage } from "../../deck";

/** The document text cut into its front matter block and the body's segments. */
export interface DeckText {
  /**
   * The raw front matter block with its closing line end, readable or not;
   * empty when there is none. Every operation writes it back as it was.
   */
  front: string;
  /**
   * How many slides the deck model reads out of the block: none when its
   * YAML can be read, else the lines between its two `---` lines, which the
   * deck model shows as slide text.
   */
  frontSlides: number;
  /** The body cut at the separator lines; joined by `---` they give the body back. */
  segments: string[];
}

/** The outcome of an operation: the new text and, where it names one, the new current slide. */
export interface SlideEdit {
  text: string;
  currentSlide?: number;
}

const RAW_BLOCK = /^\uFEFF?---\r?\n[\s\S]*?\r?\n---\r?\n/;
// A line of exactly three dashes; a CR before the line end is part of the
// line break, as the deck reader sees it after normalising line endings.
const SEPARATOR = /(?<=^|[\r\n])---(?=\r?\n|\r|$)/;
const HIDDEN_COMMENT = /<!--[ \t]*hidden[ \t]*-->/;
const HIDDEN_LINE = "<!-- hidden -->";

const isSlide = (segment: string) => segment.trim() !== "";

export function splitDeckText(text: string): DeckText {
  const m = RAW_BLOCK.exec(text);
  if (!m) return { front: "", frontSlides: 0, segments: text.split(SEPARATOR) };
  const front = m[0];
  // A block the deck reader cannot read is slide text to it, and its lines
  // count as slides; to the operations it stays the block it was written as,
  // so that mending its YAML makes it front matter again.
  const normalized = text.replace(/\r\n?/g, "\n").replace(/^\uFEFF/, "");
  const readable = splitFrontMatter(text).body.length !== normalized.length;
  const frontSlides = readable ? 0 : front.split(SEPARATOR).filter(isSlide).length;
  return { front, frontSlides, segments: text.slice(front.length).split(SEPARATOR) };
}

/** The index in `segments` of the slide at `position`, or -1 when there is no such slide. */
export function segmentOfSlide(segments: readonly string[], position: number): number {
  if (!Number.isInteger(position) || position < 0) return -1;
  let seen = 0;
  for (let i = 0; i < segments.length; i++) {
    if (!isSlide(segments[i])) continue;
    if (seen === position) return i;
    seen += 1;
  }
  return -1;
}

export function countSlides(text: string): number {
  const deck = splitDeckText(text);
  return deck.frontSlides + deck.segments.filter(isSlide).length;
}

/** The line end a rebuilt text uses: the one the text is written with. */
function lineEndOf(deck: DeckText): string {
  const first = deck.front !== "" ? deck.front : deck.segments.find((s) => /[\r\n]/.test(s)) ?? "";
  return first.includes("\r\n") ? "\r\n" : "\n";
}

/** Every slide trimmed, one blank line on each side of every separator, one final line end. */
export function joinNormalised(front: string, slides: readonly string[], eol = "\n"): string {
  const kept = slides.map((s) => s.trim()).filter((s) => s !== "");
  return `${front}${kept.join(`${eol}${eol}---${eol}${eol}`)}${eol}`;
}

export function joinInPlace(deck: Pick<DeckText, "front" | "segments">): string {
  return deck.front + deck.segments.join("---");
}

/**
 * The body's slides, to be put together again, with the deck's way back to
 * text; null when `positions` are not all slides of the body. The slides
 * read out of an unreadable block are not moved, copied or written into.
 */
function bodySlides(text: string, positions: readonly number[]) {
  const deck = splitDeckText(text);
  const slides = deck.segments.filter(isSlide);
  const indexes = positions.map((p) => p - deck.frontSlides);
  if (!indexes.every((i) => inRange(i, slides.length))) return null;
  return { slides, indexes, join: (kept: readonly string[]) => joinNormalised(deck.front, kept, lineEndOf(deck)) };
}

export function moveSlide(text: string, from: number, to: number): SlideEdit | null {
  const body = from === to ? null : bodySlides(text, [from, to]);
  if (!body) return null;
  const { slides, indexes } = body;
  const [moved] = slides.splice(indexes[0], 1);
  slides.splice(indexes[1], 0, moved);
  return { text: body.join(slides), currentSlide: to };
}

export function duplicateSlide(text: string, position: number): SlideEdit | null {
  const body = bodySlides(text, [position]);
  if (!body) return null;
  const { slides, indexes } = body;
  slides.splice(indexes[0] + 1, 0, slides[indexes[0]]);
  return { text: body.join(slides), currentSlide: position + 1 };
}

export function deleteSlide(text: string, position: number): SlideEdit | null {
  const deck = splitDeckText(text);
  const slides = deck.segments.filter(isSlide);
  const count = deck.frontSlides + slides.length;
  if (count <= 1 || !inRange(position, count)) return null;
  const currentSlide = Math.max(0, Math.min(position, count - 2));
  // Deleting what the deck model shows of an unreadable block takes the
  // whole block, its two `---` lines too: none is left to open a new one.
  // A byte-order mark before it stays first in the file.
  if (position < deck.frontSlides) {
    const mark = deck.front.startsWith("\uFEFF") ? "\uFEFF" : "";
    return { text: joinNormalised(mark, slides, lineEndOf(deck)), currentSlide };
  }
  slides.splice(position - deck.frontSlides, 1);
  return { text: joinNormalised(deck.front, slides, lineEndOf(deck)), currentSlide };
}

export function toggleSlideHidden(text: string, position: number): SlideEdit | null {
  return editSegment(text, position, (segment) => {
    const m = HIDDEN_COMMENT.exec(segment);
    if (m) return withoutComment(segment, m.index, m.index + m[0].length);
    // The mark goes on a line of its own before the slide's first line of
    // text, so that line keeps its indentation and showing the slide again
    // gives the text back as it was.
    const lead = /^\s*/.exec(segment)?.[0] ?? "";
    // A byte-order mark stays first in the file.
    const at = Math.max(lead.lastIndexOf("\n"), lead.lastIndexOf("\r"), lead.startsWith("\uFEFF") ? 0 : -1) + 1;
    const eol = segment.includes("\r\n") ? "\r\n" : "\n";
    return `${segment.slice(0, at)}${HIDDEN_LINE}${eol}${segment.slice(at)}`;
  });
}

// A comment alone on its line goes with its line; one that shares its line
// with text goes with the blanks on one side, so the words around it stay
// apart and the line stays a line.
function withoutComment(segment: string, start: number, end: number): string {
  const isBlank = (c: string | undefined) => c === " " || c === "\t";
  const isBreak = (c: string | undefined) => c === "\n" || c === "\r";
  let before = start;
  while (isBlank(segment[before - 1])) before -= 1;
  let after = end;
  while (isBlank(segment[after])) after += 1;
  const atLineStart = before === 0 || isBreak(segment[before - 1]);
  const atLineEnd = after === segment.length || isBreak(segment[after]);
  if (atLineStart && atLineEnd) {
    if (segment.startsWith("\r\n", after)) after += 2;
    else if (isBreak(segment[after])) after += 1;
    return segment.slice(0, before) + segment.slice(after);
  }
  if (atLineStart || atLineEnd) return segment.slice(0, before) + segment.slice(after);
  return segment.slice(0, before) + segment.slice(end);
}

export function setSlideBackground(text: string, position: number, reference: string): SlideEdit | null {
  const edit = editSegment(text, position, (segment) => rewriteBackground(segment, reference));
  return edit && { ...edit, currentSlide: position };
}

export function clearSlideBackground(text: string, position: number): SlideEdit | null {
  const edit = editSegment(text, position, (segment) => rewriteBackground(segment, null));
  return edit && { ...edit, currentSlide: position };
}

/**
 * A segment with its background lines outside fenced code replaced by one
 * line with `reference` (keeping the first old line's options and indent),
 * or removed when `reference` is null.
 */
export function rewriteBackground(segment: string, reference: string | null): string {
  const lines = segment.split("\n");
  const out: string[] = [];
  let inFence = false;
  let replaced = false;
  for (const line of lines) {
    const trimmed = line.trim();
    if (trimmed.startsWith("```") || trimmed.startsWith("~~~")) {
      inFence = !inFence;
      out.push(line);
      continue;
    }
    const old = inFence ? undefined : parseBackgroundLine(trimmed);
    if (!old) {
      out.push(line);
      continue;
    }
    if (reference !== null && !replaced) {
      replaced = true;
      const indent = /^[ \t]*/.exec(line)?.[0] ?? "";
      const cr = line.endsWith("\r") ? "\r" : "";
      const bg: BackgroundImage = { src: reference, size: old.size };
      if (old.side) bg.side = old.side;
      out.push(indent + formatBackgroundLine(bg) + cr);
    }
  }
  if (reference === null || replaced) return out.join("\n");

  const first = out.findIndex((line) => line.trim() !== "");
  if (first < 0) return out.join("\n");
  const at = out[first].replace(/\r$/, "") === HIDDEN_LINE ? first + 1 : first;
  const cr = out[first].endsWith("\r") ? "\r" : "";
  const inserted = [formatBackgroundLine({ src: reference, size: "cover" }) + cr];
  const next = out[at];
  if (next !== undefined && next.trim() !== "") inserted.push(cr);
  out.splice(at, 0, ...inserted);
  return out.join("\n");
}

/**
 * A media reference as it may stand in a background line: a line break or a
 * parenthesis in a file name would end the line or the link early and turn
 * the rest of the name into slide text, so those are percent-encoded.
 */
export function backgroundReference(reference: string): string {
  return reference.replace(/[\r\n() ]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
}

function inRange(position: number, count: number): boolean {
  return Number.isInteger(position) && position >= 0 && position < count;
}

function editSegment(text: string, position: number, change: (segment: string) => string): SlideEdit | null {
  const deck = splitDeckText(text);
  const i = segmentOfSlide(deck.segments, position - deck.frontSlides);
  if (i < 0) return null;
  const segments = deck.segments.slice();
  segments[i] = change(segments[i]);
  return { text: joinInPlace({ front: deck.front, segments }) };
}
