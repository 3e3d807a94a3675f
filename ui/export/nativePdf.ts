// The PDF printed by the page engine itself from the print page.
import type { AspectRatio } from "../render";
import { invoke } from "../shell";
import { printPageCount, type ExportLayoutOptions } from "./geometry";
import { buildPrintPage } from "./printPage";

/**
 * Tells the native side a print is coming, so the view that prints it gets
 * ready while the slides are drawn. Never fails: without it the print only
 * starts a little later.
 */
export function preparePdfPrint(): void {
  try {
    void invoke("prepare_pdf_export", {}).catch(() => undefined);
  } catch {
    // No bridge: the print will say so.
  }
}

/**
 * Prints the rendered slides to `outputPath`. Resolves once the file is
 * written; rejects with the native error text, which the caller answers
 * with the raster fallback.
 */
export async function exportPdfNative(
  elements: readonly HTMLElement[],
  aspect: AspectRatio,
  outputPath: string,
  options: ExportLayoutOptions = {},
  signal?: AbortSignal,
): Promise<void> {
  const { html, geometry } = await buildPrintPage(elements, aspect, options, signal);
  await invoke("export_pdf_native", {
    htmlContent: html,
    outputPath,
    widthMm: geometry.pageWmm,
    heightMm: geometry.pageHmm,
    pageCount: printPageCount(elements.length, options),
    pageWidthPx: geometry.pageWpx,
    pageHeightPx: geometry.pageHpx,
  });
}
