// Pictures of rendered slides: the raster PDF written when native printing
// fails, and printing through the engine's own print dialog. Both rest on
// one capture of a slide as a JPEG at twice its layout size, with the
// slide's images and diagrams drawn in by the capture itself, and on the
// diagram rasteriser, which the PowerPoint export uses as well.
import { diagramStylesAttribute, imageMimeType, mermaidLibrarySource, mermaidSvgCache, renderMermaid, type AspectRatio } from "../render";
import { invoke } from "../shell";
import { mermaidInitDirective, type Theme } from "../themes";
import { scrubForExport } from "./markup";
import { pageGeometry } from "./geometry";
import { throwIfCancelled, type ExportFileResult, type PrintOutcome, type SlideSequence, type WorkHooks } from "./orchestration";
import { blobDataUrl, localFileUrlPath } from "./printPage";
import { frameTurn } from "../boot/frameTurns";
import type { JpegAnswer, JpegRequest } from "./jpegWorker";
import { yieldToPage } from "../boot/nextFrame";

export const rasterPageWidthMm = 254;
export const jpegQuality = 0.95;
export const capturePixelRatio = 2;
export const rasterCanvasSide = 1200;
const workWidth = 1200;
const workHeight = 900;
const drawingMargin = 12;
const labelLineHeight = 1.35;
const labelBaseline = 0.85;

const SVG_NS = "http://www.w3.org/2000/svg";

/** A diagram as a PNG picture. */
export interface DiagramRaster {
  dataUrl: string;
  aspectRatio: number;
}

/**
 * Turns one rendered slide into a JPEG data URL. A picture that cannot be
 * drawn leaves its own place empty and is told to `onProblem` in words.
 */
export type SlideCapture = (
  element: HTMLElement,
  theme: Theme,
  onProblem?: (text: string) => void,
  session?: CaptureSession,
) => Promise<string>;

/** Stands in for a picture that cannot be loaded: its place stays empty. */
export const emptyPicture =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

const nameLength = 80;

/**
 * A picture's address as a person reads it: a file's path (the export's
 * message writes it from the deck's folder), a web address, or what it is.
 */
export function pictureName(src: string): string {
  if (src.startsWith("data:")) return "an embedded picture";
  const path = localFileUrlPath(src);
  if (path !== null) return `“${path}”`;
  return `“${src.length > nameLength ? `${src.slice(0, nameLength)}…` : src}”`;
}

/** What went wrong, in words: a failed load is an event, which says nothing as text. */
function errorWords(error: unknown): string {
  if (typeof Event !== "undefined" && error instanceof Event) {
    const target = error.target;
    if (target instanceof HTMLImageElement && target.src && !target.src.startsWith("data:"))
      return `the picture ${pictureName(target.src)} could not be loaded`;
    return "a picture on it could not be loaded";
  }
  if (error instanceof Error) return error.message;
  return String(error);
}

export function captureWarning(position: number, error: unknown): string {
  return `Slide ${position}: capture failed — ${errorWords(error)}`;
}

/** A problem with one picture of the slide at `position` (1-based). */
export function pictureWarning(position: number, text: string): string {
  return `Slide ${position}: ${text}`;
}

// --- the diagram rasteriser ------------------------------------------------------

/** The text lines of a label drawn as HTML: `br` ends a line, other elements are entered. */
function labelLines(node: Node): string[] {
  const lines: string[] = [];
  let current = "";
  const walk = (n: Node) => {
    for (const child of n.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) current += child.nodeValue ?? "";
      else if (child.nodeType === Node.ELEMENT_NODE) {
        if ((child as Element).localName.toLowerCase() === "br") {
          lines.push(current);
          current = "";
        } else walk(child);
      }
    }
  };
  walk(node);
  if (current !== "") lines.push(current);
  return lines.map((l) => l.trim()).filter((l) => l !== "");
}

function numberAttr(el: Element, name: string, fallback: number): number {
  const v = parseFloat(el.getAttribute(name) ?? "");
  return Number.isFinite(v) ? v : fallback;
}

/**
 * Labels drawn as HTML inside `foreignObject` do not survive being drawn as
 * a picture on every engine; they become SVG text, centred in their box.
 */
