// The PowerPoint file, built from the deck model rather than the rendered
// HTML: every visible slide becomes one slide of shapes, text boxes,
// pictures and tables, with the theme's frame (header, footer, logo,
// references), its speaker notes and a short fade between slides.
import type PptxGenJS from "pptxgenjs";
import { frontMatterText, type FrontMatter, type Slide, type SlideElement } from "../deck";
import { formatLocalDate } from "../i18n";
import { barTextParts, diagramsApart, loadCodeLanguages, type DiagramsApart } from "../render";
import { mermaidInitDirective, type Theme } from "../themes";
import { throwIfCancelled, type ExportFileResult, type WorkHooks } from "./orchestration";
import { inlineMediaSource } from "./printPage";
import { backgroundWash, drawPicture, drawSlideLayout, margin, pptxColor, slideWidth, themeValues, type PptxSlide } from "./pptxContent";
import { recordSlide, writeRecording, type PptxClass, type PptxRecording, type RecordingSlide } from "./pptxFile";
import { rasterizeSvg, type DiagramRaster } from "./raster";
import { workInTurns } from "./turns";

export { addSlideTransitions, paragraphPropsFirst, slideTransition, withTransition } from "./pptxFile";

export const headerHeight = 0.4;
export const footerHeight = 0.35;
const RECT = "rect" as PptxGenJS.SHAPE_NAME;

/** The slide size of a deck: 4:3 has its own layout, every other deck is 16:9. */
export function pptxLayout(frontmatter: FrontMatter): { name: "LAYOUT_4x3" | "LAYOUT_16x9"; height: number } {
  return frontmatter.aspect_ratio === "4:3" ? { name: "LAYOUT_4x3", height: 7.5 } : { name: "LAYOUT_16x9", height: 5.625 };
}

/** Where a slide's content goes between the header bar and the footer. */
export function contentArea(theme: Theme, slideHeight: number): { top: number; height: number } {
  const top = margin + (theme.header.show === true ? headerHeight : 0);
  const height = slideHeight - margin - top - (theme.footer.show === true ? footerHeight : 0);
  return { top, height };
}

// --- pictures -----------------------------------------------------------------------------

/**
 * A picture source as a data URL where it can be one: local files and the
 * application's own files are read, web pictures fetched natively; every
 * failure answers the source unchanged.
 */
export function pictureDataUrl(src: string): Promise<string> {
  return inlineMediaSource(src, "image");
}

/** Natural width / height of a data-URL picture, or undefined. */
export function measurePicture(dataUrl: string): Promise<number | undefined> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? img.naturalWidth / img.naturalHeight : undefined);
    img.onerror = () => resolve(undefined);
    img.src = dataUrl;
  });
}

/**
 * A diagram as a PNG: from the page's cache when drawn already, else drawn
 * apart from the page (and not cached).
 */
export async function mermaidToPng(source: string, theme: Theme, apart?: DiagramsApart): Promise<DiagramRaster | null> {
  const drawer = apart ?? diagramsApart();
  try {
    const svg = await drawer.draw(source, mermaidInitDirective(theme));
    return await rasterizeSvg(svg, theme.colors.background);
  } catch {
    return null;
  } finally {
    if (!apart) drawer.release();
  }
}

export function diagramWarning(slide: Slide): string {
  return `Mermaid diagram could not be rendered and was skipped (slide: "${slide.title || "untitled"}")`;
}

export interface PictureTools {
  toDataUrl: (src: string) => Promise<string>;
  measure: (dataUrl: string) => Promise<number | undefined>;
  diagram: (source: string, theme: Theme) => Promise<DiagramRaster | null>;
}

const pictureTools: PictureTools = { toDataUrl: pictureDataUrl, measure: measurePicture, diagram: mermaidToPng };

export type PreparedSlide = Slide & { backgroundImage?: { src: string; size: "cover" | "contain"; aspectRatio?: number } };

/** The slide with its pictures as data URLs and their proportions, and its diagrams drawn. */
export async function prepareSlide(
  slide: Slide,
  theme: Theme,
  warnings: string[],
  tools: PictureTools = pictureTools,
): Promise<PreparedSlide> {
  const elements: SlideElement[] = [];
  for (const el of slide.elements) {
    if (el.type === "image") {
      const src = await tools.toDataUrl(el.src);
      const ratio = src.startsWith("data:") ? await tools.measure(src) : undefined;
      elements.push(ratio === undefined ? { ...el, src } : { ...el, src, title: String(ratio) });
    } else if (el.type === "mermaid") {
      const raster = await tools.diagram(el.value, theme);
      if (raster) elements.push({ type: "image", src: raster.dataUrl, alt: "Diagram", title: String(raster.aspectRatio) });
      else {
        warnings.push(diagramWarning(slide));
        elements.push(el);
      }
    } else elements.push(el);
  }
  const prepared: PreparedSlide = { ...slide, elements };
  if (slide.backgroundImage) {
    const src = await tools.toDataUrl(slide.backgroundImage.src);
    const background: NonNullable<PreparedSlide["backgroundImage"]> = { ...slide.backgroundImage, src };
    if (background.size === "contain" && src.startsWith("data:")) {
      const ratio = await tools.measure(src);
      if (ratio !== undefined && Number.isFinite(ratio)) background.aspectRatio = ratio;
    }
    prepared.backgroundImage = background;
  }
  return prepared;
}

