// The PowerPoint import as the program runs it: the file read in pieces by
// the native side's worker pool, unpacked and parsed in a Worker, pictures
// stored by the native side's worker pool. The page's main thread only
// passes pieces along, so typing stays live through a deck of hundreds of
// megabytes, and the import can be cancelled at any point.
import { invoke } from "../shell";
import {
  base64ToBytes,
  declaredRefusal,
  fileTooLarge,
  IMPORT_CANCELLED,
  pptxLimits,
  tooLargeBecause,
  type DeclaredEntry,
  type EntryLocation,
  type PptxDeck,
  type PptxLimits,
  type PptxProgress,
} from "./pptx";

/** Messages from the page to the Worker. */
export type ToPptxWorker =
  | { kind: "begin"; path: string; size: number; limits: PptxLimits }
  | { kind: "chunk"; offset: number; data: string }
  | { kind: "end" }
  | { kind: "stored"; id: number; name?: string; error?: string };

/** Messages from the Worker to the page. */
export type FromPptxWorker =
  | { kind: "progress"; progress: PptxProgress }
  | { kind: "store"; id: number; filename: string; data: string }
  | { kind: "storeEntry"; id: number; filename: string; entry: EntryLocation }
  | { kind: "done"; deck: PptxDeck }
  | { kind: "failed"; message: string };

export type PptxJobProgress = { stage: "reading"; bytesRead: number; bytes: number } | ({ stage: "parsing" } & PptxProgress);

export interface PptxJobOptions {
  limits?: PptxLimits;
  signal?: AbortSignal;
  onProgress?: (p: PptxJobProgress) => void;
}

// Pieces small enough that no one answer or message holds the page's main
// thread for long (a 2 MB piece, 2.7 MB of base64, held it for 50-80 ms
// on a busy machine as it arrived), large enough that a big deck takes few
// round trips.
const CHUNK_BYTES = 512 * 1024;

interface ChunkAnswer {
  size: number;
  data: string;
}

const readChunk = (path: string, offset: number, length: number) =>
  invoke<ChunkAnswer>("read_file_chunk_b64", { path, offset, length });

/** Where an archive's central directory is, read from the end of the file; null when it cannot be told (ZIP64, no archive). */
export function centralDirectory(tail: Uint8Array, fileSize: number): { offset: number; size: number; entries: number } | null {
  const view = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
  for (let i = tail.length - 22; i >= 0; i--) {
    if (view.getUint32(i, true) !== 0x06054b50) continue;
    const entries = view.getUint16(i + 10, true);
    const size = view.getUint32(i + 12, true);
    const offset = view.getUint32(i + 16, true);
    if (entries === 0xffff || size === 0xffffffff || offset === 0xffffffff) return null;
    if (offset + size > fileSize) return null;
    return { offset, size, entries };
  }
  return null;
}

/**
 * Why the sizes an archive's central directory declares refuse it whole, or
 * null; answered before the rest of the file is read, so a package that can
 * only be refused is refused at once.
 */
export function declaredPastLimits(directory: Uint8Array, limits: Required<PptxLimits>): string | null {
  const view = new DataView(directory.buffer, directory.byteOffset, directory.byteLength);
  const decoder = new TextDecoder();
  const entries: DeclaredEntry[] = [];
  let at = 0;
  while (at + 46 <= directory.length && view.getUint32(at, true) === 0x02014b50) {
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true);
    entries.push({ name: decoder.decode(directory.subarray(at + 46, at + 46 + nameLength)), size });
    at += 46 + nameLength + extra + comment;
  }
  return declaredRefusal(entries, limits);
}

const bytesOfBase64 = (b64: string) => Math.floor((b64.length * 3) / 4) - (b64.endsWith("==") ? 2 : b64.endsWith("=") ? 1 : 0);