export function foreignObjectsToText(svg: SVGSVGElement): void {
  for (const fo of [...svg.querySelectorAll("foreignObject")]) {
    const lines = labelLines(fo);
    if (lines.length === 0) {
      fo.remove();
      continue;
    }
    const x = numberAttr(fo, "x", 0);
    const y = numberAttr(fo, "y", 0);
    const width = numberAttr(fo, "width", 100);
    const height = numberAttr(fo, "height", 20);
    const first = fo.firstElementChild;
    const style = first ? (first.ownerDocument.defaultView ?? window).getComputedStyle(first) : null;
    const size = parseFloat(style?.fontSize ?? "") || 14;
    const family = style?.fontFamily || "Arial, sans-serif";
    const lineHeight = size * labelLineHeight;
    const text = svg.ownerDocument.createElementNS(SVG_NS, "text");
    text.setAttribute("text-anchor", "middle");
    text.setAttribute("font-size", String(size));
    text.setAttribute("font-family", family);
    const top = y + (height - lines.length * lineHeight) / 2 + size * labelBaseline;
    lines.forEach((line, i) => {
      const span = svg.ownerDocument.createElementNS(SVG_NS, "tspan");
      span.setAttribute("x", String(x + width / 2));
      span.setAttribute("y", String(top + i * lineHeight));
      span.textContent = line;
      text.appendChild(span);
    });
    fo.replaceWith(text);
  }
}

/** The canvas for markup: the view box's proportions with its longest side 1200, else 1200 × 900. */
export function rasterCanvasSize(markup: string): { width: number; height: number } {
  const open = /<svg\b[^>]*>/i.exec(markup)?.[0] ?? "";
  const viewBox = /\sviewBox\s*=\s*["']([^"']*)["']/i.exec(open)?.[1];
  const parts = (viewBox ?? "").trim().split(/[\s,]+/).map(Number);
  if (parts.length === 4 && parts.every(Number.isFinite) && parts[2] > 0 && parts[3] > 0) {
    const [, , w, h] = parts;
    return w >= h
      ? { width: rasterCanvasSide, height: Math.round((rasterCanvasSide * h) / w) }
      : { width: Math.round((rasterCanvasSide * w) / h), height: rasterCanvasSide };
  }
  return { width: workWidth, height: workHeight };
}

/** The opening `svg` tag sized to the canvas, without a max-width style. */
export function sizeSvgTag(markup: string, width: number, height: number): string {
  return markup.replace(/<svg\b[^>]*>/i, (tag) => {
    let out = tag;
    out = /\swidth\s*=\s*("[^"]*"|'[^']*')/i.test(out)
      ? out.replace(/(\s)width\s*=\s*("[^"]*"|'[^']*')/i, `$1width="${width}"`)
      : out.replace(/^<svg\b/i, `<svg width="${width}"`);
    out = /\sheight\s*=\s*("[^"]*"|'[^']*')/i.test(out)
      ? out.replace(/(\s)height\s*=\s*("[^"]*"|'[^']*')/i, `$1height="${height}"`)
      : out.replace(/^<svg\b/i, `<svg height="${height}"`);
    return out.replace(/\sstyle\s*=\s*("[^"]*max-width[^"]*"|'[^']*max-width[^']*')/i, "");
  });
}

let workFrame: HTMLIFrameElement | null = null;

/**
 * A blank document of its own to lay drawings out in. A drawing carries a
 * style sheet, and a sheet put into the page, even for a moment, makes the
 * engine style the whole page again: with an export's slides in it, that
 * took longer than the drawing itself.
 */
function workDocument(): Document {
  if (!workFrame?.isConnected || !workFrame.contentDocument?.body) {
    workFrame?.remove();
    const frame = document.createElement("iframe");
    frame.setAttribute("aria-hidden", "true");
    frame.tabIndex = -1;
    frame.setAttribute(
      "style",
      `position:fixed;left:-99999px;top:0;visibility:hidden;border:0;width:${workWidth}px;height:${workHeight}px`,
    );
    document.body.appendChild(frame);
    workFrame = frame;
  }
  return workFrame.contentDocument?.body ? workFrame.contentDocument : document;
}

/** The markup as it is drawn: labels as text, the view box around the drawing. */
export function prepareSvgMarkup(markup: string): string {
  const doc = workDocument();
  const work = doc.createElement("div");
  work.setAttribute(
    "style",
    `position:fixed;left:-99999px;top:0;visibility:hidden;width:${workWidth}px;height:${workHeight}px`,
  );
  // The markup is diagram output that the render queue has sanitised.
  work.innerHTML = markup;
  doc.body.appendChild(work);
  try {
    const svg = work.querySelector("svg");
    if (!svg) return markup;
    foreignObjectsToText(svg);
    try {
      const box = svg.getBBox();
      if (box.width > 0 && box.height > 0) {
        const m = drawingMargin;
        svg.setAttribute("viewBox", `${box.x - m} ${box.y - m} ${box.width + 2 * m} ${box.height + 2 * m}`);
      }
    } catch {
      // Not measurable here: the library's own view box stays.
    }
    return new XMLSerializer().serializeToString(svg);
  } finally {
    work.remove();
  }
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("SVG load failed"));
    img.src = src;
  });
}

/** A picture loaded and decoded, so that drawing it later does not decode it in the same task. */
async function decodedImage(src: string): Promise<HTMLImageElement> {
  const image = await loadImage(src);
  try {
    await image.decode();
  } catch {
    // Decoded when drawn, then.
  }
  return image;
}

