// The one self-contained HTML document that both the native PDF and the
// HTML export are made from: copies of the rendered slides in page markup,
// with their media, style sheets and fonts inlined as far as they can be.
import {
  cssString,
  designWidth,
  fitSvgToBox,
  imageMimeType,
  mermaidSvgCache,
  restoreDiagramStyles,
  videoMimeType,
  withOwnIds,
  type AspectRatio,
} from "../render";
import { invoke } from "../shell";
import { localMediaPath } from "../shell/localMedia";
import { isCssColor } from "../themes";
import { pageGeometry, type ExportLayoutOptions, type PageGeometry } from "./geometry";
import { cssSafeText, escapeNotes, scrubForExport, serializeElement } from "./markup";
import { workInTurns } from "./turns";

export interface PrintPage {
  html: string;
  geometry: PageGeometry;
  /**
   * Addresses of images, videos, background pictures and fonts that are
   * still outside the document (a failed read or fetch, web fonts), each
   * once. Empty when the file needs nothing else.
   */
  notInlined: string[];
}

type MediaKind = "image" | "video";

// --- addresses ----------------------------------------------------------------

const LOCAL_FILE_URL = /^asset:\/\/[^/]*\/(.*)$/i;

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The local path of one of the shell's local-file URLs, or null for any other address. */
export function localFileUrlPath(url: string): string | null {
  const m = LOCAL_FILE_URL.exec(url);
  if (!m) return localMediaPath(url);
  const path = percentDecode(m[1]);
  return path === "" ? null : path;
}

function ownOrigin(): string {
  return `${window.location.protocol}//${window.location.host}`;
}

/** The application's own address for `url`, or null when it lies elsewhere. */
export function ownAddress(url: string): string | null {
  if (url.startsWith("/") && !url.startsWith("//")) return ownOrigin() + url;
  const origin = ownOrigin();
  return url === origin || url.startsWith(`${origin}/`) ? url : null;
}

function isWebAddress(url: string): boolean {
  return url.startsWith("https://") || url.startsWith("http://");
}

// The engine encodes, off the page's thread: font files and pictures run to
// megabytes.
export function blobDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(blob);
  });
}

/** The page's own fetch of `url` as a data URL; rejects unless the response is OK. */
async function fetchedDataUrl(url: string, fallbackType: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const type = (response.headers.get("content-type") ?? "").split(";")[0].trim() || fallbackType;
  return blobDataUrl(new Blob([await response.arrayBuffer()], { type }));
}

/**
 * A data URL for one image or video source: local files through the native
 * read, the application's own files through the page, other web addresses
 * through the native fetch. Anything else, and every failure, answers the
 * source unchanged.
 */
export async function inlineMediaSource(src: string, kind: MediaKind): Promise<string> {
  const typeOf = kind === "image" ? imageMimeType : videoMimeType;
  try {
    const path = localFileUrlPath(src);
    if (path !== null) {
      const data = await invoke<string>("read_file_b64", { path });
      return `data:${typeOf(path)};base64,${data}`;
    }
    const own = ownAddress(src);
    if (own !== null) return await fetchedDataUrl(own, typeOf(src));
    if (isWebAddress(src)) {
      const [data, type] = await invoke<[string, string]>("fetch_url_b64", { url: src });
      return `data:${type};base64,${data}`;
    }
  } catch {
    // Left as it is; the caller lists what is still outside.
  }
  return src;
}

// --- copies -------------------------------------------------------------------

