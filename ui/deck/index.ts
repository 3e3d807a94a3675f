export type {
  BackgroundImage,
  CalloutType,
  Deck,
  FrontMatter,
  LayoutName,
  ListItem,
  Slide,
  SlideElement,
  TableAlign,
  TocEntry,
} from "./types";
export { blockReadArrived, blockReadPending, blockReadsAnswered, frontMatterPending, onBlockRead, readElsewhereAbove, readLongBlocksWith } from "./frontmatter";
export { createFrontMatterReader, frontMatterBlockOf, frontMatterText, frontMatterYaml, isRewritableBlock, normalizeLineEndings, splitFrontMatter, tryUpdateFrontMatter, updateFrontMatter } from "./frontmatter";
export {
  extractBackground,
  extractDirectives,
  formatBackgroundLine,
  parseBackgroundLine,
  splitSpeakerNotes,
} from "./directives";
export type { Directives } from "./directives";
export { escapeHtml, inlineHtml, safeLinkUrl, safeUrl } from "./html";
export { mdastToElements } from "./elements";
export { loadTypesetter, onTypesetterLoaded, provideTypesetter, textNeedsTypesetter, typesetter, typesetterLoaded, type Typesetter } from "./typesetter";
export { commonPrefix, commonSuffix, createDeckParser, deckStartOf, parseDeck, parseSlide, type DeckParser, type TextEdit } from "./parse";
export { createTextMemo, type TextMemo } from "./textMemo";
export { PatchedText } from "./patchedText";
export { createFlaggedPlaces, createVisibleSlides, keptSlideRuns, recordSlideRuns, replaceRun, withRunReplaced } from "./slideRuns";
export {
  chooseLayout,
  countContentGroups,
  displayWidth,
  estimateElement,
  estimateLines,
  groupProgressBars,
  splitColumns,
  twoColumnLineThreshold,
} from "./layout";
export { SlideRenderContext, defaultSlideRenderContext } from "./renderContext";
export type { SlideRenderContextValue } from "./renderContext";