/** Reads and parses `pptxPath` off the main thread; pictures go to the `assets` folder of `destDir`. */
export function parsePptxInWorker(pptxPath: string, destDir: string, options: PptxJobOptions = {}): Promise<PptxDeck> {
  const limits = { ...pptxLimits, ...(options.limits ?? {}) };
  const { signal, onProgress } = options;
  return new Promise<PptxDeck>((resolve, reject) => {
    if (signal?.aborted) {
      reject(new Error(IMPORT_CANCELLED));
      return;
    }
    const worker = new Worker(new URL("./pptxWorker.ts", import.meta.url), { type: "module" });
    let settled = false;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      signal?.removeEventListener("abort", onAbort);
      outcome();
    };
    const fail = (e: unknown) => finish(() => reject(e instanceof Error ? e : new Error(String(e))));
    const onAbort = () => fail(new Error(IMPORT_CANCELLED));
    signal?.addEventListener("abort", onAbort);
    const post = (message: ToPptxWorker) => {
      if (!settled) worker.postMessage(message);
    };

    worker.onmessage = (e: MessageEvent<FromPptxWorker>) => {
      const msg = e.data;
      if (msg.kind === "progress") onProgress?.({ stage: "parsing", ...msg.progress });
      else if (msg.kind === "done") finish(() => resolve(msg.deck));
      else if (msg.kind === "failed") fail(new Error(msg.message));
      else if (msg.kind === "store" || msg.kind === "storeEntry") {
        const stored =
          msg.kind === "store"
            ? invoke<string>("write_asset_bytes", { data: msg.data, filename: msg.filename, destDir })
            : invoke<string>("store_imported_entry", { path: pptxPath, ...msg.entry, filename: msg.filename, destDir });
        stored.then(
          (name) => post({ kind: "stored", id: msg.id, name }),
          (error: unknown) => post({ kind: "stored", id: msg.id, error: error instanceof Error ? error.message : String(error) }),
        );
      }
    };
    worker.onerror = (e) => {
      e.preventDefault();
      fail(new Error(e.message || "The import stopped unexpectedly"));
    };

    void (async () => {
      try {
        const first = await readChunk(pptxPath, 0, CHUNK_BYTES);
        let size = first.size;
        if (size > limits.fileBytes) throw new Error(fileTooLarge(limits));
        const head = base64ToBytes(first.data.slice(0, 16));
        const isZip = head[0] === 0x50 && head[1] === 0x4b;
        const isOle = head[0] === 0xd0 && head[1] === 0xcf;
        if (!isZip && !isOle) {
          // No package at all: the first piece is enough for the Worker to say so.
          size = bytesOfBase64(first.data);
        } else if (isZip && size > CHUNK_BYTES) {
          const tailLength = Math.min(size, 64 * 1024 + 22);
          const tail = base64ToBytes((await readChunk(pptxPath, size - tailLength, tailLength)).data);
          const dir = centralDirectory(tail, size);
          if (dir) {
            if (dir.entries > limits.entries)
              throw new Error(tooLargeBecause(`it holds ${dir.entries} entries, more than ${limits.entries}`));
            const parts: Uint8Array[] = [];
            for (let at = dir.offset; at < dir.offset + dir.size; at += CHUNK_BYTES) {
              parts.push(base64ToBytes((await readChunk(pptxPath, at, Math.min(CHUNK_BYTES, dir.offset + dir.size - at))).data));
            }
            const directory = new Uint8Array(dir.size);
            let put = 0;
            for (const p of parts) {
              directory.set(p.subarray(0, dir.size - put), put);
              put += p.length;
            }
            const refusal = declaredPastLimits(directory, limits);
            if (refusal) throw new Error(refusal);
          }
        }
        if (signal?.aborted) return;
        post({ kind: "begin", path: pptxPath, size, limits });
        const wanted = (at: number) => Math.min(CHUNK_BYTES, size - at);
        let offset = 0;
        let answer = first;
        while (!settled) {
          const got = Math.min(bytesOfBase64(answer.data), size - offset);
          const next = offset + got;
          // The next piece is asked for before this one is passed on, so
          // the native side reads while the page hands over. Only a file
          // that shrinks while it is read answers short, and that is not
          // the file that was chosen.
          const ahead = next < size && got === wanted(offset) ? readChunk(pptxPath, next, wanted(next)) : null;
          post({ kind: "chunk", offset, data: answer.data });
          offset = next;
          onProgress?.({ stage: "reading", bytesRead: offset, bytes: size });
          if (offset >= size) break;
          if (!ahead) throw new Error("Failed to read file: the file changed while it was read");
          if (settled) {
            ahead.catch(() => undefined);
            return;
          }
          answer = await ahead;
        }
        post({ kind: "end" });
      } catch (e) {
        fail(e);
      }
    })();
  });
}
