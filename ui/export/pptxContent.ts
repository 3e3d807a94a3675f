// The content of one PowerPoint slide: a builder per slide layout places
// the title and the content boxes, and the body builder turns slide
// elements into text runs, pictures, code blocks, callouts, progress bars
// and tables. Everything stays text where the deck has text; only pictures
// and drawn diagrams are images.
import type PptxGenJS from "pptxgenjs";
import { groupProgressBars, safeUrl, splitColumns, type SlideElement } from "../deck";
import type { Slide } from "../deck";
import { highlightCode } from "../render";
import type { Theme } from "../themes";
import { localFileUrlPath } from "./printPage";

export type TextRun = PptxGenJS.TextProps;
export type TextOptions = PptxGenJS.TextPropsOptions;

/** The part of a PowerPoint slide that the builders draw on. */
export interface PptxSlide {
  background?: PptxGenJS.BackgroundProps;
  addText(text: string | TextRun[], options?: TextOptions): unknown;
  addShape(shape: PptxGenJS.SHAPE_NAME, options?: PptxGenJS.ShapeProps): unknown;
  addImage(options: PptxGenJS.ImageProps): unknown;
  addTable(rows: PptxGenJS.TableRow[], options?: PptxGenJS.TableProps): unknown;
  addNotes(notes: string): unknown;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const slideWidth = 10;
export const margin = 0.5;
export const fullWidth = 9;
export const columnWidth = 4.35;
export const rightColumnX = 5.15;
const titleGap = 0.1;
const RECT = "rect" as PptxGenJS.SHAPE_NAME;
const NO_LINE: PptxGenJS.ShapeLineProps = { type: "none" };

export const calloutColors: Record<string, string> = {
  note: "448AFF",
  info: "00B8D4",
  tip: "00C853",
  warning: "FF9100",
  danger: "FF5252",
};

export function calloutColor(type: string | undefined): string {
  return calloutColors[type ?? "note"] ?? calloutColors.note;
}

interface TokenStyle {
  color: string;
  bold?: boolean;
  italic?: boolean;
}

const codeText = "C9D1D9";
const codePanel = "0D1117";

function tokens(classes: string[], style: TokenStyle): [string, TokenStyle][] {
  return classes.map((c) => [`hljs-${c}`, style]);
}

export const codeTokenColors: Record<string, TokenStyle> = Object.fromEntries([
  ...tokens(["keyword", "doctag", "template-tag", "template-variable", "type"], { color: "FF7B72" }),
  ...tokens(["title"], { color: "D2A8FF" }),
  ...tokens(
    ["attr", "attribute", "literal", "meta", "number", "operator", "variable", "selector-attr", "selector-class", "selector-id"],
    { color: "79C0FF" },
  ),
  ...tokens(["regexp", "string"], { color: "A5D6FF" }),
  ...tokens(["built_in", "symbol"], { color: "FFA657" }),
  ...tokens(["comment", "code", "formula"], { color: "8B949E" }),
  ...tokens(["name", "quote", "selector-tag", "selector-pseudo"], { color: "7EE787" }),
  ...tokens(["subst"], { color: codeText }),
  ...tokens(["section"], { color: "1F6FEB", bold: true }),
  ...tokens(["bullet"], { color: "F2CC60" }),
  ...tokens(["emphasis"], { color: codeText, italic: true }),
  ...tokens(["strong"], { color: codeText, bold: true }),
  ...tokens(["addition"], { color: "AFF5B4" }),
  ...tokens(["deletion"], { color: "FFDCD7" }),
]);

// --- colours and fonts ---------------------------------------------------------------

/** A CSS colour as PowerPoint writes it: six upper-case hexadecimal digits. */
export function pptxColor(css: string): string {
  const hex = css.trim().replace(/^#/, "").toUpperCase();
  return /^[0-9A-F]{3}$/.test(hex) ? [...hex].map((c) => c + c).join("") : hex;
}

/** The first family of a CSS font list. */
export function fontName(list: string): string {
  return (list.split(",")[0] ?? "").trim().replace(/["']/g, "");
}

export interface ThemeValues {
  primary: string;
  accent: string;
  background: string;
  text: string;
  titleText: string;
  sectionBg: string;
  codeBg: string;
  titleFont: string;
  bodyFont: string;
  codeFont: string;
}

export function themeValues(theme: Theme): ThemeValues {
  const c = theme.colors;
  return {
    primary: pptxColor(c.primary),
    accent: pptxColor(c.accent),
    background: pptxColor(c.background),
    text: pptxColor(c.text),
    titleText: pptxColor(c.title_text),
    sectionBg: pptxColor(c.section_bg),
    codeBg: pptxColor(c.code_bg),
    titleFont: fontName(theme.fonts.title),
    bodyFont: fontName(theme.fonts.body),
    codeFont: fontName(theme.fonts.code),
  };
}

// --- text from HTML ----------------------------------------------------------------------

function parseHtml(html: string): Document {
  // Parsed into an inert document: nothing in it loads or runs.
  return new DOMParser().parseFromString(`<!DOCTYPE html><body>${html}`, "text/html");
}

/**
 * The text a reader sees, for the places PowerPoint takes as plain text
 * (table cells, subtitles): entities decoded, since the library escapes the
 * text itself; a picture leaves its alt text, typeset maths its TeX alone.
 */
export function plainText(html: string): string {
  const body = parseHtml(html).body;
  for (const img of [...body.querySelectorAll("img")]) img.replaceWith(img.getAttribute("alt") ?? "");
  for (const maths of [...body.querySelectorAll(".katex")]) {
    maths.replaceWith(maths.querySelector('annotation[encoding="application/x-tex"]')?.textContent ?? maths.textContent ?? "");
  }
  return body.textContent ?? "";
}

/** A link address as the deck allows it, or null for none. */
function linkTarget(href: string | null): string | null {
  if (href === null || href === "#") return null;
  const safe = safeUrl(href);
  return safe === "#" ? null : safe;
}

/** Runs of the deck's restricted HTML: bold, italic, code font and links kept. */
export function htmlRuns(html: string, color: string, codeFont: string, linkColor: string): TextRun[] {
  const runs: TextRun[] = [];
  interface Inherited {
    bold: boolean;
    italic: boolean;
    code: boolean;
    inLink: boolean;
    href: string | null;
  }
  // A line break on the slide (`br`) starts the next run on a new line of
  // the same paragraph.
  let breakBefore = false;
  const walk = (node: Node, s: Inherited) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        // A line end in the source is a space on the slide; as a line end
        // the library would make a new paragraph of it.
        const text = (child.nodeValue ?? "").replace(/[ \t]*\r?\n[ \t]*/g, " ");
        if (text === "") continue;
        const options: TextOptions = { color: s.inLink ? linkColor : color };
        if (s.bold) options.bold = true;
        if (s.italic) options.italic = true;
        if (s.code) options.fontFace = codeFont;
        if (s.href) options.hyperlink = { url: s.href };
        if (breakBefore && runs.length > 0) options.softBreakBefore = true;
        breakBefore = false;
        runs.push({ text, options });
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const el = child as Element;
        // Typeset maths holds its text three times (MathML, its TeX and the
        // drawing): the TeX alone stays, as display maths does.
        if (el.classList.contains("katex")) {
          const tex = el.querySelector('annotation[encoding="application/x-tex"]')?.textContent ?? el.textContent ?? "";
          if (tex !== "") runs.push({ text: tex, options: { color: s.inLink ? linkColor : color, fontFace: codeFont } });
          continue;
        }
        const tag = el.localName.toLowerCase();
        if (tag === "br") {
          breakBefore = true;
          continue;
        }
        const next = { ...s };
        if (tag === "strong" || tag === "b") next.bold = true;
        if (tag === "em" || tag === "i") next.italic = true;
        if (tag === "code") next.code = true;
        if (tag === "a") {
          next.inLink = true;
          const target = linkTarget(el.getAttribute("href"));
          if (target !== null) next.href = target;
        }
        walk(el, next);
      }
    }
  };
  walk(parseHtml(html).body, { bold: false, italic: false, code: false, inLink: false, href: null });
  if (runs.length > 0) return runs;
  return [{ text: plainText(html) || " ", options: { color } }];
}

/** Runs of highlighted code, coloured by the highlight classes, one line per run. */
export function codeRuns(highlighted: string): TextRun[] {
  const runs: TextRun[] = [];
  const walk = (node: Node, style: TokenStyle) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        const pieces = (child.nodeValue ?? "").split("\n");
        if (pieces.length > 1 && pieces[pieces.length - 1] === "") pieces.pop();
        const total = (child.nodeValue ?? "").split("\n").length;
        pieces.forEach((piece, i) => {
          const options: TextOptions = { color: style.color };
          if (style.bold) options.bold = true;
          if (style.italic) options.italic = true;
          if (i < total - 1) options.breakLine = true;
          runs.push({ text: piece === "" ? " " : piece, options });
        });
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const el = child as Element;
        const hit = [...el.classList].map((c) => codeTokenColors[c]).find((t) => t !== undefined);
        const next: TokenStyle = hit
          ? { color: hit.color, bold: style.bold || hit.bold, italic: style.italic || hit.italic }
          : style;
        walk(el, next);
      }
    }
  };
  walk(parseHtml(highlighted).body, { color: codeText });
  return runs.filter((r, i) => !(r.text === "" && i === runs.length - 1));
}