/** Diagram SVG drawn over `background` on a canvas of the rasteriser's size, off the page where it can be. */
async function diagramCanvas(markup: string, background: string): Promise<SlideCanvas> {
  const prepared = prepareSvgMarkup(markup);
  const { width, height } = rasterCanvasSize(prepared);
  const sized = sizeSvgTag(prepared, width, height);
  const { canvas, ctx } = slideCanvas(width, height);
  const image = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(sized)}`);
  await yieldToPage();
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, width, height);
  ctx.drawImage(image, 0, 0, width, height);
  return canvas;
}

/**
 * Diagram SVG as a PNG over `background`, encoded in the worker where the
 * engine has one: the page's own PNG encoding of a diagram held it for a
 * tenth of a second and more.
 */
export async function rasterizeSvg(markup: string, background: string): Promise<DiagramRaster> {
  const canvas = await diagramCanvas(markup, background);
  const aspectRatio = canvas.width / canvas.height;
  try {
    const blob = await workerPicture(canvas, "image/png");
    if (blob) return { dataUrl: await blobDataUrl(blob), aspectRatio };
    if (!(canvas instanceof HTMLCanvasElement)) throw new Error("the diagram could not be encoded");
    return { dataUrl: canvas.toDataURL("image/png"), aspectRatio };
  } finally {
    releaseCanvas(canvas);
  }
}

/**
 * Lets go of the canvas's pixels now. A slide's canvas holds megabytes, and
 * a print makes one a slide: left to the collector, they stayed until it
 * ran, and a 160-slide print held about 0.4 GB more at its height.
 */
function releaseCanvas(canvas: HTMLCanvasElement | OffscreenCanvas): void {
  canvas.width = 0;
  canvas.height = 0;
}

type SlideCanvas = HTMLCanvasElement | OffscreenCanvas;
type SlideContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/**
 * The canvas a slide's picture is drawn on: one off the page where a worker
 * encodes the pictures, so that its pixels go to the worker without a copy.
 */
export function slideCanvas(width: number, height: number): { canvas: SlideCanvas; ctx: SlideContext } {
  if (encoder() && typeof OffscreenCanvas !== "undefined") {
    try {
      const canvas = new OffscreenCanvas(width, height);
      const ctx = canvas.getContext("2d");
      if (ctx) return { canvas, ctx };
    } catch {
      // Drawn on a canvas of the page, then.
    }
  }
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Canvas 2D context unavailable");
  return { canvas, ctx };
}

// --- the capture of one slide ------------------------------------------------------

function settled(img: HTMLImageElement): Promise<void> {
  return new Promise((resolve) => {
    img.addEventListener("load", () => resolve(), { once: true });
    img.addEventListener("error", () => resolve(), { once: true });
  });
}

async function captureSource(src: string): Promise<string | null> {
  const path = localFileUrlPath(src);
  if (path !== null) {
    const data = await invoke<string>("read_file_b64", { path });
    return `data:${imageMimeType(path)};base64,${data}`;
  }
  if (src.startsWith("http://") || src.startsWith("https://")) {
    const [data, type] = await invoke<[string, string]>("fetch_url_b64", { url: src });
    return `data:${type};base64,${data}`;
  }
  return null;
}

/**
 * Local and web pictures of `element` become data URLs in place; answers once
 * each has loaded or failed. A picture that cannot be read or shown is
 * replaced by an empty one, named to `onProblem`, and the rest of the slide
 * is drawn as usual.
 */
export async function inlineCaptureImages(element: HTMLElement, onProblem?: (text: string) => void): Promise<void> {
  await Promise.all(
    [...element.querySelectorAll("img")].map(async (img) => {
      const src = img.currentSrc || img.src;
      if (!src || src === emptyPicture) return;
      let next: string | null;
      try {
        next = await captureSource(src);
      } catch {
        next = emptyPicture;
      }
      if (next !== null && next !== src) {
        const done = settled(img);
        img.removeAttribute("srcset");
        img.src = next;
        await done;
      } else if (!img.complete) {
        await settled(img);
      }
      if (next === emptyPicture || img.naturalWidth === 0) {
        onProblem?.(`the picture ${pictureName(src)} could not be loaded`);
        if (img.src !== emptyPicture) {
          const done = settled(img);
          img.src = emptyPicture;
          await done;
        }
      }
    }),
  );
}

/** Where a picture of natural size `nw` × `nh` goes in `box`: scaled to fit, centred. */
export function fitCentred(
  box: { x: number; y: number; width: number; height: number },
  nw: number,
  nh: number,
): { x: number; y: number; width: number; height: number } {
  const scale = Math.min(box.width / nw, box.height / nh);
  const width = nw * scale;
  const height = nh * scale;
  return { x: box.x + (box.width - width) / 2, y: box.y + (box.height - height) / 2, width, height };
}

/**
 * The part of a picture of natural size `nw` × `nh` that covers `box`:
 * scaled to fill it, centred, the overhang cut off.
 */
export function coverCentred(
  box: { width: number; height: number },
  nw: number,
  nh: number,
): { x: number; y: number; width: number; height: number } {
  const scale = Math.max(box.width / nw, box.height / nh);
  const width = box.width / scale;
  const height = box.height / scale;
  return { x: (nw - width) / 2, y: (nh - height) / 2, width, height };
}

function scaledBox(el: Element, origin: DOMRect) {
  const r = el.getBoundingClientRect();
  return {
    x: (r.left - origin.left) * capturePixelRatio,
    y: (r.top - origin.top) * capturePixelRatio,
    width: r.width * capturePixelRatio,
    height: r.height * capturePixelRatio,
  };
}

/** A loaded picture in `box`: covering it, cut to it, or fitted inside it; both centred. */
function drawInBox(ctx: SlideContext, picture: HTMLImageElement, box: ReturnType<typeof scaledBox>, cover: boolean): void {
  if (cover) {
    const part = coverCentred(box, picture.naturalWidth, picture.naturalHeight);
    ctx.drawImage(picture, part.x, part.y, part.width, part.height, box.x, box.y, box.width, box.height);
  } else {
    const at = fitCentred(box, picture.naturalWidth, picture.naturalHeight);
    ctx.drawImage(picture, at.x, at.y, at.width, at.height);
  }
}

async function drawImages(ctx: SlideContext, element: HTMLElement, origin: DOMRect): Promise<void> {
  for (const img of element.querySelectorAll("img")) {
    if (!img.complete) await settled(img);
    if (img.naturalWidth === 0 || img.naturalHeight === 0) continue;
    try {
      // A picture alone on its slide covers it, as the slide view draws it.
      drawInBox(ctx, img, scaledBox(img, origin), getComputedStyle(img).objectFit === "cover");
    } catch {
      // Left as the capture drew it.
    }
  }
}

async function diagramSvg(source: string, theme: Theme): Promise<string | null> {
  const drawnFrom = mermaidLibrarySource(source, mermaidInitDirective(theme));
  const cached = mermaidSvgCache.getDrawnFrom(source, drawnFrom);
  if (cached !== undefined) return cached;
  const id = `pdf-mermaid-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  try {
    const { svg } = await renderMermaid(id, drawnFrom);
    mermaidSvgCache.set(source, svg, drawnFrom);
    return svg;
  } catch {
    return null;
  }
}

