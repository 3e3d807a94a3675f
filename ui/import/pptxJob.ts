// The PowerPoint import as the program runs it: the file read in pieces by
// the native side's worker pool, unpacked and parsed in a Worker, pictures
// stored by the native side's worker pool. The page's main thread only
// passes pieces along, so typing stays live through a deck of hundreds of
// megabytes, and the import can be cancelled at any point.
import { invoke } from "../shell";
import { IMPORT_CANCELLED, PPTX_TOO_LARGE, pptxLimits, type PptxDeck, type PptxLimits, type PptxProgress } from "./pptx";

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
  | { kind: "done"; deck: PptxDeck }
  | { kind: "failed"; message: string };

export type PptxJobProgress = { stage: "reading"; bytesRead: number; bytes: number } | ({ stage: "parsing" } & PptxProgress);

export interface PptxJobOptions {
  limits?: PptxLimits;
  signal?: AbortSignal;
  onProgress?: (p: PptxJobProgress) => void;
}

// Pieces small enough that no one answer or message holds the page's main
// thread for long, large enough that a big deck takes few round trips.
const CHUNK_BYTES = 4 * 1024 * 1024;

interface ChunkAnswer {
  size: number;
  data: string;
}

const readChunk = (path: string, offset: number, length: number) =>
  invoke<ChunkAnswer>("read_file_chunk_b64", { path, offset, length });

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
      else if (msg.kind === "store") {
        invoke<string>("store_imported_picture", { data: msg.data, filename: msg.filename, destDir }).then(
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
        const size = first.size;
        if (size > limits.fileBytes) throw new Error(PPTX_TOO_LARGE);
        post({ kind: "begin", path: pptxPath, size, limits });
        let offset = 0;
        let answer: ChunkAnswer | null = first;
        while (answer && !settled) {
          const got = bytesOfBase64(answer.data);
          post({ kind: "chunk", offset, data: answer.data });
          offset += got;
          onProgress?.({ stage: "reading", bytesRead: offset, bytes: size });
          if (offset >= size) break;
          // A file that shrinks while it is read is not the file that was chosen.
          if (got === 0) throw new Error("Failed to read file: the file changed while it was read");
          answer = await readChunk(pptxPath, offset, Math.min(CHUNK_BYTES, size - offset));
        }
        post({ kind: "end" });
      } catch (e) {
        fail(e);
      }
    })();
  });
}
