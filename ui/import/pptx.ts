// PowerPoint files (.pptx) to Wexa decks: slide order, titles, body text
// with bullet levels, pictures stored beside the deck, tables and speaker
// notes. Layout, themes and decoration are left behind as warnings.
//
// The file comes from outside, so it is treated as hostile: the archive is
// bounded before anything is inflated and again while inflating, XML parts
// with a document type declaration are refused (no entity expansion), and
// picture extensions are reduced to letters and digits before they name a
// file. Text reaches the Markdown as text; the deck's own rules escape it
// when it is drawn.
import type JSZipType from "jszip";
import { invoke } from "../shell";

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
}

export interface PptxDeck {
  slides: PptxSlide[];
  presentationTitle: string;
  warnings: string[];
}

/** Bounds on what an archive may make the page read and inflate. */
export interface PptxLimits {
  fileBytes: number;
  entries: number;
  entryBytes: number;
  totalBytes: number;
}

export const pptxLimits: PptxLimits = {
  fileBytes: 200 * 1024 * 1024,
  entries: 10_000,
  entryBytes: 100 * 1024 * 1024,
  totalBytes: 500 * 1024 * 1024,
};

export const PPTX_TOO_LARGE = "This PowerPoint file is too large to import";

/** The native side as the import uses it; tests hand in their own. */
export interface PptxIo {
  /** The file's bytes as base64, or null when it is larger than `maxBytes`. */
  readFile(path: string, maxBytes: number): Promise<string | null>;
  /** Stores a picture in the deck's assets folder; answers the stored name. */
  writeAsset(data: string, filename: string, destDir: string): Promise<string>;
}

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

export interface PptxParseOptions {
  io?: PptxIo;
  limits?: PptxLimits;
  /** Called once the file has been read, when parsing begins. */
  onParsing?: () => void;
}

let jszip: Promise<typeof JSZipType> | null = null;
const loadJSZip = () => (jszip ??= import("jszip").then((m) => m.default));

// --- bytes -----------------------------------------------------------------------

