import { beforeEach, describe, expect, it, vi } from "vitest";

const disk = vi.hoisted(() => ({
  bytes: new Uint8Array(),
  mtimeMs: 1,
  calls: [] as string[],
  // Runs before each piece is answered: a file changed while it is read.
  beforePiece: null as null | ((offset: number) => void),
}));

vi.mock("../shell", () => ({
  invoke: async (name: string, args: { offset?: number; length?: number }) => {
    disk.calls.push(name);
    if (name === "read_file") {
      try {
        return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(disk.bytes);
      } catch {
        throw "Failed to read file: stream did not contain valid UTF-8";
      }
    }
    if (name !== "read_text_chunk_b64") throw `no command ${name}`;
    disk.beforePiece?.(args.offset!);
    const piece = disk.bytes.subarray(args.offset!, args.offset! + args.length!);
    let binary = "";
    for (const b of piece) binary += String.fromCharCode(b);
    return { size: disk.bytes.length, mtimeMs: disk.mtimeMs, data: btoa(binary) };
  },
}));

import { createPieceDecoder, notUtf8, pieceBytes, readDeckText, readDropped, wholeReadBytes } from "./readDeck";

const utf8 = (text: string) => new TextEncoder().encode(text);

// A large deck whose piece boundaries fall inside characters of two, three
// and four bytes.
function largeDeck(): string {
  const head = "# Ünïcödé\n";
  // é from the first piece's last byte, 😀 from two bytes before the second's end.
  const filler = "x".repeat(pieceBytes - 4 - utf8(head).length);
  const tail = "a".repeat(pieceBytes - 6);
  return `\uFEFF${head}${filler}é€${tail}😀 and more\n${"z".repeat(wholeReadBytes - 2 * pieceBytes + 10)}`;
}

beforeEach(() => {
  disk.bytes = new Uint8Array();
  disk.mtimeMs = 1;
  disk.calls = [];
  disk.beforePiece = null;
});

describe("the piece decoder", () => {
  const text = "\uFEFFa é € 😀 z\r\n";
  const bytes = utf8(text);

  it("gives the same text wherever the pieces cut a character", () => {
    for (let a = 0; a <= bytes.length; a++) {
      for (let b = a; b <= bytes.length; b++) {
        const decoder = createPieceDecoder();
        for (const piece of [bytes.subarray(0, a), bytes.subarray(a, b), bytes.subarray(b)]) decoder.push(piece);
        expect(decoder.finish()).toBe(text);
      }
    }
  });

  it.each([
    ["a byte that is never UTF-8", [0x61, 0xff]],
    ["a character cut short at the end", [0x61, 0xe2, 0x82]],
    ["a lone continuation byte", [0x80]],
    ["an overlong form", [0xc0, 0xaf]],
    ["a surrogate", [0xed, 0xa0, 0x80]],
  ])("refuses %s with the whole read's error", (_, invalid) => {
    const decoder = createPieceDecoder();
    expect(() => {
      decoder.push(new Uint8Array(invalid));
      decoder.finish();
    }).toThrow(notUtf8);
  });
});

describe("reading a deck", () => {
  it("reads a small deck whole", async () => {
    disk.bytes = utf8("# One\n");
    await expect(readDeckText("/d.md")).resolves.toBe("# One\n");
    expect(disk.calls).toEqual(["read_text_chunk_b64", "read_file"]);
  });

  it("reads a large deck in pieces to the same text", async () => {
    const text = largeDeck();
    disk.bytes = utf8(text);
    expect(disk.bytes.length).toBeGreaterThan(wholeReadBytes);
    const read = await readDeckText("/d.md");
    expect(read.length).toBe(text.length);
    expect(read === text).toBe(true);
    expect(disk.calls).not.toContain("read_file");
  });

  it("refuses a large deck that is not UTF-8 as the whole read does", async () => {
    const bytes = utf8(largeDeck());
    bytes[pieceBytes + 5] = 0xff;
    disk.bytes = bytes;
    await expect(readDeckText("/d.md")).rejects.toBe(notUtf8);
  });

  it("reads a deck changed between its pieces whole", async () => {
    disk.bytes = utf8(largeDeck());
    disk.beforePiece = (offset) => {
      if (offset > 0) disk.mtimeMs = 2;
    };
    const read = await readDeckText("/d.md");
    expect(read.length).toBe(largeDeck().length);
    expect(disk.calls.at(-1)).toBe("read_file");
  });

  it("tells the start of a large deck once, while the rest is still to come", async () => {
    const text = largeDeck();
    disk.bytes = utf8(text);
    const starts: string[] = [];
    const read = await readDeckText("/d.md", { onStart: (start) => starts.push(start) });
    expect(read).toBe(text);
    expect(starts).toHaveLength(1);
    // The first piece's whole characters: the é cut at its end is not in it.
    expect(text.startsWith(starts[0])).toBe(true);
    expect(starts[0].length).toBe(text.indexOf("é€"));
  });

  it("tells no start of a deck read whole", async () => {
    disk.bytes = utf8("# One\n");
    const onStart = vi.fn();
    await readDeckText("/d.md", { onStart });
    expect(onStart).not.toHaveBeenCalled();
  });

  it.each([
    ["a small deck", () => "# One\n"],
    ["a large deck", largeDeck],
  ])("stops reading %s no longer wanted, and says so", async (_, deck) => {
    disk.bytes = utf8(deck());
    // Dropped as soon as anything past the size was asked for.
    await expect(readDeckText("/d.md", { dropped: () => disk.calls.length > 1 })).rejects.toBe(readDropped);
    // The size, then the whole read or the pieces asked for ahead of the first one.
    expect(disk.calls.length).toBeLessThanOrEqual(4);
  });
});
