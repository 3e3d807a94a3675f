// PowerPoint files (.pptx) to Wexa decks: slide order, titles, body text
// with bullet levels, pictures stored beside the deck, tables and speaker
// notes. Layout, themes and decoration are left behind as warnings.
//
// The file comes from outside, so it is treated as hostile: the archive is
// bounded before anything is inflated and again while inflating, XML parts
// are read by a reader that refuses document types and entities, the text
// taken is bounded, and picture extensions are reduced to letters and
// digits before they name a file. Text is escaped on its way into the
// Markdown, so a slide shows exactly the words it had and nothing in them
// can start a slide, notes, a comment or formatting.
//
// The work on the package runs on bytes already in memory and needs no page
// document, so the program runs it in a Worker (pptxWorker.ts); tests run it
// in place through `parsePptx`.
import type JSZipType from "jszip";
import { parseXml, XmlError, type XDocument, type XElement } from "./xml";
import { escapeNotes, yamlQuoted } from "./deckText";

const NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
const NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main";
const NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const SMARTART_URI = "http://schemas.openxmlformats.org/drawingml/2006/diagram";

const DEFAULT_SLIDE_HEIGHT = 5143500;

export type PptxBlock =
  | { kind: "ctrTitle" | "title" | "body"; text: string; top: number }
  | { kind: "image"; assetFilename: string; top: number }
  | { kind: "table"; headers: string[]; rows: string[][]; top: number };

export interface PptxSlide {
  blocks: PptxBlock[];
  speakerNotes: string;
  /** Hidden in PowerPoint (`show="0"`). */
  hidden?: boolean;
}

export interface PptxDeck {
  slides: PptxSlide[];
  presentationTitle: string;
  warnings: string[];
}

/** Bounds on what an archive may make the import read, inflate and take. */
export interface PptxLimits {
  fileBytes: number;
  entries: number;
  entryBytes: number;
  totalBytes: number;
  /** One XML part (a slide, its notes, the presentation). */
  xmlPartBytes?: number;
  /** All XML parts of the package together, as declared. */
  xmlTotalBytes?: number;
  /** Characters of text taken from one run, one slide, the whole deck. */
  runChars?: number;
  slideChars?: number;
  deckChars?: number;
}

export const pptxLimits: Required<PptxLimits> = {
  // Decks full of photographs and video reach a few hundred megabytes.
  fileBytes: 300 * 1024 * 1024,
  entries: 10_000,
  entryBytes: 100 * 1024 * 1024,
  totalBytes: 500 * 1024 * 1024,
  // A slide of real content is tens of kilobytes; the largest seen in real
  // decks stay well under a megabyte.
  xmlPartBytes: 16 * 1024 * 1024,
  xmlTotalBytes: 64 * 1024 * 1024,
  runChars: 20_000,
  slideChars: 100_000,
  deckChars: 2_000_000,
};

const withDefaults = (l: PptxLimits): Required<PptxLimits> => ({ ...pptxLimits, ...l });

export const PPTX_TOO_LARGE = "This PowerPoint file is too large to import";

/** A size as the messages say it. */
export function sizeText(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${Math.floor(bytes / (1024 * 1024))} MB`;
  if (bytes >= 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${bytes} bytes`;
}

/** The refusal of a whole file, with what made it too large. */
export const tooLargeBecause = (why: string) => `${PPTX_TOO_LARGE}: ${why}`;

/** The refusal of a file larger than the import reads. */
export const fileTooLarge = (limits: Required<PptxLimits>) =>
  tooLargeBecause(`the file is larger than ${sizeText(limits.fileBytes)}`);

/** An archive entry as the archive's directory declares it. */
export interface DeclaredEntry {
  name: string;
  size: number;
}

/**
 * Why an archive is refused whole by what its directory declares, or null.
 * One entry over the bound for an entry is no reason: that entry is skipped
 * on its own (a video the import never uses, a huge picture), and the rest
 * of the file is imported.
 */
export function declaredRefusal(entries: readonly DeclaredEntry[], limits: Required<PptxLimits>): string | null {
  if (entries.length > limits.entries)
    return tooLargeBecause(`it holds ${entries.length} entries, more than ${limits.entries}`);
  let total = 0;
  let xml = 0;
  for (const { name, size } of entries) {
    if (size > limits.entryBytes) continue;
    total += size;
    if (isXmlPart(name)) xml += size;
  }
  if (total > limits.totalBytes) return tooLargeBecause(`its parts add up to more than ${sizeText(limits.totalBytes)}`);
  if (xml > limits.xmlTotalBytes)
    return tooLargeBecause(`its slides and other XML parts add up to more than ${sizeText(limits.xmlTotalBytes)}`);
  return null;
}

/** What an entry over the bound for one entry is listed as. */
const skippedAsTooLarge = (name: string, limits: Required<PptxLimits>) =>
  `${name} skipped — larger than ${sizeText(limits.entryBytes)}`;
export const IMPORT_CANCELLED = "Import cancelled";

/** The native side as the in-place import uses it; tests hand in their own. */
export interface PptxIo {
  /** The file's bytes as base64, or null when it is larger than `maxBytes`. */
  readFile(path: string, maxBytes: number): Promise<string | null>;
  /** Stores a picture in the deck's assets folder; answers the stored name. */
  writeAsset(data: string, filename: string, destDir: string): Promise<string>;
}

// The bridge is loaded when first used: this module also runs in a Worker,
// where there is no bridge and no window.
const invoke = async <T>(name: string, args: Record<string, unknown>): Promise<T> =>
  (await import("../shell")).invoke<T>(name, args);