async function drawDiagrams(ctx: SlideContext, element: HTMLElement, origin: DOMRect, theme: Theme) {
  for (const el of element.querySelectorAll("[data-mermaid-src]")) {
    const svg = await diagramSvg(el.getAttribute("data-mermaid-src") ?? "", theme);
    if (svg === null) continue;
    try {
      // Drawn from its own canvas: a PNG of it made and read back cost as
      // much again, in the same task.
      const picture = await diagramCanvas(svg, theme.colors.background);
      await yieldToPage();
      const aspectRatio = picture.width / picture.height;
      const box = scaledBox(el, origin);
      let width = box.width;
      let height = width / aspectRatio;
      if (height > box.height) {
        height = box.height;
        width = height * aspectRatio;
      }
      ctx.drawImage(picture, box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height);
      releaseCanvas(picture);
    } catch {
      // Left as the capture drew it.
    }
  }
}

type HtmlToImage = typeof import("html-to-image");
let htmlToImage: Promise<HtmlToImage> | null = null;

function loadHtmlToImage(): Promise<HtmlToImage> {
  htmlToImage ??= import("html-to-image");
  htmlToImage.catch(() => (htmlToImage = null));
  return htmlToImage;
}

/**
 * Videos become plain dark boxes of their size: a video's frame cannot be
 * drawn from a copy (it has none until it loads), and the capture would
 * fail the whole slide over it. The slide shows a video as such a box too.
 */
export function videosAsBoxes(element: HTMLElement): void {
  for (const video of [...element.querySelectorAll("video")]) {
    const box = document.createElement("div");
    box.className = video.className;
    const width = video.offsetWidth;
    const height = video.offsetHeight;
    box.setAttribute(
      "style",
      `${video.getAttribute("style") ?? ""};background:#000;${width > 0 ? `width:${width}px;` : ""}${height > 0 ? `height:${height}px;` : ""}`,
    );
    video.replaceWith(box);
  }
}

/** A slide's background picture, taken out of its style to be drawn under the capture. */
interface Backdrop {
  area: HTMLElement;
  picture: HTMLImageElement;
  cover: boolean;
}

const STYLE_URL = /^url\(\s*"?(.*?)"?\s*\)$/s;

