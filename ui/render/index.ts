export { AutoFit, autoFitFloor, fitScale, overflowTolerance, type AutoFitProps } from "./AutoFit";
export {
  CalloutIcon,
  clampProgress,
  CodeBlock,
  ElementList,
  ElementView,
  imageSize,
  loadMaths,
  MathView,
  PollEmbed,
  ProgressBar,
  TocView,
  typesetMath,
  VideoEmbed,
  YoutubeEmbed,
  youtubeImageHost,
  youtubeThumbnailUrl,
  youtubeVideoId,
} from "./elements";
export { codeLanguagePending, highlightCode, loadCodeLanguage, loadCodeLanguages } from "./codeHighlight";
export { bspPanes, isTextGroup, LayoutView, SlideContent, twoColumnContent } from "./layouts";
export { isWebUrl, openInBrowser, safeMediaSrc } from "./media";
export {
  DiagramsAhead,
  diagramsApart,
  type DiagramsApart,
  diagramStylesAttribute,
  fitSvgToBox,
  loadMermaid,
  mermaidConfig,
  mermaidErrorText,
  mermaidLibrarySource,
  mermaidRenderTimeout,
  mermaidSvgCache,
  prepareMermaidSource,
  renderMermaid,
  restoreDiagramStyles,
  sanitizeSvg,
  SvgCache,
  withOwnIds,
  withStylesAside,
} from "./mermaid";
export { MermaidDiagram } from "./MermaidDiagram";
export { bundledFontFaces, registerBundledFonts, registerRemoteFont, type BundledFontFace } from "./fonts";
export {
  cssString,
  imageMimeType,
  isMediaPath,
  isVideoPath,
  joinPath,
  localAssetPath,
  mediaMimeType,
  parentDir,
  resolveMediaSrc,
  rewriteHtmlSrcs,
  videoMimeType,
} from "./mediaPaths";
export {
  clearMediaCache,
  collectMediaPaths,
  inlineMediaBudget,
  inlineMediaLimit,
  mediaDataUrl,
  preloadMedia,
  previewSide,
  resolveSlides,
  tocEntries,
  useResolvedSlides,
  type MediaRead,
} from "./mediaPreload";
export {
  barTextParts,
  designSize,
  designWidth,
  logoPlacement,
  parseAspectRatio,
  SlideFrame,
  themeVarsStyle,
  type AspectRatio,
  type LogoPlacement,
  type SlideFrameProps,
} from "./SlideFrame";
