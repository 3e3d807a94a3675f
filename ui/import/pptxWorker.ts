/// <reference lib="webworker" />
// The Worker side of the PowerPoint import: the file's pieces assembled,
// the package unpacked and its parts parsed here, pictures sent to the page
// to be stored. Nothing here touches the page's main thread.
import { base64ToBytes, bytesToBase64, parsePptxBytes, pptxLimits, preloadPackageReader, type EntryLocation, type PptxLimits } from "./pptx";
import type { FromPptxWorker, ToPptxWorker } from "./pptxJob";

declare const self: DedicatedWorkerGlobalScope;

let path = "";
let limits: PptxLimits = pptxLimits;
let file: Uint8Array | null = null;
let nextId = 1;
const waiting = new Map<number, { resolve: (name: string) => void; reject: (e: Error) => void }>();

const send = (message: FromPptxWorker) => self.postMessage(message);

// The archive reader loads while the file is still being read.
preloadPackageReader();

// The native side takes a picture from the file itself where it can tell
// where it lies: its bytes then never cross the bridge, which is slow for
// large messages from the page.
function storePicture(filename: string, bytes: Uint8Array, entry: EntryLocation | null): Promise<string> {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    if (entry) send({ kind: "storeEntry", id, filename, entry });
    else send({ kind: "store", id, filename, data: bytesToBase64(bytes) });
  });
}

async function run() {
  try {
    const deck = await parsePptxBytes(path, file ?? new Uint8Array(), {
      storePicture,
      onProgress: (progress) => send({ kind: "progress", progress }),
    }, limits);
    file = null;
    send({ kind: "done", deck });
  } catch (e) {
    send({ kind: "failed", message: e instanceof Error ? e.message : String(e) });
  }
}

self.onmessage = (e: MessageEvent<ToPptxWorker>) => {
  const msg = e.data;
  if (msg.kind === "begin") {
    path = msg.path;
    limits = msg.limits;
    file = new Uint8Array(msg.size);
  } else if (msg.kind === "chunk") {
    const bytes = base64ToBytes(msg.data);
    if (!file || msg.offset + bytes.length > file.length) {
      send({ kind: "failed", message: "Failed to read file: the file changed while it was read" });
      return;
    }
    file.set(bytes, msg.offset);
  } else if (msg.kind === "end") {
    void run();
  } else if (msg.kind === "stored") {
    const w = waiting.get(msg.id);
    if (!w) return;
    waiting.delete(msg.id);
    if (msg.name !== undefined) w.resolve(msg.name);
    else w.reject(new Error(msg.error ?? "failed to save image"));
  }
};