/**
 * The slide's background pictures, each removed from its style along with
 * the frame's own colour behind it. The conversion draws a picture in a
 * style only when it has loaded in time, which a photograph has not; so it
 * is drawn here instead, under the rest of the slide.
 */
async function takeBackdrops(element: HTMLElement): Promise<{ backdrops: Backdrop[]; colour: string }> {
  const backdrops: Backdrop[] = [];
  let colour = "";
  for (const area of element.querySelectorAll<HTMLElement>(".sl-content-area--bg")) {
    const style = getComputedStyle(area);
    const url = STYLE_URL.exec(style.backgroundImage.trim())?.[1] ?? "";
    if (url === "") continue;
    try {
      const src = url.startsWith("data:") ? url : await captureSource(url);
      if (src === null) continue;
      backdrops.push({ area, picture: await loadImage(src), cover: style.backgroundSize !== "contain" });
    } catch {
      // Left to the conversion, which draws it as nothing.
      continue;
    }
    area.style.setProperty("background-image", "none", "important");
    const frame = area.closest<HTMLElement>(".slide-frame");
    if (frame) {
      colour ||= getComputedStyle(frame).backgroundColor;
      frame.style.setProperty("background", "transparent", "important");
    }
  }
  return { backdrops, colour };
}

function drawBackdrops(ctx: SlideContext, backdrops: readonly Backdrop[], colour: string, origin: DOMRect): void {
  ctx.fillStyle = colour || "#fff";
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  for (const { area, picture, cover } of backdrops) {
    if (picture.naturalWidth === 0 || picture.naturalHeight === 0) continue;
    drawInBox(ctx, picture, scaledBox(area, origin), cover);
  }
}

/** The white-space value that keeps a value's spaces and line breaks but wraps nowhere. */
const UNWRAPPED: Readonly<Record<string, string>> = { normal: "nowrap", "pre-wrap": "pre", "break-spaces": "pre" };

/**
 * Text the slide shows on one line stays on one line in the picture. The
 * conversion lays the text out again in boxes of the widths measured here,
 * with glyphs a hair wider, and a title that just fits would break.
 */
function keepSingleLines(element: HTMLElement): void {
  const range = document.createRange();
  for (const el of element.querySelectorAll<HTMLElement>("*")) {
    if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.nodeValue ?? "").trim() !== "")) continue;
    range.selectNodeContents(el);
    const rects = [...range.getClientRects()];
    if (rects.length === 0) continue;
    const firstBottom = Math.min(...rects.map((r) => r.bottom));
    if (!rects.every((r) => r.top < firstBottom - 1)) continue;
    // Spaces stay as the slide keeps them: code keeps every one.
    const unwrapped = UNWRAPPED[getComputedStyle(el).whiteSpace];
    if (unwrapped) el.style.setProperty("white-space", unwrapped);
  }
}


/**
 * What the captures of one export share: the font rules each set of font
 * families needs, embedded once. Reading every style sheet of the page and
 * embedding the fonts again for each slide cost more than the slide itself.
 */
export interface CaptureSession {
  fonts: Map<string, Promise<string>>;
}

export function captureSession(): CaptureSession {
  return { fonts: new Map() };
}

/** The font rules the slide's text needs, as the library embeds them; once per session for the same families. */
async function fontsOf(element: HTMLElement, session: CaptureSession | undefined): Promise<string | undefined> {
  if (!session) return undefined;
  const families = new Set<string>();
  for (const el of [element, ...element.querySelectorAll<HTMLElement>("*")]) families.add(getComputedStyle(el).fontFamily);
  const key = [...families].sort().join("\n");
  let css = session.fonts.get(key);
  if (!css) {
    css = loadHtmlToImage().then(({ getFontEmbedCSS }) => getFontEmbedCSS(element));
    session.fonts.set(key, css);
    css.catch(() => session.fonts.delete(key));
  }
  return css;
}

// The worker that encodes the pictures, made on first use; null once it has
// failed, and the page encodes them itself from then on.
let jpegWorker: Worker | null | undefined;
let jpegAsks = 0;
const jpegAnswers = new Map<number, (answer: JpegAnswer) => void>();

function encoder(): Worker | null {
  if (jpegWorker !== undefined) return jpegWorker;
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined" || typeof createImageBitmap === "undefined") {
    return (jpegWorker = null);
  }
  try {
    const worker = new Worker(new URL("./jpegWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<JpegAnswer>) => {
      jpegAnswers.get(event.data.id)?.(event.data);
      jpegAnswers.delete(event.data.id);
    };
    worker.onerror = () => {
      jpegWorker = null;
      for (const answer of jpegAnswers.values()) answer({ id: -1, error: "the encoder stopped" });
      jpegAnswers.clear();
    };
    jpegWorker = worker;
  } catch {
    jpegWorker = null;
  }
  return jpegWorker;
}