const nativeIo: PptxIo = {
  async readFile(path, maxBytes) {
    const answer = await invoke<{ data?: string }>("read_media_b64", {
      path,
      maxBytes,
      knownSize: -1,
      knownMtime: -1,
    });
    return typeof answer?.data === "string" ? answer.data : null;
  },
  writeAsset: (data, filename, destDir) => invoke<string>("write_asset_bytes", { data, filename, destDir }),
};

export interface PptxProgress {
  slidesDone: number;
  slides: number;
  picturesDone: number;
}

export interface PptxParseOptions {
  io?: PptxIo;
  limits?: PptxLimits;
  /** Called once the file has been read, when parsing begins. */
  onParsing?: () => void;
  onProgress?: (p: PptxProgress) => void;
}

/** What the package reader needs from its host: pictures stored, progress told, cancel asked. */
export interface PackageHost {
  /**
   * Stores a picture's bytes under a proposed file name; answers the stored
   * name. `entry` says where the picture's data lies in the file, for a host
   * that can take it from there itself.
   */
  storePicture(filename: string, bytes: Uint8Array, entry: EntryLocation | null): Promise<string>;
  onProgress?: (p: PptxProgress) => void;
  cancelled?: () => boolean;
}

/** Where an archive entry's data lies in the file. */
export interface EntryLocation {
  offset: number;
  compressedSize: number;
  size: number;
  /** 0 stored, 8 deflated. */
  method: number;
}

let jszip: Promise<typeof JSZipType> | null = null;
const loadJSZip = () => (jszip ??= import("jszip").then((m) => m.default));

/** Starts loading the archive reader, so that it is there when the file is. */
export function preloadPackageReader(): void {
  void loadJSZip();
}

// --- bytes -----------------------------------------------------------------------

export function base64ToBytes(b64: string): Uint8Array {
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Standard base64 with padding, built 8192 bytes at a time and encoded once. */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += 8192) {
    parts.push(String.fromCharCode(...bytes.subarray(i, i + 8192)));
  }
  return btoa(parts.join(""));
}

// Password-protected .pptx files and PowerPoint 97-2003 files are both OLE
// containers; only the protected ones hold an encrypted package stream.
const OLE_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const ZIP_SIGNATURE = [0x50, 0x4b];

function holdsUtf16(bytes: Uint8Array, word: string): boolean {
  const first = word.charCodeAt(0);
  outer: for (let i = 0; i + word.length * 2 <= bytes.length; i++) {
    if (bytes[i] !== first || bytes[i + 1] !== 0) continue;
    for (let k = 1; k < word.length; k++) {
      if (bytes[i + 2 * k] !== word.charCodeAt(k) || bytes[i + 2 * k + 1] !== 0) continue outer;
    }
    return true;
  }
  return false;
}

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

export const notPowerPoint = (path: string) => `“${baseName(path)}” is not a PowerPoint (.pptx) file.`;
export const legacyPowerPoint = (path: string) =>
  `“${baseName(path)}” is a PowerPoint 97-2003 file. Open it in PowerPoint or LibreOffice Impress and save it as .pptx, then import that file.`;
export const ENCRYPTED_PPTX = "This file is encrypted (password-protected) and is not a PowerPoint archive";

interface StreamHelper {
  on(event: "data", cb: (chunk: Uint8Array) => void): StreamHelper;
  on(event: "end", cb: () => void): StreamHelper;
  on(event: "error", cb: (e: Error) => void): StreamHelper;
  resume(): StreamHelper;
  pause(): StreamHelper;
}