/**
 * A media source as a reader would name it: the file's path rather than
 * the shell's address for it; an embedded (data:) source has no name.
 */
export function mediaSourceText(src: string): string {
  if (src.startsWith("data:")) return "";
  return localFileUrlPath(src) ?? src;
}

// --- pictures, code, callouts, tables ------------------------------------------------------

/** The aspect ratio that travels in an image's title, when it is a number. */
export function imageAspect(el: { title?: string }): number | undefined {
  if (el.title === undefined || el.title.trim() === "") return undefined;
  const n = Number(el.title);
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

/** The box a picture of `ratio` takes inside `box`, or the box itself without a ratio. */
export function fitPicture(box: Box, ratio?: number): Box {
  if (ratio === undefined) return box;
  if (ratio > box.w / box.h) {
    const h = box.w / ratio;
    return { x: box.x, y: box.y + (box.h - h) / 2, w: box.w, h };
  }
  const w = box.h * ratio;
  return { x: box.x + (box.w - w) / 2, y: box.y, w, h: box.h };
}

export function drawPicture(slide: PptxSlide, src: string, box: Box, warnings: string[], ratio?: number): void {
  if (!src) return;
  if (!src.startsWith("data:")) {
    // A local file is named by its path, whole, which the export's message
    // writes from the deck's folder; a web address by its beginning.
    const path = localFileUrlPath(src);
    warnings.push(`Image skipped (could not be fetched): ${path !== null ? `“${path}”` : src.slice(0, 80)}`);
    return;
  }
  const at = fitPicture(box, ratio);
  try {
    slide.addImage({ data: src, x: at.x, y: at.y, w: at.w, h: at.h });
  } catch {
    warnings.push(`Embedded image could not be added to PPTX: ${src.slice(0, 60)}…`);
  }
}

export function drawCodeBlock(slide: PptxSlide, code: string, lang: string | undefined, theme: Theme, box: Box): void {
  const v = themeValues(theme);
  const lineCount = Math.max(1, code.split("\n").length);
  const labelH = lang ? 0.31 : 0;
  const textH = lineCount * 0.22;
  const blockH = Math.min(0.15 + labelH + 0.15 + textH + 0.15 + 0.15, box.h);
  const y = box.y + (box.h - blockH) / 2;
  const innerH = Math.max(0.52, Math.min(0.15 + textH + 0.15, blockH - 0.3 - labelH));
  const textBoxH = Math.max(0.22, innerH - 0.3);
  slide.addShape(RECT, { x: box.x, y, w: box.w, h: blockH, fill: { color: v.codeBg }, line: NO_LINE });
  if (lang) {
    slide.addText(lang.toUpperCase(), {
      x: box.x + 0.15,
      y: y + 0.15,
      w: 3,
      h: 0.25,
      fontSize: 9,
      color: v.accent,
      fontFace: v.codeFont,
      align: "left",
      valign: "bottom",
      charSpacing: 1,
    });
  }
  const panelY = y + 0.15 + labelH;
  slide.addShape(RECT, { x: box.x + 0.15, y: panelY, w: box.w - 0.3, h: innerH, fill: { color: codePanel }, line: NO_LINE });
  const runs = codeRuns(highlightCode(lang ?? "", code));
  const text: string | TextRun[] = runs.length > 0 ? runs : code || " ";
  slide.addText(text, {
    x: box.x + 0.3,
    y: panelY + 0.15,
    w: box.w - 0.6,
    h: textBoxH,
    fontSize: 12,
    color: codeText,
    fontFace: v.codeFont,
    align: "left",
    valign: "top",
    wrap: false,
    fit: "shrink",
  });
}

type Blockquote = Extract<SlideElement, { type: "blockquote" }>;
type Table = Extract<SlideElement, { type: "table" }>;

export function drawCallout(slide: PptxSlide, el: Blockquote, theme: Theme, box: Box): void {
  const v = themeValues(theme);
  const color = calloutColor(el.calloutType);
  slide.addShape(RECT, { ...box, fill: { color: v.background }, line: { color, width: 0.75, transparency: 60 } });
  slide.addShape(RECT, { x: box.x, y: box.y, w: 0.06, h: box.h, fill: { color }, line: NO_LINE });
  slide.addText(el.title ?? "", {
    x: box.x + 0.21,
    y: box.y + 0.075,
    w: box.w - 0.285,
    h: 0.35,
    fontSize: 15,
    bold: true,
    color,
    fontFace: v.bodyFont,
    valign: "top",
  });
  if (el.text.trim() !== "") {
    slide.addText(el.text, {
      x: box.x + 0.21,
      y: box.y + 0.425,
      w: box.w - 0.285,
      h: box.h - 0.5,
      fontSize: 14,
      color: v.text,
      fontFace: v.bodyFont,
      valign: "top",
      wrap: true,
      fit: "shrink",
    });
  }
}

export function drawTable(slide: PptxSlide, el: Table, theme: Theme, box: Box): void {
  const v = themeValues(theme);
  const align = (i: number): PptxGenJS.HAlign => el.align[i] ?? "left";
  const header: PptxGenJS.TableRow = el.headers.map((h, i) => ({
    text: plainText(h),
    options: { bold: true, color: v.titleText, fill: { color: v.primary }, align: align(i) },
  }));
  const rows: PptxGenJS.TableRow[] = el.rows.map((row) =>
    row.map((cell, i) => ({ text: plainText(cell), options: { color: v.text, fontSize: 14, align: align(i) } })),
  );
  slide.addTable([header, ...rows], {
    ...box,
    fontSize: 14,
    fontFace: v.bodyFont,
    border: { type: "solid", pt: 0.5, color: v.accent },
  });
}

// --- the body -----------------------------------------------------------------------------

function withOptions(runs: TextRun[], extra: TextOptions, lastExtra: TextOptions = {}): TextRun[] {
  return runs.map((r, i) => ({
    text: r.text,
    options: { ...r.options, ...extra, ...(i === runs.length - 1 ? lastExtra : {}) },
  }));
}

function firstGets(runs: TextRun[], first: TextOptions, all: TextOptions): TextRun[] {
  return runs.map((r, i) => ({ text: r.text, options: { ...r.options, ...all, ...(i === 0 ? first : {}) } }));
}

function bodyRuns(elements: readonly SlideElement[], theme: Theme): TextRun[] {
  const v = themeValues(theme);
  const runsOf = (html: string) => htmlRuns(html, v.text, v.codeFont, v.accent);
  const out: TextRun[] = [];
  for (const el of elements) {
    switch (el.type) {
      case "paragraph":
        if (el.text.trim() === "") break;
        out.push(...withOptions(runsOf(el.html), { fontSize: 18 }, { breakLine: true }));
        break;
      case "list":
        for (const [i, item] of el.items.entries()) {
          // Every item names its number, as the contents entries do: a second
          // column goes on from the first, and no reader's way of counting
          // over the child items in between can change it.
          const bullet: TextOptions["bullet"] = el.ordered
            ? { type: "number", style: "arabicPeriod", numberStartAt: (el.numberStart ?? 0) + i + 1 }
            : true;
          out.push(...withOptions(firstGets(runsOf(item.html), { bullet, paraSpaceAfter: 4 }, { fontSize: 18 }), {}, { breakLine: true }));
          for (const child of item.children) {
            out.push(
              ...withOptions(
                firstGets(runsOf(child.html), { bullet: true, indentLevel: 1, paraSpaceAfter: 3 }, { fontSize: 16 }),
                {},
                { breakLine: true },
              ),
            );
          }
        }
        break;
      case "blockquote":
        if (el.calloutType) {
          const color = calloutColor(el.calloutType);
          out.push({ text: el.title ?? "", options: { bold: true, fontSize: 16, color, breakLine: true, paraSpaceAfter: 2 } });
          if (el.text.trim() !== "") {
            out.push({ text: el.text, options: { fontSize: 16, color: v.text, breakLine: true, paraSpaceAfter: 4 } });
          }
        } else {
          out.push({ text: `“${el.text}”`, options: { italic: true, fontSize: 18, color: v.text, breakLine: true } });
          if (el.attribution) {
            out.push({ text: `— ${el.attribution}`, options: { fontSize: 14, color: v.accent, breakLine: true } });
          }
        }
        break;
      case "toc": {
        const start = el.numberStart ?? 0;
        el.entries.forEach((entry, i) => {
          const options: TextOptions = { fontSize: 18, paraSpaceAfter: 4, breakLine: true, color: v.text };
          if (theme.toc.numbered === true) options.bullet = { type: "number", style: "arabicPeriod", numberStartAt: start + i + 1 };
          out.push({ text: entry.title, options });
        });
        break;
      }
      case "code":
        out.push({ text: el.value, options: { fontFace: v.codeFont, fontSize: 13, color: v.text, breakLine: true } });
        break;
      case "math":
        out.push({ text: el.value, options: { fontFace: v.codeFont, fontSize: 15, color: v.text, breakLine: true } });
        break;
      case "video": {
        out.push({ text: `▶ ${el.label || "Video"}`, options: { fontSize: 16, bold: true, color: v.text, breakLine: true } });
        const source = mediaSourceText(el.src);
        if (source !== "") out.push({ text: source, options: { fontSize: 11, color: v.accent, breakLine: true, paraSpaceAfter: 4 } });
        break;
      }
      default:
        break;
    }
  }
  return out;
}

const progressRowH = 0.55;

function drawProgressBars(slide: PptxSlide, bars: Extract<SlideElement, { type: "progress" }>[], theme: Theme, box: Box) {
  if (bars.length === 0) return;
  const v = themeValues(theme);
  const top = box.y + Math.max(0, (box.h - bars.length * progressRowH) / 2);
  bars.forEach((bar, i) => {
    const y = top + i * progressRowH;
    slide.addText(bar.label, {
      x: box.x,
      y,
      w: box.w * 0.78,
      h: 0.4,
      fontSize: 13,
      bold: true,
      color: v.text,
      fontFace: v.bodyFont,
      valign: "bottom",
    });
    slide.addText(`${bar.value}%`, {
      x: box.x + box.w * 0.78,
      y,
      w: box.w * 0.22,
      h: 0.4,
      fontSize: 13,
      bold: true,
      color: v.accent,
      fontFace: v.bodyFont,
      align: "right",
      valign: "bottom",
    });
    const trackY = y + 0.4 + 0.02;
    slide.addShape(RECT, { x: box.x, y: trackY, w: box.w, h: 0.1, fill: { color: "DDDDDD" }, line: NO_LINE });
    const share = Math.min(100, Math.max(0, bar.value)) / 100;
    if (share > 0) slide.addShape(RECT, { x: box.x, y: trackY, w: box.w * share, h: 0.1, fill: { color: v.accent }, line: NO_LINE });
  });
}

export function drawBody(slide: PptxSlide, elements: readonly SlideElement[], theme: Theme, box: Box, warnings: string[]): void {
  if (elements.length === 0) return;
  const v = themeValues(theme);
  if (elements.length === 1) {
    const only = elements[0];
    if (only.type === "image") return drawPicture(slide, only.src, box, warnings, imageAspect(only));
    if (only.type === "code") return drawCodeBlock(slide, only.value, only.lang || undefined, theme, box);
    if (only.type === "blockquote" && only.calloutType) return drawCallout(slide, only, theme, box);
  }
  const runs = bodyRuns(elements, theme);
  if (runs.length > 0) {
    slide.addText(runs, {
      ...box,
      fontSize: 18,
      color: v.text,
      fontFace: v.bodyFont,
      valign: "top",
      wrap: true,
      fit: "shrink",
    });
  }
  drawProgressBars(
    slide,
    elements.filter((e): e is Extract<SlideElement, { type: "progress" }> => e.type === "progress"),
    theme,
    box,
  );
  const table = elements.find((e): e is Table => e.type === "table");
  if (table) {
    const share = runs.length === 0 ? 0 : Math.min(0.5, 0.15 + 0.08 * runs.length);
    drawTable(slide, table, theme, { x: box.x, y: box.y + box.h * share, w: box.w, h: box.h * (1 - share - 0.02) });
  }
}

// --- the layouts ------------------------------------------------------------------------------

function titleHeight(slide: Slide, layout: string): number {
  if (slide.title === "") return 0;
  return layout === "title-content" ? 0.85 : 0.65;
}

function drawTitleBox(pslide: PptxSlide, slide: Slide, theme: Theme, top: number, height: number, layout: string) {
  if (height === 0) return;
  const v = themeValues(theme);
  const big = layout === "title-content";
  pslide.addText(slide.title, {
    x: margin,
    y: top,
    w: fullWidth,
    h: height,
    fontSize: big ? 28 : 24,
    bold: true,
    color: v.text,
    fontFace: v.titleFont,
    align: theme.layout.heading_align as PptxGenJS.HAlign,
    ...(big ? { valign: "middle" as const } : {}),
    wrap: true,
    fit: "shrink",
  });
}

function isTextElement(el: SlideElement): boolean {
  return el.type === "paragraph" || el.type === "list" || el.type === "progress";
}

function firstOf<T extends SlideElement["type"]>(elements: readonly SlideElement[], type: T) {
  return elements.find((e): e is Extract<SlideElement, { type: T }> => e.type === type);
}

const KNOWN_LAYOUTS = ["title", "section", "title-image", "split", "full-bleed", "quote", "two-column", "bsp", "grid", "media", "code", "blank"];

/** The layout a slide is drawn with: an unknown name draws as `title-content`. */
function layoutKind(layout: string): string {
  return KNOWN_LAYOUTS.includes(layout) ? layout : "title-content";
}

function layoutBackground(kind: string, v: ThemeValues): string {
  return kind === "title" ? v.primary : kind === "section" ? v.sectionBg : v.background;
}

/**
 * What a layout lays over a background picture so that its text keeps its
 * contrast, as the slide view washes it: the layout's own colour, strong
 * behind the title and section text, stronger behind body text. Layouts
 * without text draw the picture as it is.
 */
export function backgroundWash(layout: string, theme: Theme): { color: string; transparency: number } | null {
  const kind = layoutKind(layout);
  if (kind === "blank" || kind === "full-bleed") return null;
  const color = layoutBackground(kind, themeValues(theme));
  return { color, transparency: kind === "title" || kind === "section" ? 40 : 25 };
}

/** Draws the content of one prepared slide by its layout. */
export function drawSlideLayout(
  pslide: PptxSlide,
  slide: Slide,
  theme: Theme,
  contentTop: number,
  contentHeight: number,
  slideHeight: number,
  warnings: string[],
): void {
  const v = themeValues(theme);
  const kind = layoutKind(slide.layout);
  pslide.background = { color: layoutBackground(kind, v) };

  const titleH = titleHeight(slide, kind);
  const below: Box = {
    x: margin,
    y: contentTop + titleH + titleGap,
    w: fullWidth,
    h: contentHeight - titleH - titleGap,
  };
  const left: Box = { ...below, w: columnWidth };
  const right: Box = { ...below, x: rightColumnX, w: columnWidth };
  const centred = theme.layout.title_align === "center";
  const els = slide.elements;

  switch (kind) {
    case "title": {
      const paragraphs = els.filter((e): e is Extract<SlideElement, { type: "paragraph" }> => e.type === "paragraph");
      const has = paragraphs.length > 0;
      const h = has ? 0.55 * contentHeight : contentHeight;
      pslide.addText(slide.title, {
        x: margin,
        y: contentTop,
        w: fullWidth,
        h,
        fontSize: 40,
        bold: true,
        color: v.titleText,
        fontFace: v.titleFont,
        align: centred ? "center" : "left",
        valign: has || theme.layout.title_align === "bottom-left" ? "bottom" : "middle",
        wrap: true,
        fit: "shrink",
      });
      if (has) {
        const y = contentTop + h + 0.15;
        pslide.addText(
          paragraphs.map((p) => ({ text: plainText(p.html), options: { fontSize: 20, breakLine: true } })),
          {
            x: margin,
            y,
            w: fullWidth,
            h: contentTop + contentHeight - y,
            color: v.titleText,
            fontFace: v.bodyFont,
            align: centred ? "center" : "left",
            valign: "top",
            wrap: true,
            fit: "shrink",
          },
        );
      }
      return;
    }
    case "section":
      pslide.addText(slide.title, {
        x: margin,
        y: contentTop,
        w: fullWidth,
        h: contentHeight,
        fontSize: 32,
        bold: true,
        color: v.titleText,
        fontFace: v.titleFont,
        align: centred ? "center" : "left",
        valign: theme.layout.title_align === "bottom-left" ? "bottom" : "middle",
        wrap: true,
        fit: "shrink",
      });
      return;
    case "title-image": {
      pslide.addText(slide.title, {
        x: margin,
        y: contentTop,
        w: columnWidth,
        h: contentHeight,
        fontSize: 26,
        bold: true,
        color: v.text,
        fontFace: v.titleFont,
        align: "left",
        valign: "middle",
        wrap: true,
        fit: "shrink",
      });
      const image = firstOf(els, "image");
      if (image) drawPicture(pslide, image.src, { x: rightColumnX, y: contentTop, w: columnWidth, h: contentHeight }, warnings, imageAspect(image));
      return;
    }
    case "full-bleed": {
      const image = firstOf(els, "image");
      if (image) drawPicture(pslide, image.src, { x: 0, y: 0, w: slideWidth, h: slideHeight }, warnings);
      return;
    }
    case "quote": {
      const quote = firstOf(els, "blockquote");
      if (!quote) return;
      const h = contentHeight - 0.15 - (quote.attribution ? 0.5 : 0);
      pslide.addText(`“${quote.text}”`, {
        x: 1,
        y: contentTop,
        w: 8,
        h,
        fontSize: 24,
        italic: true,
        color: v.text,
        fontFace: v.bodyFont,
        align: "center",
        valign: "middle",
        wrap: true,
      });
      if (quote.attribution) {
        pslide.addText(`— ${quote.attribution}`, {
          x: margin,
          y: contentTop + h + 0.1,
          w: fullWidth,
          h: 0.5,
          fontSize: 14,
          color: v.accent,
          fontFace: v.bodyFont,
          align: "right",
          valign: "middle",
        });
      }
      return;
    }
    case "blank":
      return;
    default:
      break;
  }

  drawTitleBox(pslide, slide, theme, contentTop, titleH, kind);
  switch (kind) {
    case "split": {
      const image = firstOf(els, "image");
      const others = els.filter((e) => e !== image);
      const imageFirst = image !== undefined && els[0] === image;
      const [imageBox, textBox] = imageFirst ? [left, right] : [right, left];
      drawBody(pslide, others, theme, textBox, warnings);
      if (image) drawPicture(pslide, image.src, imageBox, warnings, imageAspect(image));
      return;
    }
    case "two-column": {
      const at = els.findIndex((e) => e.type === "column-break");
      const [a, b] = at >= 0 ? [els.slice(0, at), els.slice(at + 1)] : splitColumns(els);
      drawBody(pslide, a, theme, left, warnings);
      drawBody(pslide, b, theme, right, warnings);
      return;
    }
    case "bsp": {
      const groups = groupProgressBars(els);
      if (groups.length < 2) {
        drawBody(pslide, els, theme, below, warnings);
        return;
      }
      let leftGroup: SlideElement[];
      let rightGroups: SlideElement[][];
      if (groups.length === 2) {
        const swap = !groups[0].every(isTextElement) && groups[1].every(isTextElement);
        leftGroup = swap ? groups[1] : groups[0];
        rightGroups = [swap ? groups[0] : groups[1]];
      } else {
        leftGroup = groups[0];
        rightGroups = groups.slice(1);
      }
      drawBody(pslide, leftGroup, theme, left, warnings);
      if (rightGroups.length === 1) {
        drawBody(pslide, rightGroups[0], theme, right, warnings);
      } else {
        const h = (right.h - 0.2) / 2;
        drawBody(pslide, rightGroups[0], theme, { ...right, h }, warnings);
        drawBody(pslide, rightGroups[1], theme, { ...right, y: right.y + h + 0.2, h }, warnings);
      }
      return;
    }
    case "grid": {
      const groups = groupProgressBars(els.filter((e) => e.type !== "column-break"));
      const rows = Math.max(1, Math.ceil(groups.length / 2));
      const cellW = (fullWidth - 0.2) / 2;
      const cellH = (below.h - 0.2 * (rows - 1)) / rows;
      groups.forEach((group, i) => {
        const box = { x: margin + (i % 2) * (cellW + 0.2), y: below.y + Math.floor(i / 2) * (cellH + 0.2), w: cellW, h: cellH };
        drawBody(pslide, group, theme, box, warnings);
      });
      return;
    }
    case "media": {
      const video = firstOf(els, "video");
      const youtube = firstOf(els, "youtube");
      const poll = firstOf(els, "poll");
      const card = (runs: TextRun[], box: Box) =>
        pslide.addText(runs, { ...box, color: v.text, fontFace: v.bodyFont, align: "center", valign: "middle", wrap: true });
      const link = (label: string, address: string): TextRun[] => [
        { text: "▶ ", options: { fontSize: 30, bold: true } },
        { text: label, options: { fontSize: 20, breakLine: address !== "" } },
        ...(address !== "" ? [{ text: address, options: { fontSize: 11, color: v.accent } }] : []),
      ];
      const half = (below.h - 0.2) / 2;
      if (video) card(link(video.label || "Video", mediaSourceText(video.src)), below);
      if (youtube) card(link(youtube.label || "YouTube Video", youtube.url), poll ? { ...below, h: half } : below);
      if (poll) {
        card(
          [
            { text: poll.label || "Poll", options: { fontSize: 20, bold: true, breakLine: true } },
            { text: poll.url, options: { fontSize: 11, color: v.accent } },
          ],
          youtube ? { ...below, y: below.y + half + 0.2, h: half } : below,
        );
      }
      return;
    }
    case "code": {
      const image = firstOf(els, "image");
      if (image) {
        drawPicture(pslide, image.src, below, warnings, imageAspect(image));
        return;
      }
      const code = els.find((e) => e.type === "code" || e.type === "mermaid");
      if (code?.type === "code") drawCodeBlock(pslide, code.value, code.lang || undefined, theme, below);
      else if (code?.type === "mermaid") drawCodeBlock(pslide, code.value, undefined, theme, below);
      return;
    }
    default:
      drawBody(pslide, els, theme, below, warnings);
  }
}