// The canvas's picture from the worker; null when the worker cannot make it.
// A canvas off the page hands its pixels over as they are; a canvas of the
// page is copied first, in the page's turn (15-50 ms a slide of a print).
async function workerPicture(canvas: SlideCanvas, type: "image/jpeg" | "image/png"): Promise<Blob | null> {
  const worker = encoder();
  const options = type === "image/png" ? { type } : { type, quality: jpegQuality };
  if (!worker) {
    // The worker stopped after the slide was drawn: an off-page canvas
    // encodes itself.
    return canvas instanceof HTMLCanvasElement ? null : canvas.convertToBlob(options);
  }
  try {
    const picture = canvas instanceof HTMLCanvasElement ? await createImageBitmap(canvas) : canvas.transferToImageBitmap();
    const id = ++jpegAsks;
    const answer = await new Promise<JpegAnswer>((resolve) => {
      jpegAnswers.set(id, resolve);
      worker.postMessage({ id, picture, quality: jpegQuality, type } satisfies JpegRequest, [picture]);
    });
    return "blob" in answer ? answer.blob : null;
  } catch {
    return null;
  }
}

/**
 * The canvas as a JPEG data URL: encoded in a worker where the engine can,
 * else by the canvas itself (in the page's turn), and written out as text.
 */
export async function canvasJpeg(canvas: SlideCanvas): Promise<string> {
  const blob = await workerPicture(canvas, "image/jpeg");
  if (blob) return blobDataUrl(blob);
  // A canvas off the page whose pixels went to a worker that then failed has
  // nothing left to encode: the slide is told as not captured, never left
  // blank without a word.
  if (!(canvas instanceof HTMLCanvasElement)) throw new Error("the picture could not be encoded");
  const own = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", jpegQuality));
  return own ? blobDataUrl(own) : canvas.toDataURL("image/jpeg", jpegQuality);
}

const styleMark = "data-wexa-capture-style";

/**
 * Takes the style sheets the slide's drawings keep aside off them, each
 * drawing marked so that `withDrawingStyles` can put its sheet back into the
 * picture's markup. A sheet put back into the page itself would make the
 * engine style the whole page again, every slide in it, more than once for
 * each drawing captured.
 */
function takeDrawingStyles(element: HTMLElement): string[] {
  const sheets: string[] = [];
  for (const svg of element.querySelectorAll(`svg[${diagramStylesAttribute}]`)) {
    svg.setAttribute(styleMark, String(sheets.length));
    sheets.push(svg.getAttribute(diagramStylesAttribute) ?? "");
    svg.removeAttribute(diagramStylesAttribute);
  }
  return sheets;
}

const escapeXmlText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The picture's SVG data URL with each marked drawing's sheet back at the top of the drawing. */
export function withDrawingStyles(svgUrl: string, sheets: readonly string[]): string {
  if (sheets.length === 0) return svgUrl;
  const comma = svgUrl.indexOf(",");
  let markup = decodeURIComponent(svgUrl.slice(comma + 1));
  sheets.forEach((sheet, i) => {
    const at = markup.indexOf(` ${styleMark}="${i}"`);
    if (at < 0) return;
    // The serialiser writes ">" in attribute values as "&gt;": the next one ends the tag.
    const end = markup.indexOf(">", at);
    if (end < 0) return;
    markup = `${markup.slice(0, end + 1)}<style>${escapeXmlText(sheet)}</style>${markup.slice(end + 1)}`;
  });
  return `${svgUrl.slice(0, comma + 1)}${encodeURIComponent(markup)}`;
}

/** One rendered slide (a copy of it, which this changes) as a JPEG at twice its layout size. */
export async function slideToJpeg(
  element: HTMLElement,
  theme: Theme,
  onProblem?: (text: string) => void,
  session?: CaptureSession,
): Promise<string> {
  videosAsBoxes(element);
  await inlineCaptureImages(element, onProblem);
  const { backdrops, colour } = await takeBackdrops(element);
  keepSingleLines(element);
  const images = [...element.querySelectorAll("img")];
  for (const img of images) img.style.visibility = "hidden";
  const width = element.offsetWidth;
  const height = element.offsetHeight;
  let capture: string;
  try {
    const { toSvg } = await loadHtmlToImage();
    // Whatever still cannot be fetched (a video's frame, a picture in a
    // style) is drawn as nothing rather than failing the whole slide.
    const options = {
      pixelRatio: capturePixelRatio,
      width,
      height,
      imagePlaceholder: emptyPicture,
      onImageErrorHandler: () => undefined,
    };
    // The slide as an SVG document, drawn here at twice its size: a picture
    // of it encoded by the library and decoded again cost as much as the
    // drawing, all in one task. Over a background picture its transparency
    // is kept, to be laid over the picture.
    const fontEmbedCSS = await fontsOf(element, session);
    const sheets = takeDrawingStyles(element);
    capture = withDrawingStyles(await toSvg(element, { ...options, fontEmbedCSS }), sheets);
  } finally {
    for (const img of images) img.style.removeProperty("visibility");
  }
  const picture = await decodedImage(capture);
  await yieldToPage();
  const { canvas, ctx } = slideCanvas(width * capturePixelRatio, height * capturePixelRatio);
  const origin = element.getBoundingClientRect();
  if (backdrops.length > 0) drawBackdrops(ctx, backdrops, colour, origin);
  ctx.drawImage(picture, 0, 0, canvas.width, canvas.height);
  await yieldToPage();
  await drawImages(ctx, element, origin);
  await drawDiagrams(ctx, element, origin, theme);
  await yieldToPage();
  try {
    return await canvasJpeg(canvas);
  } finally {
    releaseCanvas(canvas);
  }
}