// --- the frame around each slide ------------------------------------------------------------

export interface FrameFields {
  title: string;
  date: string;
  slideNumber: number;
  totalSlides: number;
}

export interface Logo {
  dataUrl: string;
  aspectRatio?: number;
}

/** Bar parts laid out in a box: one text, or left, centre and right thirds. */
function drawBar(slide: PptxSlide, parts: string[], box: { x: number; y: number; w: number; h: number }, options: PptxGenJS.TextPropsOptions) {
  if (parts.length <= 1) {
    slide.addText(parts[0] ?? "", { ...box, ...options, align: "left", valign: "middle" });
    return;
  }
  const third = box.w / 3;
  const aligns: PptxGenJS.HAlign[] = ["left", "center", "right"];
  const texts = [parts[0], parts[1], parts.slice(2).join(" | ")];
  texts.forEach((text, i) => {
    if (text === "") return;
    slide.addText(text, { ...box, x: box.x + i * third, w: third, ...options, align: aligns[i], valign: "middle" });
  });
}

/** The logo's box and transparency on a slide of `slideHeight`. */
export function logoBox(theme: Theme, logo: Logo, slideHeight: number): { x: number; y: number; w: number; h: number; transparency: number } {
  const h = 0.35;
  const w = logo.aspectRatio ? 0.35 * logo.aspectRatio : 0.7;
  const inset = 0.12;
  const right = slideWidth - inset - w;
  const bottom = slideHeight - inset - h;
  const [x, y] =
    theme.logo_position === "top-left"
      ? [inset, inset]
      : theme.logo_position === "top-right"
        ? [right, inset]
        : theme.logo_position === "bottom-left"
          ? [inset, bottom]
          : [right, bottom];
  const opacity = Math.min(1, Math.max(0, Number.isFinite(theme.logo_opacity) ? theme.logo_opacity : 1));
  return { x, y, w, h, transparency: Math.round((1 - opacity) * 100) };
}

/** The theme's text and background mixed 60:40, for the references. */
export function referenceColor(theme: Theme): string {
  const channels = (css: string) => {
    const hex = pptxColor(css);
    return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) || 0);
  };
  const text = channels(theme.colors.text);
  const bg = channels(theme.colors.background);
  return text
    .map((t, i) => Math.round(t * 0.6 + bg[i] * 0.4).toString(16).padStart(2, "0"))
    .join("")
    .toUpperCase();
}

/** One slide: decoration, background picture, content, header, footer, logo, references and notes. */
export function drawSlideFrame(
  pslide: PptxSlide,
  slide: PreparedSlide,
  theme: Theme,
  slideHeight: number,
  fields: FrameFields,
  logo: Logo | null,
  warnings: string[],
): void {
  const v = themeValues(theme);
  const templateFields = { title: fields.title, date: fields.date, slideNumber: fields.slideNumber, totalSlides: fields.totalSlides };
  if (theme.layout.decoration === "bar-left") {
    pslide.addShape(RECT, { x: 0, y: 0, w: 0.07, h: slideHeight, fill: { color: v.accent }, line: { type: "none" } });
  }
  if (slide.backgroundImage) {
    const bg = slide.backgroundImage;
    drawPicture(pslide, bg.src, { x: 0, y: 0, w: slideWidth, h: slideHeight }, warnings, bg.size === "contain" ? bg.aspectRatio : undefined);
    const wash = backgroundWash(slide.layout, theme);
    if (wash) {
      pslide.addShape(RECT, { x: 0, y: 0, w: slideWidth, h: slideHeight, fill: wash, line: { type: "none" } });
    }
  }
  const area = contentArea(theme, slideHeight);
  drawSlideLayout(pslide, slide, theme, area.top, area.height, slideHeight, warnings);

  if (theme.header.show === true) {
    pslide.addShape(RECT, { x: 0, y: 0, w: slideWidth, h: headerHeight, fill: { color: v.primary }, line: { type: "none" } });
    const parts = barTextParts(theme.header.text, templateFields);
    if (parts.some((p) => p !== "")) {
      drawBar(pslide, parts, { x: margin, y: 0, w: 9, h: headerHeight }, { fontSize: 10, color: v.titleText, fontFace: v.bodyFont });
    }
  }
  if (theme.footer.show === true) {
    const numbered = theme.footer.show_slide_number === true;
    pslide.addShape(RECT, { x: 0, y: slideHeight - footerHeight, w: slideWidth, h: 0.02, fill: { color: v.accent }, line: { type: "none" } });
    const parts = barTextParts(theme.footer.text, templateFields);
    if (parts.some((p) => p !== "")) {
      drawBar(pslide, parts, { x: margin, y: slideHeight - 0.33, w: numbered ? 9 - 1.1 : 9, h: 0.33 }, { fontSize: 9, color: v.text, fontFace: v.bodyFont });
    }
    if (numbered) {
      pslide.addText(`${fields.slideNumber} / ${fields.totalSlides}`, {
        x: 8.4,
        y: slideHeight - 0.33,
        w: 1.1,
        h: 0.33,
        fontSize: 9,
        color: v.text,
        fontFace: v.bodyFont,
        align: "right",
        valign: "middle",
      });
    }
  }
  if (logo) {
    try {
      pslide.addImage({ data: logo.dataUrl, ...logoBox(theme, logo, slideHeight) });
    } catch {
      // A logo that cannot be added is left out.
    }
  }
  if (slide.references.length > 0) {
    const h = Math.min(0.06 + 0.17 * slide.references.length, 0.35 * slideHeight);
    const bottom = slideHeight - (theme.footer.show === true ? 0.43 : 0.15);
    pslide.addText(
      slide.references.map((text, i, all) => ({ text, options: { fontSize: 7, breakLine: i < all.length - 1 } })),
      { x: 5, y: bottom - h, w: 4.5, h, color: referenceColor(theme), fontFace: v.bodyFont, align: "right", valign: "bottom", wrap: true },
    );
  }
  if (slide.speakerNotes.trim() !== "") pslide.addNotes(slide.speakerNotes);
}

