// How slides sit on printed pages: page, margin, cell and scale sizes for
// one slide per page, a grid of slides, a slide above its notes, or a page
// exactly the size of a slide.
import { designSize, designWidth, type AspectRatio } from "../render";

export type PaperName = "a4" | "letter" | "slide";
export type SlidesPerPage = 1 | 2 | 4 | 6;

export interface ExportLayoutOptions {
  /** Slides per page; absent means 1. */
  perPage?: SlidesPerPage;
  /** Speaker notes, one per slide in order; only for one slide per page with the handout ticked. */
  notes?: string[];
  /** The paper setting; absent means `a4`. */
  paper?: PaperName | string;
  /** A page exactly the size of a slide. */
  fullBleed?: boolean;
}

export type PageMode = "single" | "nup" | "notes";

export interface PageGeometry {
  mode: PageMode;
  pageWpx: number;
  pageHpx: number;
  pageWmm: number;
  pageHmm: number;
  marginPx: number;
  gapPx: number;
  cols: number;
  rows: number;
  cellWpx: number;
  cellHpx: number;
  slideNativeHpx: number;
  slideScale: number;
}

export const pxPerMm = 96 / 25.4;
export const pageMarginMm = 10;
export const slideGapMm = 6;
export const notesShare = 0.32;
/** Portrait width × height in millimetres; pages are laid out landscape. */
export const paperSizes: Readonly<Record<"a4" | "letter", { w: number; h: number }>> = Object.freeze({
  a4: { w: 210, h: 297 },
  letter: { w: 216, h: 279 },
});
/** A full-bleed page is this wide in millimetres, whatever the aspect ratio. */
export const slidePageWidthMm = 254;

function hasNotesPage(options: ExportLayoutOptions): boolean {
  return (options.perPage ?? 1) <= 1 && (options.notes ?? []).some((n) => typeof n === "string" && n.trim() !== "");
}

function fullBleedGeometry(slideH: number): PageGeometry {
  return {
    mode: "single",
    pageWpx: designWidth,
    pageHpx: slideH,
    pageWmm: slidePageWidthMm,
    // Two decimals, computed on integers so that 142.875 rounds up.
    pageHmm: Math.round((slideH * slidePageWidthMm * 100) / designWidth) / 100,
    marginPx: 0,
    gapPx: 0,
    cols: 1,
    rows: 1,
    cellWpx: designWidth,
    cellHpx: slideH,
    slideNativeHpx: slideH,
    slideScale: 1,
  };
}

export function pageGeometry(aspect: AspectRatio, options: ExportLayoutOptions = {}): PageGeometry {
  const slideH = designSize(aspect).height;
  const perPage = options.perPage ?? 1;
  const notesPage = hasNotesPage(options);
  if (options.fullBleed) return fullBleedGeometry(slideH);
  if (options.paper === "slide" && perPage <= 1 && !notesPage) return fullBleedGeometry(slideH);

  const paper = options.paper === "letter" ? paperSizes.letter : paperSizes.a4;
  const pageWmm = Math.max(paper.w, paper.h);
  const pageHmm = Math.min(paper.w, paper.h);
  const pageWpx = Math.round(pageWmm * pxPerMm);
  const pageHpx = Math.round(pageHmm * pxPerMm);
  const marginPx = Math.round(pageMarginMm * pxPerMm);
  const gapPx = Math.round(slideGapMm * pxPerMm);
  const contentW = pageWpx - 2 * marginPx;
  const contentH = pageHpx - 2 * marginPx;

  let mode: PageMode = "single";
  let cols = 1;
  let rows = 1;
  let cellWpx = contentW;
  let cellHpx = contentH;
  if (perPage > 1) {
    mode = "nup";
    cols = perPage <= 4 ? 2 : 3;
    rows = Math.ceil(perPage / cols);
    cellWpx = (contentW - gapPx * (cols - 1)) / cols;
    cellHpx = (contentH - gapPx * (rows - 1)) / rows;
  } else if (notesPage) {
    mode = "notes";
    cellHpx = contentH - Math.round(contentH * notesShare) - gapPx;
  }
  return {
    mode,
    pageWpx,
    pageHpx,
    pageWmm,
    pageHmm,
    marginPx,
    gapPx,
    cols,
    rows,
    cellWpx,
    cellHpx,
    slideNativeHpx: slideH,
    slideScale: Math.min(cellWpx / designWidth, cellHpx / slideH),
  };
}

/** Pages the print page holds for `slideCount` slides. */
export function printPageCount(slideCount: number, options: ExportLayoutOptions = {}): number {
  const perPage = options.perPage ?? 1;
  return perPage <= 1 ? slideCount : Math.ceil(slideCount / perPage);
}