function base64ToBytes(b64: string): Uint8Array {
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

// Password-protected Office files are not ZIP archives but OLE containers.
const OLE_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

interface StreamHelper {
  on(event: "data", cb: (chunk: Uint8Array) => void): StreamHelper;
  on(event: "end", cb: () => void): StreamHelper;
  on(event: "error", cb: (e: Error) => void): StreamHelper;
  resume(): StreamHelper;
  pause(): StreamHelper;
}

/** The archive with its entries read under the limits. */
class Package {
  private inflated = 0;
  private readonly decoder = new TextDecoder("utf-8");

  constructor(
    private readonly zip: JSZipType,
    private readonly limits: PptxLimits,
  ) {}

  has(name: string): boolean {
    const f = this.zip.files[name];
    return !!f && !f.dir;
  }

  names(): string[] {
    return Object.keys(this.zip.files).filter((n) => !this.zip.files[n].dir);
  }

  /** Inflates one entry, counting every byte, so a header that lies about its size cannot help. */
  bytes(name: string): Promise<Uint8Array> {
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
          if (size > this.limits.entryBytes || this.inflated > this.limits.totalBytes) {
            done = true;
            stream.pause();
            reject(new Error(PPTX_TOO_LARGE));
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

  async xml(name: string): Promise<Document> {
    const text = this.decoder.decode(await this.bytes(name));
    // Office parts never carry a document type; one can only be there to
    // expand entities or reach outside the file.
    if (/<!DOCTYPE|<!ENTITY/i.test(text)) {
      throw new Error(`Not a valid PPTX file (document type declaration in ${name})`);
    }
    return new DOMParser().parseFromString(text, "application/xml");
  }
}

async function openPackage(b64: string, limits: PptxLimits): Promise<Package> {
  const bytes = base64ToBytes(b64);
  if (OLE_SIGNATURE.every((b, i) => bytes[i] === b)) {
    throw new Error("This file is encrypted (password-protected) and is not a PowerPoint archive");
  }
  const JSZip = await loadJSZip();
  const zip = await JSZip.loadAsync(bytes);
  const entries = Object.values(zip.files);
  if (entries.length > limits.entries) throw new Error(PPTX_TOO_LARGE);
  // The sizes the archive declares, checked before anything is inflated.
  let declared = 0;
  for (const entry of entries) {
    const size = (entry as unknown as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize ?? 0;
    if (size > limits.entryBytes) throw new Error(PPTX_TOO_LARGE);
    declared += Math.max(0, size);
  }
  if (declared > limits.totalBytes) throw new Error(PPTX_TOO_LARGE);
  return new Package(zip, limits);
}

// --- XML lookups -----------------------------------------------------------------

function first(root: Element | Document, local: string, namespaces: string[]): Element | null {
  for (const ns of namespaces) {
    const found = root.getElementsByTagNameNS(ns, local)[0];
    if (found) return found;
  }
  return null;
}

const all = (root: Element | Document, ns: string, local: string) => Array.from(root.getElementsByTagNameNS(ns, local));

const childrenNamed = (el: Element, ns: string, local: string) =>
  Array.from(el.children).filter((c) => c.namespaceURI === ns && c.localName === local);

const childNamed = (el: Element | null | undefined, ns: string, local: string) =>
  el ? (childrenNamed(el, ns, local)[0] ?? null) : null;

function rAttr(el: Element, local: string): string | null {
  return el.getAttributeNS(NS_R, local) ?? el.getAttribute(`r:${local}`);
}

function intAttr(el: Element | null, name: string, fallback: number): number {
  const n = Number.parseInt(el?.getAttribute(name) ?? "", 10);
  return Number.isFinite(n) ? n : fallback;
}

interface Relationship {
  id: string;
  target: string;
}

function relationships(doc: Document | null): Relationship[] {
  if (!doc) return [];
  return Array.from(doc.getElementsByTagName("Relationship")).map((r) => ({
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

// --- text ------------------------------------------------------------------------

const BULLET_MARKS = (pPr: Element | null) =>
  !!pPr && (childNamed(pPr, NS_A, "buChar") !== null || childNamed(pPr, NS_A, "buAutoNum") !== null);
const NO_BULLET = (pPr: Element | null) => !!pPr && childNamed(pPr, NS_A, "buNone") !== null;

function isBullet(pPr: Element | null, level: number, lstStyle: Element | null): boolean {
  if (NO_BULLET(pPr)) return false;
  if (BULLET_MARKS(pPr)) return true;
  const n = level >= 0 && level <= 8 ? level + 1 : 1;
  const lvl = childNamed(lstStyle, NS_A, `lvl${n}pPr`);
  return BULLET_MARKS(lvl) && !NO_BULLET(lvl);
}

/** The lines of a text body, bullets written as "- " indented two spaces per level. */
export function textOfBody(txBody: Element | null): string {
  if (!txBody) return "";
  const lstStyle = childNamed(txBody, NS_A, "lstStyle");
  const lines: string[] = [];
  for (const p of all(txBody, NS_A, "p")) {
    let text = "";
    for (const child of Array.from(p.children)) {
      if (child.namespaceURI !== NS_A) continue;
      if (child.localName === "r") text += childNamed(child, NS_A, "t")?.textContent ?? "";
      else if (child.localName === "br") text += "\n";
    }
    text = text.trim();
    if (!text) continue;
    const pPr = childNamed(p, NS_A, "pPr");
    const level = Math.max(0, intAttr(pPr, "lvl", 0));
    lines.push(isBullet(pPr, level, lstStyle) ? `${"  ".repeat(level)}- ${text}` : text);
  }
  return lines.join("\n");
}

// --- positions -------------------------------------------------------------------

function offY(xfrm: Element | null): number {
  return intAttr(childNamed(xfrm, NS_A, "off"), "y", 0);
}

/** The top edge in EMU, mapped through every enclosing group's transform. */
function topOf(shape: Element): number {
  let y = offY(first(shape, "xfrm", [NS_A]));
  for (let el = shape.parentElement; el; el = el.parentElement) {
    if (el.namespaceURI === NS_P && el.localName === "spTree") break;
    if (el.namespaceURI !== NS_P || el.localName !== "grpSp") continue;
    const xfrm = childNamed(childNamed(el, NS_P, "grpSpPr"), NS_A, "xfrm");
    if (!xfrm) continue;
    const ext = intAttr(childNamed(xfrm, NS_A, "ext"), "cy", 1) || 1;
    const chOff = intAttr(childNamed(xfrm, NS_A, "chOff"), "y", 0);
    const chExt = intAttr(childNamed(xfrm, NS_A, "chExt"), "cy", 1) || 1;
    y = offY(xfrm) + ((y - chOff) * ext) / chExt;
  }
  return y;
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

interface SlideContext {
  n: number;
  path: string;
  pkg: Package;
  rels: Map<string, string>;
  destDir: string;
  io: PptxIo;
  slideHeight: number;
  warnings: string[];
}

async function slideBlocks(doc: Document, ctx: SlideContext): Promise<PptxBlock[]> {
  const tree = first(doc, "spTree", [NS_P, NS_A]);
  if (!tree) return [];
  const warn = (rest: string) => ctx.warnings.push(`Slide ${ctx.n}: ${rest}`);
  const top = (y: number) => y / ctx.slideHeight;
  const texts: PptxBlock[] = [];
  const pictures: PptxBlock[] = [];
  const tables: PptxBlock[] = [];

  for (const sp of all(tree, NS_P, "sp")) {
    const text = textOfBody(first(sp, "txBody", [NS_P, NS_A])).trim();
    if (!text) continue;
    const type = first(sp, "ph", [NS_P, NS_A])?.getAttribute("type") ?? "body";
    const kind = type === "ctrTitle" || type === "title" ? type : "body";
    texts.push({ kind, text, top: top(topOf(sp)) });
  }

  let picture = 0;
  for (const pic of all(tree, NS_P, "pic")) {
    const fill = first(pic, "blipFill", [NS_P, NS_A]);
    const blip = fill ? first(fill, "blip", [NS_A]) : null;
    const id = blip ? rAttr(blip, "embed") : null;
    const target = id ? ctx.rels.get(id) : undefined;
    if (target === undefined) continue;
    const media = resolveTarget(ctx.path, target);
    const ext = safeExtension(media);
    if (ext === "wmf" || ext === "emf") {
      warn(`vector image (.${ext}) skipped — not supported in browser`);
      continue;
    }
    if (!ctx.pkg.has(media)) {
      warn(`could not find media file ${media}`);
      continue;
    }
    picture += 1;
    const data = bytesToBase64(await ctx.pkg.bytes(media));
    const filename = `pptx_slide${ctx.n}_img${picture}${ext ? `.${ext}` : ""}`;
    try {
      const stored = await ctx.io.writeAsset(data, filename, ctx.destDir);
      pictures.push({ kind: "image", assetFilename: `assets/${stored}`, top: top(topOf(pic)) });
    } catch (e) {
      warn(`failed to save image — ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  for (const frame of all(tree, NS_P, "graphicFrame")) {
    const data = first(frame, "graphicData", [NS_A]);
    if (!data) continue;
    const uri = data.getAttribute("uri") ?? "";
    if (uri.includes("/table")) {
      const tbl = first(data, "tbl", [NS_A]);
      const rows = tbl
        ? childrenNamed(tbl, NS_A, "tr").map((tr) =>
            childrenNamed(tr, NS_A, "tc").map((tc) => textOfBody(childNamed(tc, NS_A, "txBody")).replace(/\n/g, " ").trim()),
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

async function speakerNotes(slideRels: Relationship[], ctx: SlideContext): Promise<string> {
  const rel = slideRels.find((r) => r.target.includes("notesSlide"));
  if (!rel) return "";
  const path = resolveTarget(ctx.path, rel.target);
  if (!ctx.pkg.has(path)) return "";
  const tree = first(await ctx.pkg.xml(path), "spTree", [NS_P, NS_A]);
  if (!tree) return "";
  const parts: string[] = [];
  for (const sp of all(tree, NS_P, "sp")) {
    if (first(sp, "ph", [NS_P, NS_A])?.getAttribute("type") === "sldImg") continue;
    const text = textOfBody(first(sp, "txBody", [NS_P, NS_A])).trim();
    if (text) parts.push(text);
  }
  return parts.join("\n\n");
}

function slidePaths(presentation: Document, rels: Map<string, string>, pkg: Package): string[] {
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

/** Reads a .pptx file; pictures are stored in the `assets` folder of `destDir`. */
export async function parsePptx(pptxPath: string, destDir: string, options: PptxParseOptions = {}): Promise<PptxDeck> {
  const io = options.io ?? nativeIo;
  const limits = options.limits ?? pptxLimits;
  const b64 = await io.readFile(pptxPath, limits.fileBytes);
  if (b64 === null) throw new Error(PPTX_TOO_LARGE);
  options.onParsing?.();
  const pkg = await openPackage(b64, limits);

  if (!pkg.has("ppt/presentation.xml")) throw new Error("Not a valid PPTX file (missing ppt/presentation.xml)");
  const presentation = await pkg.xml("ppt/presentation.xml");
  const size = first(presentation, "sldSz", [NS_P]);
  const cy = intAttr(size, "cy", 0);
  const slideHeight = intAttr(size, "cx", 0) && cy ? cy : DEFAULT_SLIDE_HEIGHT;

  if (!pkg.has("ppt/_rels/presentation.xml.rels")) throw new Error("Not a valid PPTX file (missing presentation rels)");
  const presentationRels = relationshipMap(relationships(await pkg.xml("ppt/_rels/presentation.xml.rels")));

  const warnings: string[] = [];
  const slides: PptxSlide[] = [];
  for (const [i, path] of slidePaths(presentation, presentationRels, pkg).entries()) {
    const n = i + 1;
    if (!pkg.has(path)) {
      warnings.push(`Slide ${n}: file ${path} not found in archive`);
      slides.push({ blocks: [], speakerNotes: "" });
      continue;
    }
    const doc = await pkg.xml(path);
    const relsPath = relsPathOf(path);
    const slideRels = pkg.has(relsPath) ? relationships(await pkg.xml(relsPath)) : [];
    const ctx: SlideContext = {
      n,
      path,
      pkg,
      rels: relationshipMap(slideRels),
      destDir,
      io,
      slideHeight,
      warnings,
    };
    const blocks = await slideBlocks(doc, ctx);
    slides.push({ blocks, speakerNotes: await speakerNotes(slideRels, ctx) });
  }

  let presentationTitle = "";
  for (const slide of slides) {
    const title = slide.blocks.find((b) => b.kind === "ctrTitle" || b.kind === "title");
    if (title && "text" in title && title.text) {
      presentationTitle = title.text;
      break;
    }
  }
  return { slides, presentationTitle, warnings };
}

// --- Markdown --------------------------------------------------------------------

function tableLines(headers: string[], rows: string[][]): string[] {
  const cell = (c: string) => c.replace(/\|/g, "\\|");
  const line = (cells: string[]) => `| ${cells.map(cell).join(" | ")} |`;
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
  if (title && "text" in title) lines.push(`${title.kind === "ctrTitle" ? "#" : "##"} ${title.text}`);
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
  if (lines.length === 0) lines.push(`<!-- slide ${n} -->`);
  const notes = slide.speakerNotes.trim();
  if (notes) lines.push("", "???", "", notes);
  return lines.join("\n");
}

export function pptxFrontMatter(title: string, year: number = new Date().getFullYear()): string {
  // Backslashes are escaped too and line breaks become spaces: either would
  // otherwise break the double-quoted value or end the block early.
  const quoted = (title || "Imported Presentation")
    .replace(/\\/g, "\\\\")
    .replace(/"/g, '\\"')
    .replace(/\r?\n/g, " ");
  return [
    "---",
    `title: "${quoted}"`,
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