/**
 * Captures a scrubbed copy of the rendered slide, so the picture is made
 * from the same markup as the other exports: no scripts, frames or event
 * attributes. The copy sits off screen beside the live one while it is
 * captured.
 */
export async function captureSlide(
  element: HTMLElement,
  theme: Theme,
  onProblem?: (text: string) => void,
  session?: CaptureSession,
): Promise<string> {
  const copy = element.cloneNode(true) as HTMLElement;
  scrubForExport(copy);
  const holder = document.createElement("div");
  holder.setAttribute("aria-hidden", "true");
  holder.setAttribute(
    "style",
    `position:fixed;top:-99999px;left:-99999px;width:${element.offsetWidth}px;pointer-events:none`,
  );
  holder.appendChild(copy);
  (element.parentElement ?? document.body).appendChild(holder);
  try {
    // The copy is laid out before it is drawn, in a turn of its own.
    await frameTurn();
    return await slideToJpeg(copy, theme, onProblem, session);
  } finally {
    holder.remove();
  }
}

/** What the capture of one slide gave: its picture or its failure, with the problems met on the way. */
type Taken = ({ jpeg: string } | { error: unknown }) & { warnings: string[] };

/**
 * Captures the slides one after another, the next one drawn while the
 * picture of the last is still being encoded away from the page; `taken`
 * hears each slide's outcome in the slides' order (null for a position that
 * came to nothing). From a sequence, the first slides are taken while the
 * later ones still go into the page. A cancel of `signal` stops it.
 */
async function captureInOrder(
  slides: readonly HTMLElement[] | SlideSequence,
  theme: Theme,
  capture: SlideCapture,
  taken: (index: number, outcome: Taken | null) => void,
  signal?: AbortSignal,
): Promise<void> {
  const session = captureSession();
  let previous: Promise<void> = Promise.resolve();
  for (let i = 0; i < slides.length; i++) {
    throwIfCancelled(signal);
    const element = await slides.at(i);
    throwIfCancelled(signal);
    const warnings: string[] = [];
    const outcome: Promise<Taken | null> = element
      ? capture(element, theme, (text) => warnings.push(pictureWarning(i + 1, text)), session).then(
          (jpeg) => ({ jpeg, warnings }),
          (error: unknown) => ({ error, warnings }),
        )
      : Promise.resolve(null);
    const before = previous;
    previous = Promise.all([before, outcome]).then(([, result]) => taken(i, result));
    await before;
  }
  await previous;
}

// --- the raster PDF -----------------------------------------------------------------

/** The page height for an aspect ratio, in millimetres to two decimals. */
export function rasterPageHeightMm(aspect: AspectRatio): number {
  return Math.round(((rasterPageWidthMm * aspect.h) / aspect.w) * 100) / 100;
}

type JsPdfModule = typeof import("jspdf");
let jsPdf: Promise<JsPdfModule> | null = null;

function loadJsPdf(): Promise<JsPdfModule> {
  jsPdf ??= import("jspdf");
  jsPdf.catch(() => (jsPdf = null));
  return jsPdf;
}

/** One page per slide, 254 mm wide; a slide that cannot be captured leaves its page blank. */
export async function exportRasterPdf(
  elements: readonly HTMLElement[],
  theme: Theme,
  aspect: AspectRatio,
  capture: SlideCapture = captureSlide,
): Promise<ExportFileResult> {
  const width = rasterPageWidthMm;
  const height = rasterPageHeightMm(aspect);
  const { jsPDF } = await loadJsPdf();
  const doc = new jsPDF({ orientation: "landscape", unit: "mm", format: [width, height], compress: true });
  const warnings: string[] = [];
  await captureInOrder(elements, theme, capture, (i, outcome) => {
    if (i > 0) doc.addPage([width, height], "landscape");
    if (!outcome) return;
    warnings.push(...outcome.warnings);
    if (!("jpeg" in outcome)) {
      warnings.push(captureWarning(i + 1, outcome.error));
      return;
    }
    try {
      doc.addImage(outcome.jpeg, "JPEG", 0, 0, width, height, undefined, "FAST");
    } catch (error) {
      warnings.push(captureWarning(i + 1, error));
    }
  });
  const uri = doc.output("datauristring");
  // The library writes the whole file in one call; handing it over is left
  // to a turn of its own, since the two together held the page for 0.1 s.
  await frameTurn();
  return { base64: uri.slice(uri.indexOf(",") + 1), warnings };
}

