// The PDF printed by the page engine itself from the print page.
import type { AspectRatio } from "../render";
import { invoke } from "../shell";
import { printPageCount, type ExportLayoutOptions } from "./geometry";
import { ExportCancelled } from "./orchestration";
import { buildPrintPage } from "./printPage";

/** The native answer of a print that ended after a cancel: nothing was written. */
const nativeCancelled = "PDF export cancelled";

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
 * with the raster fallback. Aborting `signal` stops the print page's build
 * with `ExportCancelled`; once the print runs, the native side is told, and
 * the print ends with `ExportCancelled` unless the file was written already.
 */
export async function exportPdfNative(
  elements: readonly HTMLElement[],
  aspect: AspectRatio,
  outputPath: string,
  options: ExportLayoutOptions = {},
  signal?: AbortSignal,
): Promise<void> {
  const { html, geometry } = await buildPrintPage(elements, aspect, options, signal);
  if (signal?.aborted) throw new ExportCancelled();
  const cancel = () => void invoke("cancel_pdf_export", {}).catch(() => undefined);
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    await invoke("export_pdf_native", {
      htmlContent: html,
      outputPath,
      widthMm: geometry.pageWmm,
      heightMm: geometry.pageHmm,
      pageCount: printPageCount(elements.length, options),
      pageWidthPx: geometry.pageWpx,
      pageHeightPx: geometry.pageHpx,
    });
  } catch (error) {
    if (String(error instanceof Error ? error.message : error).includes(nativeCancelled)) throw new ExportCancelled();
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}