const declaredSize = (entry: JSZipType.JSZipObject) =>
  Math.max(0, (entry as unknown as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize ?? 0);

const isXmlPart = (name: string) => /\.(xml|rels)$/i.test(name);

/** A part that could not be taken; the slide it belongs to is listed as skipped. */
class PartError extends Error {}

/** A whole file refused for its size; the message says what made it too large. */
class TooLarge extends Error {}

/** The archive with its entries read under the limits. */
class Package {
  private inflated = 0;
  private readonly decoder = new TextDecoder("utf-8");

  constructor(
    private readonly zip: JSZipType,
    readonly limits: Required<PptxLimits>,
    /** The bytes the archive was read from. */
    private readonly source: Uint8Array | null = null,
  ) {}

  has(name: string): boolean {
    const f = this.zip.files[name];
    return !!f && !f.dir;
  }

  declared(name: string): number {
    return declaredSize(this.zip.files[name]);
  }

  /** Entries declared larger than one entry may be: each is skipped, never read. */
  oversized(): string[] {
    return this.names().filter((n) => this.declared(n) > this.limits.entryBytes);
  }

  /**
   * Where the entry's data lies in `file`, the bytes the archive was read
   * from; null when that cannot be told.
   */
  location(name: string, file: Uint8Array): EntryLocation | null {
    const data = (this.zip.files[name] as unknown as {
      _data?: { compressedSize?: number; uncompressedSize?: number; compression?: { magic?: string }; compressedContent?: Uint8Array };
    })._data;
    const content = data?.compressedContent;
    const magic = data?.compression?.magic;
    if (!content || !(content instanceof Uint8Array) || content.buffer !== file.buffer) return null;
    const method = magic === "\x08\x00" ? 8 : magic === "\x00\x00" ? 0 : -1;
    if (method < 0 || data.uncompressedSize === undefined) return null;
    return { offset: content.byteOffset - file.byteOffset, compressedSize: content.length, size: data.uncompressedSize, method };
  }

  names(): string[] {
    return Object.keys(this.zip.files).filter((n) => !this.zip.files[n].dir);
  }

  /** Inflates one entry, counting every byte, so a header that lies about its size cannot help. */
  bytes(name: string, entryLimit = this.limits.entryBytes): Promise<Uint8Array> {
    // A stored entry is its bytes in the file as they are: taken in place,
    // which for a picture of tens of megabytes saves thousands of the
    // archive reader's small steps.
    const at = this.source ? this.location(name, this.source) : null;
    if (at && at.method === 0 && at.compressedSize === at.size) {
      if (at.size > entryLimit) return Promise.reject(this.tooLarge(name, entryLimit));
      this.inflated += at.size;
      if (this.inflated > this.limits.totalBytes) return Promise.reject(this.tooLargeInAll());
      return Promise.resolve(this.source!.subarray(at.offset, at.offset + at.size));
    }
    if (at && at.method === 8 && typeof DecompressionStream !== "undefined") return this.inflateInPlace(name, at, entryLimit);
    return this.streamed(name, entryLimit);
  }

  private tooLarge(name: string, entryLimit: number): Error {
    if (entryLimit < this.limits.entryBytes) return new PartError(`${name} is too large`);
    // Its header said it was small enough: the archive misstates it.
    return new TooLarge(tooLargeBecause(`${name} inflates to more than ${sizeText(entryLimit)}`));
  }

  private tooLargeInAll(): Error {
    return new TooLarge(tooLargeBecause(`its parts inflate to more than ${sizeText(this.limits.totalBytes)}`));
  }

  /**
   * A deflated entry inflated by the engine itself, in one go: the archive
   * reader's own inflater takes several turns of the event loop for every
   * entry, however small, which in a Worker made a 34-slide deck take
   * seconds. Data the engine cannot inflate goes to the archive reader,
   * which says what is wrong with it.
   */
  private async inflateInPlace(name: string, at: EntryLocation, entryLimit: number): Promise<Uint8Array> {
    const input = this.source!.subarray(at.offset, at.offset + at.compressedSize);
    const reader = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(input);
        c.close();
      },
    })
      .pipeThrough(new DecompressionStream("deflate-raw") as unknown as TransformStream<Uint8Array, Uint8Array>)
      .getReader();
    const chunks: Uint8Array[] = [];
    let size = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        this.inflated += value.length;
        if (this.inflated > this.limits.totalBytes) throw this.tooLargeInAll();
        if (size > entryLimit) throw this.tooLarge(name, entryLimit);
        chunks.push(value);
      }
    } catch (e) {
      void reader.cancel().catch(() => undefined);
      if (e instanceof PartError || e instanceof TooLarge) throw e;
      this.inflated -= size;
      return this.streamed(name, entryLimit);
    }
    if (chunks.length === 1) return chunks[0];
    const out = new Uint8Array(size);
    let put = 0;
    for (const c of chunks) {
      out.set(c, put);
      put += c.length;
    }
    return out;
  }

  private streamed(name: string, entryLimit: number): Promise<Uint8Array> {
    const file = this.zip.files[name];
    const stream = (file as unknown as { internalStream(t: "uint8array"): StreamHelper }).internalStream("uint8array");
    return new Promise((resolve, reject) => {
      const chunks: Uint8Array[] = [];
      let size = 0;
      let done = false;
      stream
        .on("data", (chunk) => {
          if (done) return;
          size += chunk.length;
          this.inflated += chunk.length;
          if (this.inflated > this.limits.totalBytes) {
            done = true;
            stream.pause();
            reject(this.tooLargeInAll());
            return;
          }
          if (size > entryLimit) {
            done = true;
            stream.pause();
            reject(this.tooLarge(name, entryLimit));
            return;
          }
          chunks.push(chunk);
        })
        .on("error", (e) => {
          if (done) return;
          done = true;
          reject(e);
        })
        .on("end", () => {
          if (done) return;
          done = true;
          const out = new Uint8Array(size);
          let at = 0;
          for (const c of chunks) {
            out.set(c, at);
            at += c.length;
          }
          resolve(out);
        })
        .resume();
    });
  }

  /** One XML part; a part too large or not well formed throws a PartError naming it. */
  async xml(name: string): Promise<XDocument> {
    if (this.declared(name) > this.limits.xmlPartBytes) throw new PartError(`${name} is too large`);
    const text = this.decoder.decode(await this.bytes(name, this.limits.xmlPartBytes));
    if (/<!DOCTYPE|<!ENTITY/i.test(text)) {
      throw new Error(`Not a valid PPTX file (document type declaration in ${name})`);
    }
    try {
      return parseXml(text);
    } catch (e) {
      if (e instanceof XmlError) throw new PartError(`${name} is ${e.message}`);
      throw e;
    }
  }
}

async function openPackage(path: string, bytes: Uint8Array, limits: Required<PptxLimits>): Promise<Package> {
  if (OLE_SIGNATURE.every((b, i) => bytes[i] === b)) {
    if (holdsUtf16(bytes, "EncryptedPackage") || holdsUtf16(bytes, "EncryptionInfo")) throw new Error(ENCRYPTED_PPTX);
    throw new Error(legacyPowerPoint(path));
  }
  if (!ZIP_SIGNATURE.every((b, i) => bytes[i] === b)) throw new Error(notPowerPoint(path));
  const JSZip = await loadJSZip();
  let zip: JSZipType;
  try {
    zip = await JSZip.loadAsync(bytes);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    if (/encrypt/i.test(message)) throw new Error(ENCRYPTED_PPTX);
    throw new Error(notPowerPoint(path));
  }
  // The sizes the archive declares, checked before anything is inflated.
  const refusal = declaredRefusal(
    Object.entries(zip.files).map(([name, entry]) => ({ name, size: declaredSize(entry) })),
    limits,
  );
  if (refusal) throw new TooLarge(refusal);
  return new Package(zip, limits, bytes);
}

// --- XML lookups -----------------------------------------------------------------

