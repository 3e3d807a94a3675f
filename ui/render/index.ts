export { AutoFit, autoFitFloor, fitScale, overflowTolerance, type AutoFitProps } from "./AutoFit";
export {
  CalloutIcon,
  clampProgress,
  CodeBlock,
  ElementList,
  ElementView,
  highlightCode,
  imageSize,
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
export { bspPanes, isTextGroup, LayoutView, SlideContent, twoColumnContent } from "./layouts";
export { isWebUrl, openInBrowser, safeMediaSrc } from "./media";
export {
  fitSvgToBox,
  loadMermaid,
  mermaidConfig,
  mermaidErrorText,
  mermaidLibrarySource,
  mermaidRenderTimeout,
  mermaidSvgCache,
  prepareMermaidSource,
  renderMermaid,
  sanitizeSvg,
  SvgCache,
} from "./mermaid";
export { MermaidDiagram } from "./MermaidDiagram";