// --- text that XML can hold ----------------------------------------------------------------

// Characters XML 1.0 cannot hold at all; PowerPoint refuses the file over one.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function xmlText(text: string): string {
  return text.replace(NOT_XML, "");
}

function cleanRuns(text: string | PptxGenJS.TextProps[]): string | PptxGenJS.TextProps[] {
  return typeof text === "string" ? xmlText(text) : text.map((r) => ({ ...r, text: xmlText(r.text ?? "") }));
}

/** The library's slide, with every text it is handed made fit for XML. */
function xmlSafeSlide(slide: RecordingSlide): PptxSlide {
  return {
    set background(value: PptxGenJS.BackgroundProps | undefined) {
      if (value) slide.background = value;
    },
    get background() {
      return slide.background;
    },
    addText: (text, options) => slide.addText(cleanRuns(text), options),
    addShape: (shape, options) => slide.addShape(shape, options),
    addImage: (options) => slide.addImage(options),
    addTable: (rows, options) =>
      slide.addTable(
        rows.map((row) => row.map((cell) => ({ ...cell, text: typeof cell.text === "string" ? xmlText(cell.text) : cell.text }))),
        options,
      ),
    addNotes: (notes) => slide.addNotes(xmlText(notes)),
  };
}

// --- the file --------------------------------------------------------------------------------

let library: Promise<PptxClass> | null = null;

function loadPptxGenJS(): Promise<PptxClass> {
  library ??= import("pptxgenjs").then((m) => (m as unknown as { default: PptxClass }).default);
  library.catch(() => (library = null));
  return library;
}

export interface BuildPptxHooks extends WorkHooks {
  library?: () => Promise<PptxClass>;
  tools?: PictureTools;
}

/**
 * The PowerPoint file of the visible slides, as base64, with the problems
 * met on the way. Each slide is made ready and drawn, and the file written,
 * in turns that leave the page its frames.
 */
export async function buildPptx(
  slides: Slide[],
  frontmatter: FrontMatter,
  theme: Theme,
  locale: string,
  hooks: BuildPptxHooks = {},
): Promise<ExportFileResult> {
  const apart = diagramsApart();
  try {
    const tools = hooks.tools ?? { ...pictureTools, diagram: (source: string, t: Theme) => mermaidToPng(source, t, apart) };
    const pause = workInTurns(hooks.signal);
    // The code on the slides is coloured in languages loaded on first use.
    await loadCodeLanguages(slides);
    const layout = pptxLayout(frontmatter);
    const recording: PptxRecording = { layout: layout.name, slides: [] };

    const title = frontMatterText(frontmatter.title) || slides.find((s) => s.titleLevel === 1)?.title || "";
    const date = frontMatterText(frontmatter.date) ?? formatLocalDate(locale);

    let logo: Logo | null = null;
    if (theme.logo) {
      try {
        const dataUrl = await tools.toDataUrl(theme.logo);
        if (dataUrl.startsWith("data:")) logo = { dataUrl, aspectRatio: await tools.measure(dataUrl) };
      } catch {
        logo = null;
      }
    }

    const warnings: string[] = [];
    for (const [i, slide] of slides.entries()) {
      await pause();
      const prepared = await prepareSlide(slide, theme, warnings, tools);
      await pause();
      const fields = { title, date, slideNumber: i + 1, totalSlides: slides.length };
      drawSlideFrame(xmlSafeSlide(recordSlide(recording)), prepared, theme, layout.height, fields, logo, warnings);
      hooks.onProgress?.(i + 1, slides.length);
    }
    apart.release();
    throwIfCancelled(hooks.signal);

    const base64 = await writeRecording(await (hooks.library ?? loadPptxGenJS)(), recording, pause);
    return { base64, warnings };
  } finally {
    apart.release();
  }
}