function first(root: XElement, local: string, namespaces: string[]): XElement | null {
  for (const ns of namespaces) {
    const found = root.firstByTagNameNS(ns, local);
    if (found) return found;
  }
  return null;
}

const all = (root: XElement, ns: string, local: string) => root.getElementsByTagNameNS(ns, local);

const childrenNamed = (el: XElement, ns: string, local: string) =>
  el.children.filter((c) => c.namespaceURI === ns && c.localName === local);

const childNamed = (el: XElement | null | undefined, ns: string, local: string) =>
  el ? (el.children.find((c) => c.namespaceURI === ns && c.localName === local) ?? null) : null;

function rAttr(el: XElement, local: string): string | null {
  return el.getAttributeNS(NS_R, local) ?? el.getAttribute(`r:${local}`);
}

function intAttr(el: XElement | null, name: string, fallback: number): number {
  const n = Number.parseInt(el?.getAttribute(name) ?? "", 10);
  return Number.isFinite(n) ? n : fallback;
}

interface Relationship {
  id: string;
  target: string;
}

function relationships(doc: XElement | null): Relationship[] {
  if (!doc) return [];
  return doc.getElementsByTagName("Relationship").map((r) => ({
    id: r.getAttribute("Id") ?? "",
    target: r.getAttribute("Target") ?? "",
  }));
}

function relationshipMap(rels: Relationship[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const r of rels) if (!map.has(r.id)) map.set(r.id, r.target);
  return map;
}

/** A relationship target resolved against the part that names it. */
export function resolveTarget(partPath: string, target: string): string {
  if (target.startsWith("/")) return target.slice(1);
  const pieces = partPath.split("/").slice(0, -1);
  for (const piece of target.split("/")) {
    if (piece === "" || piece === ".") continue;
    if (piece === "..") pieces.pop();
    else pieces.push(piece);
  }
  return pieces.join("/");
}

function relsPathOf(partPath: string): string {
  const slash = partPath.lastIndexOf("/");
  return `${partPath.slice(0, slash + 1)}_rels/${partPath.slice(slash + 1)}.rels`;
}

// --- escaping --------------------------------------------------------------------

