export { convertMarpDeck, convertMarpSlide, isMarpDeck, splitMarpSlides } from "./marp";
export type { MarpConversion, MarpDrop } from "./marp";
export { fetchMarkdown, toRawFileUrl } from "./url";
export { IMPORT_CANCELLED, parsePptx, pptxFrontMatter, pptxLimits, pptxToMarkdown, PPTX_TOO_LARGE } from "./pptx";
export type { PptxBlock, PptxDeck, PptxIo, PptxLimits, PptxParseOptions, PptxSlide } from "./pptx";
export {
  failureMessage,
  importPptx,
  isCancelled,
  isPasswordFailure,
  markdownTarget,
  proposedMarkdownPath,
  targetFolder,
} from "./pptxImport";
export type { PptxImportOptions, PptxImportResult, PptxImportStage } from "./pptxImport";
export type { PptxJobProgress } from "./pptxJob";
