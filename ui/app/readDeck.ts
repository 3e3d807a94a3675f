// Reading a deck file's text. A deck of tens of megabytes handed over in one
// message holds the page for hundreds of milliseconds as it arrives, so a
// large one comes in pieces read on the native worker pool and is decoded a
// piece a turn; what the page ends up with, and every refusal, is what
// `read_file` answers.
import { invoke } from "../shell";

/** Decks up to this many bytes come in one `read_file` answer. */
export const wholeReadBytes = 8 * 1024 * 1024;
/** The bytes one piece carries: each arrives and is decoded in a few milliseconds. */
export const pieceBytes = 4 * 1024 * 1024;
/** Pieces asked for beyond the one being decoded. */
const readAhead = 2;
/** What `read_file` answers for bytes that are not UTF-8. */
export const notUtf8 = "Failed to read file: stream did not contain valid UTF-8";

/** One answer of `read_text_chunk_b64`. */
export interface TextPiece {
  size: number;
  mtimeMs: number;
  data: string;
}

type Base64Constructor = { fromBase64?: (text: string) => Uint8Array };

export function bytesOfBase64(data: string): Uint8Array {
  const fromBase64 = (Uint8Array as unknown as Base64Constructor).fromBase64;
  if (fromBase64) return fromBase64(data);
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * Turns pieces of UTF-8 into text in order; a character cut between two
 * pieces is joined whole. Bytes that are not UTF-8 throw `notUtf8`, as the
 * whole read refuses them. A leading byte-order mark stays in the text.
 */
export function createPieceDecoder() {
  const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  const parts: string[] = [];
  const decode = (bytes?: Uint8Array) => {
    try {
      parts.push(bytes ? decoder.decode(bytes, { stream: true }) : decoder.decode());
    } catch {
      throw notUtf8;
    }
  };
  return {
    push(bytes: Uint8Array) {
      decode(bytes);
    },
    /** The text decoded so far: whole characters only. */
    sofar(): string {
      return parts.join("");
    },
    finish(): string {
      decode();
      return parts.join("");
    },
  };
}

const askPiece = (path: string, offset: number, length: number) =>
  invoke<TextPiece>("read_text_chunk_b64", { path, offset, length });

const isPiece = (answer: unknown): answer is TextPiece =>
  typeof answer === "object" &&
  answer !== null &&
  typeof (answer as TextPiece).size === "number" &&
  typeof (answer as TextPiece).mtimeMs === "number";

/** How a caller follows a read of many pieces. */
export interface DeckReadOptions {
  /**
   * Told the text of the first piece once it is decoded, while the rest is
   * still read: enough to show the deck's first slides, never a document.
   */
  onStart?: (start: string) => void;
  /** Asked before each piece: a read no longer wanted stops and rejects with `readDropped`. */
  dropped?: () => boolean;
}

/** What a read stopped by its `dropped` rejects with. */
export const readDropped = Symbol("read dropped");

// The text in pieces, or null when the file changed or failed between them
// (the whole read then answers for it).
async function readInPieces(path: string, stamp: TextPiece, options: DeckReadOptions): Promise<string | null> {
  const decoder = createPieceDecoder();
  const ask = (offset: number) => {
    const piece = askPiece(path, offset, pieceBytes);
    // Left unawaited when an earlier piece already ended the read.
    piece.catch(() => {});
    return piece;
  };
  // A few pieces are read ahead on the pool while the page decodes the one in hand.
  const pieceCount = Math.ceil(stamp.size / pieceBytes);
  const asked: Promise<TextPiece>[] = [];
  const askUpTo = (index: number) => {
    while (asked.length <= Math.min(index, pieceCount - 1)) asked.push(ask(asked.length * pieceBytes));
  };
  let offset = 0;
  for (let index = 0; offset < stamp.size; index++) {
    if (options.dropped?.()) throw readDropped;
    askUpTo(index + readAhead);
    if (index >= pieceCount) return null;
    let piece: TextPiece;
    try {
      piece = await asked[index];
    } catch {
      return null;
    }
    if (!isPiece(piece) || piece.size !== stamp.size || piece.mtimeMs !== stamp.mtimeMs) return null;
    const bytes = bytesOfBase64(piece.data);
    // Each piece but the last is whole, or the file changed under the read.
    if (bytes.length !== Math.min(pieceBytes, stamp.size - offset)) return null;
    offset += bytes.length;
    decoder.push(bytes);
    if (index === 0 && offset < stamp.size) options.onStart?.(decoder.sofar());
  }
  return decoder.finish();
}

/**
 * The whole text of the deck at `path`; rejects with `read_file`'s error
 * text, or `readDropped` once `options.dropped` says so.
 */
export async function readDeckText(path: string, options: DeckReadOptions = {}): Promise<string> {
  let stamp: unknown = null;
  try {
    stamp = await askPiece(path, 0, 0);
  } catch {
    // Refused: the whole read words the refusal.
  }
  if (isPiece(stamp) && stamp.size > wholeReadBytes) {
    const text = await readInPieces(path, stamp, options);
    if (text !== null) return text;
  }
  const text = await invoke<string>("read_file", { path });
  if (options.dropped?.()) throw readDropped;
  return text;
}
