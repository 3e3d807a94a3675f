// Panels, slide strip and slide operations.
//
// How the application view plugs these in (the whole of it):
//
//   const [focusMode, setFocusMode] = useState(false);        // not kept between runs
//   const [inspectorVisible, setInspectorVisible] = useState(…); // not kept either
//   const toggleFocusMode = () => setFocusMode((on) => !on);  // also the `focusMode` shortcut
//
//   const [slideActions] = useState(() => createSlideActions({
//     getText: () => store.get().documentText,                // whole text, front matter included
//     setText: (text) => store.set({ documentText: text, isDirty: true }),
//     setCurrentSlide: documents.setCurrentSlide,
//     scrollEditorToSlide: (p) => editorRef.current?.scrollToSlide(p),
//     getDocumentPath: () => store.get().documentPath,
//     showNotice: controller.notices.showNotice,             // the 6000 ms notice
//     translate: (key) => tRef.current(key),
//     copyMediaToAssets,                                      // the editor's media storage
//   }));
//
//   <MainPanels
//     focusMode={focusMode}
//     inspectorVisible={inspectorVisible}
//     strip={
//       <SlidesPanel
//         slides={slides}                   // useResolvedSlides(deck.slides, folder): records reused
//         currentSlide={currentIndex}       // clamped position
//         effectiveTheme={effective}        // memoised: a new object redraws every thumbnail
//         docTitle={title}
//         docDate={date}
//         aspectRatio={aspectRatio}         // parseAspectRatio(frontmatter.aspect_ratio)
//         {...slideActions}                 // onSelect, onReorder, onDuplicate, onToggleHidden,
//                                           // onSetBackground, onClearBackground, onDelete
//       />
//     }
//     editor={<MarkdownEditor … focusMode={focusMode} />}
//     inspector={<Inspector … />}
//   />
//
// and the `hideSlide` shortcut calls `slideActions.hideCurrentSlide(currentIndex)`.
// `MainPanels` fills its parent (flex: 1), so it stands where the row of
// strip and editor stands now, between toolbar and status bar.
export { MainPanels, panelSizes, type MainPanelsProps } from "./MainPanels";
export { createPanelStorage, pageStorage, panelGroupId } from "./panelStorage";
export {
  barFieldsInUse,
  initialThumbnailScale,
  slideHasBackground,
  SlidesPanel,
  thumbnailScale,
  type SlideStripCallbacks,
  type SlidesPanelProps,
} from "./SlidesPanel";
export {
  SlideContextMenu,
  slideMenuEntries,
  type SlideContextMenuProps,
  type SlideMenuAction,
  type SlideMenuEntry,
  type SlideMenuState,
} from "./SlideContextMenu";
export { autoScrollBand, autoScrollStep, dropMarker } from "./dragging";
export { warmUpThumbnails } from "./warmUp";
export {
  backgroundReference,
  clearSlideBackground,
  countSlides,
  deleteSlide,
  duplicateSlide,
  joinInPlace,
  joinNormalised,
  moveSlide,
  rewriteBackground,
  segmentOfSlide,
  setSlideBackground,
  splitDeckText,
  toggleSlideHidden,
  type DeckText,
  type SlideEdit,
} from "./operations";
export {
  backgroundImageExtensions,
  createSlideActions,
  type SlideActionDeps,
  type SlideActions,
} from "./actions";
