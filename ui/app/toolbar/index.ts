// The main window's chrome: toolbar with menus, status bar, find box,
// Export PDF dialog and the frameless window's resize edges.
//
// What the application view passes (everything else comes from here):
//
//   <ResizeEdges />                                   // anywhere; fixed to the window's edges
//   <Toolbar
//     actions={menuActions}        // MenuActions, a fresh record each render (so always the newest
//                                  // callbacks): newFile, openFile, openRecent(path), clearRecent,
//                                  // save, saveAs, present (first visible slide), toggleInspector;
//                                  // optional, their entries stay disabled while missing:
//                                  // import, importUrl, importMarp, export (PowerPoint),
//                                  // exportPdf (sets the dialog open), exportHtml, print, openSettings
//     documentPath={state.documentPath}
//     isDirty={state.isDirty}
//     hasText={state.documentText !== ""}             // Save As needs text
//     slideCount={slides.length}                      // all slides, hidden included
//     exporting={exports.exporting}                   // any export running
//     printing={exports.printing}
//     recentFiles={state.recentFiles}
//     combos={keybindingCombos}                       // optional: the user's combinations by action;
//                                                     // missing ones show the defaults
//     editorRef={editorRef}                           // the MarkdownEditor handle (Edit menu)
//     focusMode={focusMode}
//     inspectorVisible={inspectorVisible}
//     onToggleFocusMode={toggleFocusMode}
//     onPresentFromCurrent={…}                        // Alt+click: present from the current slide
//     onRename={(name) => void documents.renameFromTitle(name)}
//     onOpenFind={() => setFindOpen(true)}            // also the editor's onRequestFind
//     onExit={() => void documents.requestExit()}     // File › Exit and the close button
//     onCopyWithAssets={…}                            // optional; disabled while missing
//   />
//   <FindBox
//     open={findOpen}                                 // keep it mounted: mode and query persist
//     slideCount={slides.length}
//     editorRef={editorRef}
//     onSelectSlide={documents.setCurrentSlide}       // it scrolls the editor itself 50 ms later
//     onClose={() => setFindOpen(false)}              // it focuses the editor itself
//   />
//   {pdfDialogOpen && (
//     <ExportPdfDialog
//       slides={visibleSlides}
//       pageSize={settings.pdfPageSize}
//       onExport={(options) => void exports.actions.runPdfExport(options)}
//       onClose={() => setPdfDialogOpen(false)}
//     />
//   )}
//   <StatusBar
//     currentSlide={slides.length ? currentIndex + 1 : 0}
//     totalSlides={slides.length}
//     wordCount={countWords(state.documentText)}      // memoise on the text
//     isDirty={state.isDirty}
//     filePath={state.documentPath}
//     externalImageCount={countExternalImages(state.documentText, state.documentPath)}
//     aspectRatioLabel={aspectRatioLabel(deck.frontmatter.aspect_ratio)}
//     onAspectRatioCycle={theme.onAspectRatioCycle}
//     availableUpdate={availableUpdate}               // version text or null
//     onVersionClick={…}                              // settings dialog at its updates section
//     locale={settings.locale}
//   />
//
// `Modal`, `NotificationBar` and `NoticeLine` are the application view's own
// (../Modal, ../AppDialogs) and are re-exported here with `ModalCloseButton`.
export { Toolbar, DocumentTitle, WindowControls, type ToolbarProps } from "./Toolbar";
export { Menus, type MenusProps } from "./Menus";
export type { MenuActions } from "./menuActions";
export { StatusBar, type StatusBarProps } from "./StatusBar";
export { FindBox, slideJumpDelayMs, type FindBoxProps, type FindMode } from "./FindBox";
export { ExportPdfDialog, type ExportPdfDialogProps } from "./ExportPdfDialog";
export { ResizeEdges } from "./ResizeEdges";
export { ModalCloseButton } from "./ModalCloseButton";
export { Modal, type ModalProps } from "../Modal";
export { NoticeLine, NotificationBar } from "../AppDialogs";
export { countWords, createSlideSum, createWordCounter, estimatedMinutes, wordsPerMinute } from "./wordCount";
export { aspectRatioLabel, aspectRatioLabels, nextAspectRatioLabel, type AspectRatioLabel } from "./aspectRatio";
export { countExternalImages, createExternalImageCounter, isInsideFolder } from "./externalImages";
export { slideQueryText, slideTarget } from "./findQuery";
export { comboFor, defaultCombos, formatCombo, isMac, type ShortcutAction, type ShortcutCombos } from "./shortcuts";
