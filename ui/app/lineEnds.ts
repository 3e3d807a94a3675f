// A deck keeps the line ends it was read with. Inside the page the text is
// held with line feeds alone, as the editor holds it, so that comparing the
// text with the one last written, and every rewrite of it, sees one form;
// the deck's own line ends come back only as the text is written to its file.
import { normalizeLineEndings } from "../deck";

/** The line end a deck is written with. */
export type LineEnd = "\n" | "\r\n" | "\r";

/** The line end of `text`: that of its first line; a line feed when it has one line only. */
export function lineEndOf(text: string): LineEnd {
  const at = text.search(/[\r\n]/);
  if (at < 0 || text[at] === "\n") return "\n";
  return text[at + 1] === "\n" ? "\r\n" : "\r";
}

/** `text` with every line end written as `eol`. */
export function withLineEnds(text: string, eol: LineEnd): string {
  const plain = normalizeLineEndings(text);
  return eol === "\n" ? plain : plain.replace(/\n/g, eol);
}

/** A deck's text as read: the text the page holds, and the line end to write it back with. */
export function readLineEnds(text: string): { text: string; lineEnd: LineEnd } {
  return { text: normalizeLineEndings(text), lineEnd: lineEndOf(text) };
}