// --- printing -------------------------------------------------------------------------

/**
 * The print document: one page per picture, each page exactly the slide's
 * page (the paper itself is set by the print's page set-up), the picture
 * covering it.
 */
export function printDocument(pictures: readonly string[], aspect: AspectRatio): string {
  const page = pageGeometry(aspect, { fullBleed: true });
  const rules = [
    "*{margin:0;padding:0;box-sizing:border-box}",
    `@page{size:${page.pageWmm}mm ${page.pageHmm}mm;margin:0}`,
    "html,body{background:#000}",
    `.page{break-after:page;page-break-after:always;width:${page.pageWpx}px;height:${page.pageHpx}px;overflow:hidden}`,
    ".page:last-child{break-after:auto;page-break-after:auto}",
    "img{width:100%;height:100%;object-fit:contain;display:block}",
  ].join("");
  // Only data: pictures of our own captures reach the document; a quote
  // would end the attribute, so one is never let through.
  const pages = pictures
    .filter((p) => p.startsWith("data:image/") && !/["<>]/.test(p))
    .map((p) => `<div class="page"><img src="${p}"></div>`)
    .join("");
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>${rules}</style></head><body>${pages}</body></html>`;
}

export interface PrintHooks extends WorkHooks {
  capture?: SlideCapture;
  /** Shows the print dialog for the document; the native one unless given. Answers whether it printed. */
  print?: (html: string, page: { widthMm: number; heightMm: number }) => Promise<boolean>;
}

// A print document of many slides is megabytes of pictures: handed over in
// one message it held the page for a tenth of a second, and a part of 1 MiB
// still for up to 75 ms. Past this size it goes in parts of this size, a
// turn each.
const printPartChars = 1 << 19;

/** `html` cut into parts of about `size` characters, never inside a character. */
export function printParts(html: string, size = printPartChars): string[] {
  const parts: string[] = [];
  for (let at = 0; at < html.length; ) {
    let end = Math.min(html.length, at + size);
    // A pair of surrogates stays together.
    if (end < html.length && /[\uDC00-\uDFFF]/.test(html[end])) end += 1;
    parts.push(html.slice(at, end));
    at = end;
  }
  return parts;
}

async function nativePrintDialog(html: string, page: { widthMm: number; heightMm: number }): Promise<boolean> {
  let answer: { printed?: unknown } | null;
  if (html.length <= printPartChars) {
    answer = await invoke("print_slides_dialog", { htmlContent: html, widthMm: page.widthMm, heightMm: page.heightMm });
  } else {
    const name = crypto.randomUUID();
    const parts = printParts(html);
    // The document was put together in this task: its first part goes in the next.
    await frameTurn();
    for (const [index, part] of parts.entries()) {
      await invoke("print_page_part", { name, index, part });
      await frameTurn();
    }
    answer = await invoke("print_staged_dialog", { name, widthMm: page.widthMm, heightMm: page.heightMm });
  }
  return answer?.printed === true;
}

/**
 * Prints one picture per visible slide through the print dialog, on pages
 * the shape of the slides. Answers whether the engine printed: a cancelled
 * dialog prints nothing and says so at once.
 */
export async function printSlides(
  elements: readonly HTMLElement[] | SlideSequence,
  theme: Theme,
  aspect: AspectRatio,
  hooks: PrintHooks = {},
): Promise<PrintOutcome> {
  const pictures: string[] = [];
  const warnings: string[] = [];
  await captureInOrder(
    elements,
    theme,
    hooks.capture ?? captureSlide,
    (i, outcome) => {
      if (outcome) {
        warnings.push(...outcome.warnings);
        if ("jpeg" in outcome) pictures.push(outcome.jpeg);
        else warnings.push(captureWarning(i + 1, outcome.error));
      }
      hooks.onProgress?.(i + 1, elements.length);
    },
    hooks.signal,
  );
  throwIfCancelled(hooks.signal);
  if (pictures.length === 0) return { printed: false, warnings };
  const page = pageGeometry(aspect, { fullBleed: true });
  const printed = await (hooks.print ?? nativePrintDialog)(printDocument(pictures, aspect), {
    widthMm: page.pageWmm,
    heightMm: page.pageHmm,
  });
  return { printed, warnings: printed ? warnings : [] };
}