// Characters Markdown (with GFM and dollar math) reads anywhere in a line,
// escaped with a backslash, which Markdown turns back into the character.
// `<` and `>` also keep comments (`<!-- hidden -->`, layout comments) from
// forming, `[` element lines (`!video[…](…)`), `|` column breaks and tables.
const INLINE_SPECIAL = /[\\`*_[\]<>|$~]/g;
// An entity reference (`&amp;`, `&#42;`) would be read as its character.
const ENTITY_LIKE = /&(?=#?[A-Za-z0-9]+;)/g;

/** Text as it must stand inside a Markdown line to read as itself. */
export function escapeInline(text: string): string {
  return text.replace(INLINE_SPECIAL, "\\$&").replace(ENTITY_LIKE, "\\&");
}

/**
 * One line of text as a Markdown line that reads as itself: inline marks
 * escaped, and what a line may only start with (headings, list and quote
 * markers, rules and heading underlines, numbered items, the deck's `???`,
 * `!toc` and `!ref` lines) escaped at its start.
 */
export function escapeLine(line: string): string {
  const text = escapeInline(line.trim());
  const ordered = /^(\d{1,9})([.)])/.exec(text);
  if (ordered) return `${ordered[1]}\\${ordered[2]}${text.slice(ordered[0].length)}`;
  return /^[#+\-=!?]/.test(text) ? `\\${text}` : text;
}

// --- text ------------------------------------------------------------------------

const BULLET_MARKS = (pPr: XElement | null) =>
  !!pPr && (childNamed(pPr, NS_A, "buChar") !== null || childNamed(pPr, NS_A, "buAutoNum") !== null);
const NO_BULLET = (pPr: XElement | null) => !!pPr && childNamed(pPr, NS_A, "buNone") !== null;

function isBullet(pPr: XElement | null, level: number, lstStyle: XElement | null): boolean {
  if (NO_BULLET(pPr)) return false;
  if (BULLET_MARKS(pPr)) return true;
  const n = level >= 0 && level <= 8 ? level + 1 : 1;
  const lvl = childNamed(lstStyle, NS_A, `lvl${n}pPr`);
  return BULLET_MARKS(lvl) && !NO_BULLET(lvl);
}

/** Characters of text the import may still take, and what it had to cut. */
export class TextBudget {
  private deckLeft: number;
  private slideLeft = 0;
  readonly cuts = new Set<string>();

  constructor(readonly limits: Required<PptxLimits>) {
    this.deckLeft = limits.deckChars;
  }

  startSlide() {
    this.slideLeft = this.limits.slideChars;
    this.cuts.clear();
  }

  /** The part of `text` that may be taken; records why anything was cut. */
  take(text: string, isRun: boolean): string {
    let out = text;
    if (isRun && out.length > this.limits.runChars) {
      out = out.slice(0, this.limits.runChars);
      this.cuts.add(`a text run was cut to ${this.limits.runChars.toLocaleString("en")} characters`);
    }
    const left = Math.min(this.slideLeft, this.deckLeft);
    if (out.length > left) {
      out = out.slice(0, Math.max(0, left));
      this.cuts.add(
        this.deckLeft <= this.slideLeft
          ? `text cut — the deck's text is limited to ${this.limits.deckChars.toLocaleString("en")} characters`
          : `text cut — a slide's text is limited to ${this.limits.slideChars.toLocaleString("en")} characters`,
      );
    }
    this.slideLeft -= out.length;
    this.deckLeft -= out.length;
    return out;
  }

  get exhausted(): boolean {
    return this.slideLeft <= 0 || this.deckLeft <= 0;
  }
}

interface Paragraph {
  text: string;
  bullet: boolean;
  level: number;
}

function paragraphsOf(txBody: XElement | null, budget: TextBudget | null): Paragraph[] {
  if (!txBody) return [];
  const lstStyle = childNamed(txBody, NS_A, "lstStyle");
  const out: Paragraph[] = [];
  for (const p of all(txBody, NS_A, "p")) {
    if (budget?.exhausted) {
      budget.take(" ", false);
      break;
    }
    let text = "";
    for (const child of p.children) {
      if (child.namespaceURI !== NS_A) continue;
      if (child.localName === "r") {
        const t = childNamed(child, NS_A, "t")?.textContent ?? "";
        text += budget ? budget.take(t, true) : t;
      } else if (child.localName === "br") text += "\n";
    }
    text = text.trim();
    if (!text) continue;
    const pPr = childNamed(p, NS_A, "pPr");
    const level = Math.max(0, intAttr(pPr, "lvl", 0));
    out.push({ text, bullet: isBullet(pPr, level, lstStyle), level });
  }
  return out;
}

/** The text of a text body as Markdown lines: escaped, bullets as "- " indented two spaces per level. */
export function textOfBody(txBody: XElement | null, budget: TextBudget | null = null): string {
  return paragraphsOf(txBody, budget)
    .map((p) => {
      const lines = p.text.split("\n").map(escapeLine);
      return p.bullet ? `${"  ".repeat(p.level)}- ${lines.join("\n")}` : lines.join("\n");
    })
    .join("\n");
}

/** The text of a text body as it reads, lines joined with line breaks. */
function plainTextOfBody(txBody: XElement | null, budget: TextBudget | null): string {
  return paragraphsOf(txBody, budget)
    .map((p) => p.text)
    .join("\n");
}

// --- positions -------------------------------------------------------------------

function offY(xfrm: XElement | null): number {
  return intAttr(childNamed(xfrm, NS_A, "off"), "y", 0);
}

/** How a group maps its children's y into the slide's: y × scale + offset. */
type GroupMap = [scale: number, offset: number];

const isGroup = (el: XElement) => el.namespaceURI === NS_P && el.localName === "grpSp";
const isTree = (el: XElement) => el.namespaceURI === NS_P && el.localName === "spTree";

/** The group's own transform of its children's y, innermost step only. */
function ownMap(group: XElement): GroupMap {
  const xfrm = childNamed(childNamed(group, NS_P, "grpSpPr"), NS_A, "xfrm");
  if (!xfrm) return [1, 0];
  const ext = intAttr(childNamed(xfrm, NS_A, "ext"), "cy", 1) || 1;
  const chOff = intAttr(childNamed(xfrm, NS_A, "chOff"), "y", 0);
  const chExt = intAttr(childNamed(xfrm, NS_A, "chExt"), "cy", 1) || 1;
  const scale = ext / chExt;
  return [scale, offY(xfrm) - chOff * scale];
}

/**
 * The top edge in EMU, mapped through every enclosing group's transform.
 * Each group's mapping into the slide is worked out once, so shapes in
 * deeply nested groups cost no more than shapes at the top.
 */
function topOf(shape: XElement, maps: Map<XElement, GroupMap>): number {
  const y = offY(first(shape, "xfrm", [NS_A]));
  const chain: XElement[] = [];
  let known: GroupMap = [1, 0];
  for (let el = shape.parentElement; el && !isTree(el); el = el.parentElement) {
    if (!isGroup(el)) continue;
    const memo = maps.get(el);
    if (memo) {
      known = memo;
      break;
    }
    chain.push(el);
  }
  // From the outermost group not yet known inwards.
  for (let i = chain.length - 1; i >= 0; i--) {
    const [s, o] = ownMap(chain[i]);
    known = [known[0] * s, known[0] * o + known[1]];
    maps.set(chain[i], known);
  }
  return y * known[0] + known[1];
}

// --- slides ----------------------------------------------------------------------

/** The extension of an archive path as it may name a stored file: letters and digits only. */
export function safeExtension(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "";
  const ext = name.slice(dot + 1).toLowerCase();
  return ext.replace(/[^a-z0-9]/g, "").slice(0, 10);
}

const VECTOR_FORMATS = new Set(["wmf", "emf", "wmz", "emz"]);
// Formats the page's engine cannot draw: stored, they would only show as broken pictures.
const UNDRAWABLE_FORMATS = new Set(["tif", "tiff", "pict", "pct", "pic", "eps", "wdp", "jxr"]);

/** The format the bytes themselves announce, where it is one the page cannot draw. */
function undrawableByContent(b: Uint8Array): string | null {
  if (b.length >= 4 && ((b[0] === 0x49 && b[1] === 0x49 && b[2] === 0x2a && b[3] === 0) || (b[0] === 0x4d && b[1] === 0x4d && b[2] === 0 && b[3] === 0x2a))) return "tiff";
  if (b.length >= 44 && b[0] === 1 && b[1] === 0 && b[2] === 0 && b[3] === 0 && b[40] === 0x20 && b[41] === 0x45 && b[42] === 0x4d && b[43] === 0x46) return "emf";
  if (b.length >= 4 && b[0] === 0xd7 && b[1] === 0xcd && b[2] === 0xc6 && b[3] === 0x9a) return "wmf";
  return null;
}

const MAX_STORES_IN_FLIGHT = 6;

/** Pictures stored once per distinct content, however many slides show them. */
class PictureStore {
  private readonly byContent = new Map<string, Promise<string>>();
  done = 0;

  constructor(
    private readonly host: PackageHost,
    private readonly locate: (name: string) => EntryLocation | null,
  ) {}

  // Pictures are handed on in the order met, however long each digest takes.
  private queue: Promise<unknown> = Promise.resolve();
  private readonly inFlight = new Set<Promise<unknown>>();

  async store(filename: string, media: string, bytes: Uint8Array): Promise<string> {
    const handed = this.queue.then(async () => {
      const key = await contentKey(bytes);
      let stored = this.byContent.get(key);
      if (!stored) {
        // A bounded number of stores at a time, so pictures waiting for the
        // disk do not pile up in memory.
        while (this.inFlight.size >= MAX_STORES_IN_FLIGHT) await Promise.race(this.inFlight);
        stored = this.host.storePicture(filename, bytes, this.locate(media));
        const settled: Promise<unknown> = stored.then(
          () => this.inFlight.delete(settled),
          () => this.inFlight.delete(settled),
        );
        this.inFlight.add(settled);
        this.byContent.set(key, stored);
        // A store that failed may succeed for the next use.
        stored.catch(() => this.byContent.delete(key));
      }
      // Wrapped, so the queue waits for the digest and not for the store.
      return { stored };
    });
    this.queue = handed.catch(() => undefined);
    const name = await (await handed).stored;
    this.done += 1;
    return name;
  }
}

async function contentKey(bytes: Uint8Array): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (subtle) {
    const digest = new Uint8Array(await subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
    return `${bytes.length}:${Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("")}`;
  }
  // FNV-1a over the bytes with the length: collisions are not a safety
  // matter here, only where the crypto interface is missing (old test hosts).
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
  return `${bytes.length}:${(h >>> 0).toString(16)}`;
}

interface SlideContext {
  n: number;
  path: string;
  pkg: Package;
  rels: Map<string, string>;
  pictures: PictureStore;
  slideHeight: number;
  /** In the order met; a picture's store adds its warning, if any, where the picture was met. */
  warnings: (string | Promise<string | null>)[];
  /** Stores still running, with the image block each fills in. */
  pending: Promise<void>[];
  budget: TextBudget;
  cancelled: () => boolean;
  /** Entries over the bound a slide already listed as skipped. */
  listed: Set<string>;
}

function checkCancelled(ctx: { cancelled: () => boolean }) {
  if (ctx.cancelled()) throw new Error(IMPORT_CANCELLED);
}

async function slideBlocks(doc: XElement, ctx: SlideContext): Promise<PptxBlock[]> {
  const tree = first(doc, "spTree", [NS_P, NS_A]);
  if (!tree) return [];
  const warn = (rest: string) => ctx.warnings.push(`Slide ${ctx.n}: ${rest}`);
  const top = (y: number) => y / ctx.slideHeight;
  const texts: PptxBlock[] = [];
  const pictures: PptxBlock[] = [];
  const tables: PptxBlock[] = [];
  const maps = new Map<XElement, GroupMap>();

  for (const sp of all(tree, NS_P, "sp")) {
    const type = first(sp, "ph", [NS_P, NS_A])?.getAttribute("type") ?? "body";
    const kind = type === "ctrTitle" || type === "title" ? type : "body";
    const txBody = first(sp, "txBody", [NS_P, NS_A]);
    // Titles keep their text as it reads: the heading is written from it.
    const text = (kind === "body" ? textOfBody(txBody, ctx.budget) : plainTextOfBody(txBody, ctx.budget)).trim();
    if (!text) continue;
    texts.push({ kind, text, top: top(topOf(sp, maps)) });
  }

  let picture = 0;
  for (const pic of all(tree, NS_P, "pic")) {
    checkCancelled(ctx);
    const fill = first(pic, "blipFill", [NS_P, NS_A]);
    const blip = fill ? first(fill, "blip", [NS_A]) : null;
    const id = blip ? rAttr(blip, "embed") : null;
    const target = id ? ctx.rels.get(id) : undefined;
    if (target === undefined) continue;
    const media = resolveTarget(ctx.path, target);
    const ext = safeExtension(media);
    if (VECTOR_FORMATS.has(ext)) {
      warn(`vector image (.${ext}) skipped — not supported in browser`);
      continue;
    }
    if (UNDRAWABLE_FORMATS.has(ext)) {
      warn(`picture (.${ext}) skipped — not supported in browser`);
      continue;
    }
    if (!ctx.pkg.has(media)) {
      warn(`could not find media file ${media}`);
      continue;
    }
    if (ctx.pkg.declared(media) > ctx.pkg.limits.entryBytes) {
      warn(`picture ${skippedAsTooLarge(media, ctx.pkg.limits)}`);
      ctx.listed.add(media);
      continue;
    }
    picture += 1;
    const bytes = await ctx.pkg.bytes(media);
    const sniffed = undrawableByContent(bytes);
    if (sniffed) {
      warn(
        VECTOR_FORMATS.has(sniffed)
          ? `vector image (.${sniffed}) skipped — not supported in browser`
          : `picture (.${sniffed}) skipped — not supported in browser`,
      );
      continue;
    }
    const filename = `pptx_slide${ctx.n}_img${picture}${ext ? `.${ext}` : ""}`;
    // Pictures are stored side by side while the next slides are read; the
    // block gets its name when its store answers, or goes when it fails.
    const block: PptxBlock & { kind: "image"; failed?: boolean } = { kind: "image", assetFilename: "", top: top(topOf(pic, maps)) };
    pictures.push(block);
    const stored = ctx.pictures.store(filename, media, bytes).then(
      (name) => {
        block.assetFilename = `assets/${name}`;
        return null;
      },
      (e: unknown) => {
        block.failed = true;
        return `Slide ${ctx.n}: failed to save image — ${e instanceof Error ? e.message : String(e)}`;
      },
    );
    ctx.warnings.push(stored);
    ctx.pending.push(stored.then(() => undefined));
  }

  for (const frame of all(tree, NS_P, "graphicFrame")) {
    const data = first(frame, "graphicData", [NS_A]);
    if (!data) continue;
    const uri = data.getAttribute("uri") ?? "";
    if (uri.includes("/table")) {
      const tbl = first(data, "tbl", [NS_A]);
      const rows = tbl
        ? childrenNamed(tbl, NS_A, "tr").map((tr) =>
            childrenNamed(tr, NS_A, "tc").map((tc) =>
              escapeInline(plainTextOfBody(childNamed(tc, NS_A, "txBody"), ctx.budget).replace(/\n/g, " ").trim()),
            ),
          )
        : [];
      if (rows.length === 0) continue;
      const frameTop = offY(childNamed(frame, NS_P, "xfrm"));
      tables.push({ kind: "table", headers: rows[0], rows: rows.slice(1), top: top(frameTop) });
    } else if (uri.includes("/chart")) {
      warn("chart skipped — not supported");
    } else if (uri === SMARTART_URI) {
      warn("SmartArt skipped — not supported");
    }
  }

  // Array.prototype.sort is stable: same heights keep texts, pictures, tables.
  return [...texts, ...pictures, ...tables].sort((a, b) => a.top - b.top);
}

// The notes page repeats the slide's picture and carries its own header,
// footer, date and number: only the notes themselves are speaker notes.
const NOTES_PAGE_FURNITURE = new Set(["sldImg", "hdr", "ftr", "dt", "sldNum"]);

async function speakerNotes(slideRels: Relationship[], ctx: SlideContext): Promise<string> {
  const rel = slideRels.find((r) => r.target.includes("notesSlide"));
  if (!rel) return "";
  const path = resolveTarget(ctx.path, rel.target);
  if (!ctx.pkg.has(path)) return "";
  const tree = first(await ctx.pkg.xml(path), "spTree", [NS_P, NS_A]);
  if (!tree) return "";
  const parts: string[] = [];
  for (const sp of all(tree, NS_P, "sp")) {
    const type = first(sp, "ph", [NS_P, NS_A])?.getAttribute("type");
    if (type && NOTES_PAGE_FURNITURE.has(type)) continue;
    const text = plainTextOfBody(first(sp, "txBody", [NS_P, NS_A]), ctx.budget).trim();
    if (text) parts.push(text);
  }
  return parts.join("\n\n");
}

function slidePaths(presentation: XElement, rels: Map<string, string>, pkg: Package): string[] {
  const list = first(presentation, "sldIdLst", [NS_P]);
  const paths: string[] = [];
  for (const sldId of list ? all(list, NS_P, "sldId") : []) {
    const id = rAttr(sldId, "id");
    if (!id) continue;
    const target = rels.get(id) ?? "";
    paths.push(target.startsWith("/") ? target.slice(1) : `ppt/${target.replace(/^\.\//, "")}`);
  }
  if (paths.length) return paths;
  return pkg
    .names()
    .map((name) => ({ name, m: /^ppt\/slides\/slide(\d+)\.xml$/.exec(name) }))
    .filter((e) => e.m)
    .sort((a, b) => Number(a.m![1]) - Number(b.m![1]))
    .map((e) => e.name);
}

/** A presentation-level part: unreadable means the file is no usable PowerPoint file. */
async function requiredXml(pkg: Package, name: string): Promise<XElement> {
  try {
    return await pkg.xml(name);
  } catch (e) {
    if (e instanceof PartError) throw new Error(`Not a valid PPTX file (${e.message})`);
    throw e;
  }
}

/** Reads a .pptx package held in memory; pictures go to `host.storePicture`. */
export async function parsePptxBytes(
  pptxPath: string,
  bytes: Uint8Array,
  host: PackageHost,
  limitsIn: PptxLimits = pptxLimits,
): Promise<PptxDeck> {
  const limits = withDefaults(limitsIn);
  const cancelled = host.cancelled ?? (() => false);
  const pkg = await openPackage(pptxPath, bytes, limits);

  if (!pkg.has("ppt/presentation.xml")) throw new Error("Not a valid PPTX file (missing ppt/presentation.xml)");
  const presentation = await requiredXml(pkg, "ppt/presentation.xml");
  const size = first(presentation, "sldSz", [NS_P]);
  const cy = intAttr(size, "cy", 0);
  const slideHeight = intAttr(size, "cx", 0) && cy ? cy : DEFAULT_SLIDE_HEIGHT;

  if (!pkg.has("ppt/_rels/presentation.xml.rels")) throw new Error("Not a valid PPTX file (missing presentation rels)");
  const presentationRels = relationshipMap(relationships(await requiredXml(pkg, "ppt/_rels/presentation.xml.rels")));

  const warnings: (string | Promise<string | null>)[] = [];
  const pending: Promise<void>[] = [];
  const slides: PptxSlide[] = [];
  const budget = new TextBudget(limits);
  const pictures = new PictureStore(host, (name) => pkg.location(name, bytes));
  const paths = slidePaths(presentation, presentationRels, pkg);
  const listed = new Set<string>();
  const progress = () => host.onProgress?.({ slidesDone: slides.length, slides: paths.length, picturesDone: pictures.done });
  progress();
  for (const [i, path] of paths.entries()) {
    checkCancelled({ cancelled });
    const n = i + 1;
    if (!pkg.has(path)) {
      warnings.push(`Slide ${n}: file ${path} not found in archive`);
      slides.push({ blocks: [], speakerNotes: "" });
      continue;
    }
    budget.startSlide();
    try {
      const doc = await pkg.xml(path);
      const relsPath = relsPathOf(path);
      const slideRels = pkg.has(relsPath) ? relationships(await pkg.xml(relsPath)) : [];
      const ctx: SlideContext = {
        n,
        path,
        pkg,
        rels: relationshipMap(slideRels),
        pictures,
        slideHeight,
        warnings,
        pending,
        budget,
        cancelled,
        listed,
      };
      const blocks = await slideBlocks(doc, ctx);
      let notes = "";
      try {
        notes = await speakerNotes(slideRels, ctx);
      } catch (e) {
        if (!(e instanceof PartError)) throw e;
        warnings.push(`Slide ${n}: speaker notes could not be read — ${e.message}`);
      }
      const hidden = doc.documentElement?.getAttribute("show");
      slides.push({ blocks, speakerNotes: notes, ...(hidden === "0" || hidden === "false" ? { hidden: true } : {}) });
    } catch (e) {
      if (!(e instanceof PartError)) throw e;
      warnings.push(`Slide ${n}: could not be read — ${e.message}`);
      slides.push({ blocks: [], speakerNotes: "" });
    }
    for (const cut of budget.cuts) warnings.push(`Slide ${n}: ${cut}`);
    progress();
  }

  // The entries over the bound that no slide showed (a video, an unused
  // picture) are listed with the other skipped items.
  for (const name of pkg.oversized()) if (!listed.has(name)) warnings.push(skippedAsTooLarge(name, limits));

  await Promise.all(pending);
  checkCancelled({ cancelled });
  for (const slide of slides) slide.blocks = slide.blocks.filter((b) => !(b as { failed?: boolean }).failed);
  progress();

  let presentationTitle = "";
  for (const slide of slides) {
    const title = slide.blocks.find((b) => b.kind === "ctrTitle" || b.kind === "title");
    if (title && "text" in title && title.text) {
      presentationTitle = title.text.replace(/\s*\n\s*/g, " ");
      break;
    }
  }
  const said = (await Promise.all(warnings)).filter((w): w is string => w !== null);
  return { slides, presentationTitle, warnings: said };
}

/** Reads a .pptx file in place; pictures are stored in the `assets` folder of `destDir`. */
export async function parsePptx(pptxPath: string, destDir: string, options: PptxParseOptions = {}): Promise<PptxDeck> {
  const io = options.io ?? nativeIo;
  const limits = withDefaults(options.limits ?? pptxLimits);
  const b64 = await io.readFile(pptxPath, limits.fileBytes);
  if (b64 === null) throw new Error(fileTooLarge(limits));
  options.onParsing?.();
  return parsePptxBytes(
    pptxPath,
    base64ToBytes(b64),
    {
      storePicture: (filename, bytes) => io.writeAsset(bytesToBase64(bytes), filename, destDir),
      onProgress: options.onProgress,
    },
    limits,
  );
}

// --- Markdown --------------------------------------------------------------------

function tableLines(headers: string[], rows: string[][]): string[] {
  // Cells arrive escaped, "|" included.
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const out = [line(headers), line(headers.map(() => "---"))];
  for (const row of rows) {
    const padded = [...row];
    while (padded.length < headers.length) padded.push("");
    out.push(line(padded));
  }
  return out;
}

const LIST_LINE = /^\s*-\s/;

export function slideMarkdown(slide: PptxSlide, n: number): string {
  const title =
    slide.blocks.find((b) => b.kind === "ctrTitle") ?? slide.blocks.find((b) => b.kind === "title") ?? null;
  const lines: string[] = [];
  if (slide.hidden) lines.push("<!-- hidden -->");
  if (title && "text" in title) {
    // A heading is one line: a title's lines are joined with spaces, so the
    // whole title stays the heading.
    const heading = title.text.split("\n").map((l) => l.trim()).filter(Boolean).join(" ");
    lines.push(`${title.kind === "ctrTitle" ? "#" : "##"} ${escapeInline(heading).replace(/#/g, "\\#")}`);
  }
  const start = lines.length;
  for (const block of slide.blocks) {
    if (block === title) continue;
    if (lines.length) lines.push("");
    if (block.kind === "body") {
      const nonBlank = block.text.split("\n").filter((l) => l.trim());
      if (nonBlank.length === 0) continue;
      if (nonBlank.length >= 2 && !nonBlank.some((l) => LIST_LINE.test(l))) {
        for (const l of nonBlank) lines.push(`- ${l.trim()}`);
      } else {
        lines.push(block.text);
      }
    } else if (block.kind === "image") {
      lines.push(`![](${block.assetFilename})`);
    } else if (block.kind === "table") {
      lines.push(...tableLines(block.headers, block.rows));
    }
  }
  if (lines.length === start && !title) lines.push(`<!-- slide ${n} -->`);
  const notes = slide.speakerNotes.trim();
  if (notes) lines.push("", "???", "", escapeNotes(notes));
  return lines.join("\n");
}

export function pptxFrontMatter(title: string, year: number = new Date().getFullYear()): string {
  // Line breaks become spaces; everything else that could end the quoted
  // value, its line or the block is escaped.
  const quoted = yamlQuoted((title || "Imported Presentation").replace(/\r?\n/g, " "));
  return [
    "---",
    `title: ${quoted}`,
    `date: ${year}`,
    "# theme: add your Wexa theme here",
    "# Imported from PPTX — review and adjust layouts as needed",
    "---",
  ].join("\n");
}

export function pptxToMarkdown(deck: PptxDeck, year?: number): string {
  const slides = deck.slides.map((s, i) => slideMarkdown(s, i + 1));
  return `${pptxFrontMatter(deck.presentationTitle, year)}\n\n${slides.join("\n\n---\n\n")}\n`;
}