// url() in a style attribute, as the engine writes it back: quoted or not,
// with CSS escapes inside. Written so it runs in linear time: a slide's
// picture, inlined, makes an address of megabytes.
const STYLE_URL = /url\(\s*(?:"([^"\\]*(?:\\[\s\S][^"\\]*)*)"|'([^'\\]*(?:\\[\s\S][^'\\]*)*)'|([^\s"'()]+))\s*\)/gi;

function cssUnescape(text: string): string {
  return text.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n]?|([\s\S]))/g, (_whole, hex: string | undefined, ch: string | undefined) => {
    if (hex === undefined) return ch === "\n" ? "" : (ch ?? "");
    const code = parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
  });
}

function styleUrls(style: string): string[] {
  return [...style.matchAll(STYLE_URL)].map((m) => cssUnescape(m[1] ?? m[2] ?? m[3] ?? ""));
}

/** Background pictures in style attributes are media of the slide too. */
async function inlineStyleUrls(el: Element): Promise<void> {
  const style = el.getAttribute("style") ?? "";
  const urls = [...new Set(styleUrls(style))].filter((u) => u !== "" && !u.startsWith("data:"));
  if (urls.length === 0) return;
  const replaced = new Map<string, string>();
  await Promise.all(urls.map(async (u) => replaced.set(u, await inlineMediaSource(u, "image"))));
  const rewritten = style.replace(STYLE_URL, (whole, dq, sq, bare) => {
    const url = cssUnescape(dq ?? sq ?? bare ?? "");
    const next = replaced.get(url);
    return next === undefined || next === url ? whole : `url(${cssString(next)})`;
  });
  el.setAttribute("style", rewritten);
}

function inlineCopyMedia(copy: Element): Promise<unknown> {
  const jobs: Promise<unknown>[] = [];
  const media: [string, MediaKind][] = [
    ["img", "image"],
    ["video", "video"],
  ];
  for (const [selector, kind] of media) {
    for (const el of copy.querySelectorAll(selector)) {
      const src = el.getAttribute("src");
      if (!src) continue;
      jobs.push(
        inlineMediaSource(src, kind).then((next) => {
          if (next !== src) el.setAttribute("src", next);
        }),
      );
    }
  }
  for (const el of [copy, ...copy.querySelectorAll("[style]")]) {
    if (/url\(/i.test(el.getAttribute("style") ?? "")) jobs.push(inlineStyleUrls(el));
  }
  return Promise.all(jobs);
}

let diagramCopies = 0;

/** Diagrams that have not drawn in the copy take their drawing from the cache, with ids of their own. */
function replaceDiagramsForPrint(copy: Element): void {
  for (const el of copy.querySelectorAll("[data-mermaid-src]")) {
    if (el.querySelector("svg")) continue;
    const svg = mermaidSvgCache.get(el.getAttribute("data-mermaid-src") ?? "");
    if (svg === undefined) continue;
    el.innerHTML = fitSvgToBox(withOwnIds(svg, `print-mermaid-${++diagramCopies}`));
    el.setAttribute("class", "sl-mermaid");
    // The placeholder's own look (faded, centred text) is not the drawing's.
    el.removeAttribute("style");
  }
}

const PRINT_COLOURS = "-webkit-print-color-adjust: exact !important; print-color-adjust: exact !important";

function forcePrintColours(copy: Element): void {
  for (const el of [copy, ...copy.querySelectorAll("*")]) {
    const style = (el.getAttribute("style") ?? "").trim();
    el.setAttribute("style", style === "" ? PRINT_COLOURS : `${style.replace(/;\s*$/, "")}; ${PRINT_COLOURS}`);
  }
}

function collectNotInlined(copy: Element, into: Set<string>): void {
  for (const el of copy.querySelectorAll("img[src], video[src]")) {
    const src = el.getAttribute("src") ?? "";
    if (src !== "" && !src.startsWith("data:")) into.add(src);
  }
  for (const el of [copy, ...copy.querySelectorAll("[style]")]) {
    for (const url of styleUrls(el.getAttribute("style") ?? "")) {
      if (url !== "" && !url.startsWith("data:")) into.add(url);
    }
  }
}

// --- style sheets and fonts ------------------------------------------------------

/** Splits `text` at the top-level occurrences of `separator`: not inside quotes or brackets. */
function splitTopLevel(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") i++;
    else if (quote) {
      if (ch === quote) quote = "";
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === "(") depth++;
    else if (ch === ")") depth = Math.max(0, depth - 1);
    else if (ch === separator && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

/** The family names of a `font-family` value, unquoted and in lower case. */
export function fontFamilyNames(value: string): string[] {
  return splitTopLevel(value, ",")
    .map((name) => {
      const n = name.trim();
      const quoted = n.length >= 2 && (n[0] === '"' || n[0] === "'") && n[n.length - 1] === n[0];
      return (quoted ? n.slice(1, -1) : n).replace(/\\(.)/g, "$1").replace(/\s+/g, " ").toLowerCase();
    })
    .filter((n) => n !== "");
}

/**
 * The font families the rendered slides can draw with: every family the
 * style of one of their elements names, or of the text it adds before or
 * after itself or as its list marker. Undefined when a style cannot be
 * read: then no face may be left out.
 */
export function fontFamiliesInUse(elements: readonly HTMLElement[], doc: Document = document): Set<string> | undefined {
  const families = new Set<string>();
  for (const root of elements) if (!addFontFamilies(root, families, doc)) return undefined;
  return families;
}

/** Adds the families `root` draws with (see `fontFamiliesInUse`); false when a style cannot be read. */
function addFontFamilies(root: HTMLElement, families: Set<string>, doc: Document = document): boolean {
  const view = doc.defaultView ?? window;
  const add = (value: string | undefined) => {
    for (const name of fontFamilyNames(value ?? "")) families.add(name);
  };
  try {
    for (const el of [root, ...root.querySelectorAll("*")]) {
      const style = view.getComputedStyle(el);
      add(style.fontFamily);
      for (const pseudo of ["::before", "::after"]) {
        const added = view.getComputedStyle(el, pseudo);
        if (added.content && added.content !== "none" && added.content !== "normal") add(added.fontFamily);
      }
      if (style.display === "list-item") add(view.getComputedStyle(el, "::marker").fontFamily);
    }
  } catch {
    return false;
  }
  return true;
}

const FONT_FACE_RULE = 5;

/**
 * One face's rule as the print page needs it, or "" when none of `families`
 * is its family. A face offered in several formats keeps only its WOFF2
 * file, which every engine that reads the page picks first: the others only
 * make the page heavier to carry and to read.
 */
export function fontFaceText(rule: CSSFontFaceRule, families: ReadonlySet<string>): string {
  const family = fontFamilyNames(rule.style.getPropertyValue("font-family"))[0];
  if (family === undefined || !families.has(family)) return "";
  const text = rule.cssText;
  const src = rule.style.getPropertyValue("src");
  const sources = splitTopLevel(src, ",").map((s) => s.trim());
  const woff2 = sources.find((s) => /\bformat\(\s*(["']?)woff2\1\s*\)/i.test(s));
  if (sources.length < 2 || woff2 === undefined || !text.includes(src)) return text;
  return text.replace(src, woff2);
}

function ruleText(rule: CSSRule, families: ReadonlySet<string> | undefined): string {
  if (families && rule.type === FONT_FACE_RULE) return fontFaceText(rule as CSSFontFaceRule, families);
  return rule.cssText;
}

async function sheetText(sheet: CSSStyleSheet, families?: ReadonlySet<string>): Promise<string> {
  try {
    return [...sheet.cssRules].map((r) => ruleText(r, families)).filter((t) => t !== "").join("\n");
  } catch {
    if (!sheet.href) return "";
    try {
      const response = await fetch(sheet.href);
      return response.ok ? await response.text() : "";
    } catch {
      return "";
    }
  }
}

const FONT_URL = /url\(\s*(["']?)([^\s"')]+)\1\s*\)/gi;
const FONT_EXTENSION = /\.(?:woff2?|ttf|otf|eot)$/i;

const FONT_TYPES: Record<string, string> = {
  woff: "font/woff",
  woff2: "font/woff2",
  ttf: "font/ttf",
  otf: "font/otf",
  eot: "application/vnd.ms-fontobject",
};

function fontType(url: string): string {
  return FONT_TYPES[url.slice(url.lastIndexOf(".") + 1).toLowerCase()] ?? "application/octet-stream";
}

/**
 * The application's own font files in `css` become data URLs, each fetched
 * once; web fonts and other addresses stay, and are answered as the rest.
 */
export async function inlineFonts(css: string): Promise<{ css: string; notInlined: string[] }> {
  const addresses = new Set<string>();
  for (const m of css.matchAll(FONT_URL)) if (FONT_EXTENSION.test(m[2])) addresses.add(m[2]);
  const dataUrls = new Map<string, string>();
  await Promise.all(
    [...addresses].map(async (address) => {
      const own = ownAddress(address);
      if (own === null) return;
      try {
        dataUrls.set(address, await fetchedDataUrl(own, fontType(address)));
      } catch {
        // Stays as it is.
      }
    }),
  );
  const rewritten = css.replace(FONT_URL, (whole, quote: string, address: string) => {
    const data = FONT_EXTENSION.test(address) ? dataUrls.get(address) : undefined;
    return data === undefined ? whole : `url(${quote}${data}${quote})`;
  });
  return { css: rewritten, notInlined: [...addresses].filter((a) => !dataUrls.has(a)) };
}

/**
 * Every style sheet of the page, in document order. With `families`, a
 * font face whose family is not among them is left out, and so is every
 * file of a face but its WOFF2 one (see `fontFaceText`).
 */
export async function collectStyleSheets(doc: Document = document, families?: ReadonlySet<string>): Promise<string> {
  const texts = await Promise.all([...doc.styleSheets].map((s) => sheetText(s as CSSStyleSheet, families)));
  return texts.join("\n");
}

// --- the document -------------------------------------------------------------

// Only a real CSS colour may reach the page rules: nothing that could end
// a declaration, a rule or the style element, nor an address such as
// url(//host/x), which the characters of a colour alone would let through.
function backgroundColour(elements: readonly HTMLElement[]): string {
  const frame = elements[0]?.querySelector(".slide-frame");
  if (!frame) return "";
  const value = getComputedStyle(frame).getPropertyValue("--sl-bg").trim();
  return isCssColor(value) && !/[;{}<]/.test(value) ? value : "";
}

function colourAdjust(): string {
  return "*, *::before, *::after { -webkit-print-color-adjust: exact !important; print-color-adjust: exact !important; color-adjust: exact !important; }";
}

/** The print page's own rules; they follow the collected sheets and win over them. */
export function printPageRules(g: PageGeometry, background: string): string {
  const frameW = designWidth * g.slideScale;
  const frameH = g.slideNativeHpx * g.slideScale;
  const frameBackground = background ? ` background: ${background} !important;` : "";
  return [
    `@page { size: ${g.pageWmm}mm ${g.pageHmm}mm; margin: 0; }`,
    colourAdjust(),
    `@media print { ${colourAdjust()} }`,
    "html, body { margin: 0 !important; padding: 0 !important; width: auto !important; height: auto !important; min-height: 0 !important; max-height: none !important; overflow: visible !important; zoom: 1 !important; }",
    `.wexa-page { display: block !important; width: ${g.pageWpx}px !important; height: ${g.pageHpx}px !important; overflow: hidden !important; break-after: page; page-break-after: always; position: relative !important; margin: 0 !important; background: ${background || "#fff"} !important; }`,
    ".wexa-page:last-child { break-after: avoid; page-break-after: avoid; }",
    `.wexa-content { position: absolute !important; inset: ${g.marginPx}px !important; box-sizing: border-box !important; }`,
    ".wexa-center { display: flex !important; align-items: center !important; justify-content: center !important; }",
    ".wexa-col { display: flex !important; flex-direction: column !important; }",
    `.wexa-grid { display: grid !important; grid-template-columns: repeat(${g.cols}, ${g.cellWpx}px) !important; grid-auto-rows: ${g.cellHpx}px !important; gap: ${g.gapPx}px !important; align-content: center !important; justify-content: center !important; }`,
    ".wexa-slot { display: flex !important; align-items: center !important; justify-content: center !important; overflow: hidden !important; }",
    `.wexa-grid .wexa-slot { width: ${g.cellWpx}px !important; height: ${g.cellHpx}px !important; }`,
    `.wexa-col .wexa-slot { width: 100% !important; height: ${g.cellHpx}px !important; flex: 0 0 auto !important; }`,
    ".wexa-center .wexa-slot { width: 100% !important; height: 100% !important; }",
    `.wexa-frame { position: relative !important; box-sizing: border-box !important; width: ${frameW}px !important; height: ${frameH}px !important; overflow: hidden !important; flex: 0 0 auto !important;${frameBackground} }`,
    ".wexa-grid .wexa-frame { border: 1px solid #c8c8c8 !important; }",
    `.wexa-scale { width: ${designWidth}px !important; height: ${g.slideNativeHpx}px !important; transform: scale(${g.slideScale}) !important; transform-origin: top left !important; }`,
    `.wexa-notes { flex: 1 1 auto !important; box-sizing: border-box !important; margin-top: ${g.gapPx}px !important; padding: 20px 24px !important; font: 18px/1.55 -apple-system, system-ui, sans-serif !important; color: #111 !important; background: #fff !important; white-space: pre-wrap !important; overflow: hidden !important; border-top: 2px solid #999 !important; }`,
  ].join("\n");
}

function slot(copyHtml: string): string {
  return `<div class="wexa-slot"><div class="wexa-frame"><div class="wexa-scale">${copyHtml}</div></div></div>`;
}

function pages(g: PageGeometry, slots: string[], options: ExportLayoutOptions): string {
  if (g.mode === "nup") {
    const perPage = options.perPage ?? 1;
    const out: string[] = [];
    for (let i = 0; i < slots.length; i += perPage) {
      out.push(`<div class="wexa-page"><div class="wexa-content wexa-grid">${slots.slice(i, i + perPage).join("")}</div></div>`);
    }
    return out.join("\n");
  }
  if (g.mode === "notes") {
    return slots
      .map((s, i) => {
        const notes = escapeNotes((options.notes?.[i] ?? "").trim());
        return `<div class="wexa-page"><div class="wexa-content wexa-col">${s}<div class="wexa-notes">${notes}</div></div></div>`;
      })
      .join("\n");
  }
  return slots.map((s) => `<div class="wexa-page"><div class="wexa-content wexa-center">${s}</div></div>`).join("\n");
}

/**
 * The print page for the rendered slide elements, with what is still
 * outside it. The live elements are only read: all work is on deep copies.
 * The work goes slide by slide in turns (see `workInTurns`), so a long deck
 * never holds the window; aborting `signal` stops it with `ExportCancelled`.
 */
export async function buildPrintPage(
  elements: readonly HTMLElement[],
  aspect: AspectRatio,
  options: ExportLayoutOptions = {},
  signal?: AbortSignal,
): Promise<PrintPage> {
  const pause = workInTurns(signal);
  const geometry = pageGeometry(aspect, options);
  const background = backgroundColour(elements);
  const copies: HTMLElement[] = [];
  // Style attributes are rewritten before the media go in: the engine reads
  // a style again on every write, and an inlined picture makes it megabytes.
  for (const el of elements) {
    const copy = el.cloneNode(true) as HTMLElement;
    restoreDiagramStyles(copy);
    replaceDiagramsForPrint(copy);
    forcePrintColours(copy);
    copies.push(copy);
    await pause();
  }
  await Promise.all(copies.map(inlineCopyMedia));
  const notInlined = new Set<string>();
  for (const copy of copies) {
    scrubForExport(copy);
    collectNotInlined(copy, notInlined);
    await pause();
  }
  // Faces no slide draws with are left out: inlined, they would make the
  // page megabytes larger, and slower to hand over and to read again.
  let families: Set<string> | undefined = new Set<string>();
  for (const el of elements) {
    if (!addFontFamilies(el, families)) {
      families = undefined;
      break;
    }
    await pause();
  }
  const sheets = await collectStyleSheets(document, families);
  await pause();
  const fonts = await inlineFonts(sheets);
  for (const font of fonts.notInlined) notInlined.add(font);
  await pause();

  const css = cssSafeText(`${fonts.css}\n${printPageRules(geometry, background)}`);
  const slots: string[] = [];
  for (const copy of copies) {
    slots.push(slot(serializeElement(copy)));
    await pause();
  }
  const body = pages(geometry, slots, options);
  const html =
    `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><style>${css}</style></head>` + `<body>\n${body}\n</body></html>`;
  return { html, geometry, notInlined: [...notInlined] };
}

/** The print page as text (the native PDF and the HTML export). */
export async function buildPrintHtml(
  elements: readonly HTMLElement[],
  aspect: AspectRatio,
  options: ExportLayoutOptions = {},
): Promise<string> {
  return (await buildPrintPage(elements, aspect, options)).html;
}
