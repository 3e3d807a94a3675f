// Exports of the open deck: PDF, self-contained HTML, printing and
// PowerPoint.
//
// Plugging the exports into the application view takes one hook call:
//
//   const exports = useExport({
//     slides: visibleSlides,        // resolved slides without the hidden ones
//     theme: effectiveTheme, aspectRatio, docTitle, docDate,
//     documentPath, frontmatter: deck.frontmatter, locale: settings.locale, t,
//     rasterPdf: exportRasterPdf, printSlides, buildPptx,
//   });
//   ...
//   {exports.view}                  // anywhere inside the view's tree
//
// `exports.actions` holds the menu actions `export` (PowerPoint),
// `runPdfExport(options)`, `exportHtml` and `print`; `exports.exporting` and
// `exports.printing` drive the busy labels. The Export PDF dialog keeps an
// `ExportPdfChoice` (start from `initialExportPdfChoice`, change it with
// `choosePerPage`, offer the handout box when `handoutAvailable`) and its
// Export button calls
//   exports.actions.runPdfExport(pdfExportOptions(choice, visibleSlides, settings.pdfPageSize)).
//
// Without React, the same actions are plain functions over an
// `ExportContext` (`runPdfExport`, `exportHtml`, `exportPptx`, `runPrint`),
// whose `renderOffscreen` may be an `OffscreenJobRunner` with
// `OffscreenSlides` mounted for it.
export {
  pageGeometry,
  paperSizes,
  printPageCount,
  pxPerMm,
  slidePageWidthMm,
  type ExportLayoutOptions,
  type PageGeometry,
  type PageMode,
  type PaperName,
  type SlidesPerPage,
} from "./geometry";
export {
  buildPrintHtml,
  buildPrintPage,
  collectStyleSheets,
  inlineFonts,
  inlineMediaSource,
  localFileUrlPath,
  ownAddress,
  printPageRules,
  type PrintPage,
} from "./printPage";
export { cssSafeText, scrubForExport, serializeElement } from "./markup";
export { exportPdfNative } from "./nativePdf";
export { defaultExportPath, exportFilters, exportSavePath, type ExportFormat } from "./fileNames";
export {
  choosePerPage,
  exportHtml,
  exportPptx,
  handoutAvailable,
  hasSpeakerNotes,
  initialExportPdfChoice,
  notInlinedNotice,
  pdfExportOptions,
  runPdfExport,
  runPrint,
  ExportCancelled,
  type BuildPptx,
  type PrintOutcome,
  type WorkHooks,
  type ExportContext,
  type ExportFileResult,
  type ExportPdfChoice,
  type OffscreenJobKind,
  type PrintSlides,
  type RasterPdfExport,
  type RenderOffscreen,
  type RenderOffscreenInOrder,
  type SlideSequence,
} from "./orchestration";
export {
  captureSlide,
  captureWarning,
  exportRasterPdf,
  inlineCaptureImages,
  printDocument,
  printSlides,
  rasterizeSvg,
  rasterPageHeightMm,
  slideToJpeg,
  type DiagramRaster,
  type PrintHooks,
  type SlideCapture,
} from "./raster";
export {
  addSlideTransitions,
  buildPptx,
  contentArea,
  mermaidToPng,
  pictureDataUrl,
  pptxLayout,
  prepareSlide,
  type BuildPptxHooks,
  type PreparedSlide,
} from "./pptx";
export {
  calloutColors,
  codeRuns,
  codeTokenColors,
  drawBody,
  drawCallout,
  drawCodeBlock,
  drawPicture,
  drawSlideLayout,
  drawTable,
  htmlRuns,
  plainText,
  type PptxSlide,
} from "./pptxContent";
export { OffscreenJobRunner, type OffscreenJob } from "./offscreenJob";
export {
  OffscreenSlides,
  useExport,
  type ExportActions,
  type ExportHandle,
  type ExportProgress,
  type UseExportOptions,
} from "./useExport";
