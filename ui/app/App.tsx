import "./app.css";

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { copyMediaToAssets, MarkdownEditor, modalDialogOpen } from "../editor";
import { useExport } from "../export/useExport";
import { convertMarpDeck, isMarpDeck } from "../import/marp";
import { LocaleProvider, useTranslator } from "../i18n";
import { Inspector, isFontAvailable } from "../inspector";
import {
  imageMimeType,
  parseAspectRatio,
  registerBundledFonts,
  registerRemoteFont,
  previewSide,
  useResolvedSlides,
} from "../render";
import {
  applyUiScale,
  applyUiTheme,
  checkForUpdate,
  editorFontFamily,
  loadSettings,
  saveSettings,
  useAutosave,
  useResolvedUiTheme,
  type Settings,
} from "../settings";
import { handlePresentShortcut, usePresentationController, type PresentationController } from "../present/controller";
import { currentWindow, listen, setPageZoom } from "../shell";
import { ExportProgressDialog, ExternalChangeDialog, MessageDialog, NoticeLine, NotificationBar, ReplaceDocumentDialog, ReplaceExistingDialog, UnsavedChangesDialog } from "./AppDialogs";
import { createAppController, type AppController } from "./controller";
import { createFlaggedPlaces, createFrontMatterReader, createVisibleSlides, deckStartOf } from "../deck";
import { useDeckModel, warmUpDeckParser } from "./deckModel";
import { clampSlide, docDate, docTitle, editorText, plainTextNotice, windowTitle } from "./derive";
import { listenDropToOpen } from "./dropToOpen";
import { withLineEnds } from "./lineEnds";
import { autosaveConditions } from "./outsideChanges";
import { documentFolder } from "./paths";
import { Modal, useDialogHold, useWaitingDialogs } from "./Modal";
import { copyWithAssets } from "./copyWithAssets";
import { loadKeybindings, matchingActions } from "./keybindings";
import { saveLastSession } from "./recentFiles";
import {
  buildPptx,
  exportRasterPdf,
  MissingThemePrompt,
  PptxImportModal,
  PresentationLayer,
  printSlides,
  SettingsDialog,
  ThemeLibraryModal,
  UrlImportModal,
} from "./lazyParts";
import { createSlideActions, MainPanels, SlidesPanel, warmUpThumbnails } from "./strip";
import { createFrontMatterReadable, currentEffectiveTheme, installedIds, type ThemeSnapshot } from "./themeState";
import {
  aspectRatioLabel,
  createExternalImageCounter,
  createWordCounter,
  ExportPdfDialog,
  FindBox,
  ResizeEdges,
  StatusBar,
  Toolbar,
  type MenuActions,
  type ShortcutAction,
  type ShortcutCombos,
} from "./toolbar";

type EditorHandle = MarkdownEditor;

/** Ctrl+Z undoes; Ctrl+Y and Ctrl+Shift+Z redo. */
function historyKey(e: KeyboardEvent): "undo" | "redo" | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y" && !e.shiftKey) return "redo";
  return null;
}

// Shortcuts that change or write the document: while one is on its way they
// wait for it.
const actsOnDocument = new Set<ShortcutAction>(["save", "saveAs", "hideSlide"]);

// The slides a long deck shows of itself while the rest is read: about what
// the strip shows at once. Each one more is read and drawn while the pieces
// still come in, and holds their frames back.
const arrivingSlides = 4;

const textInputTypes = new Set(["text", "search", "url", "email", "tel", "password", "number", ""]);

/**
 * Whether the element the key went to keeps the key from the deck's history:
 * the editor and fields that take text have an undo of their own, and an
 * open menu has the keyboard.
 */
function ownsUndo(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest(".cm-editor, [role='menu']")) return true;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && textInputTypes.has(target.type);
}


/** The main window's application view. */
export function App() {
  const [settings, setSettings] = useState<Settings>(loadSettings);
  // The settings dialog hands over a whole new object; it is stored at once.
  const changeSettings = (next: Settings) => {
    saveSettings(next);
    setSettings(next);
  };
  return (
    <LocaleProvider locale={settings.locale}>
      <AppView settings={settings} onSettingsChange={changeSettings} />
    </LocaleProvider>
  );
}

function AppView({ settings, onSettingsChange }: { settings: Settings; onSettingsChange(next: Settings): void }) {
  const t = useTranslator();
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const tRef = useRef(t);
  tRef.current = t;
  const editorRef = useRef<EditorHandle>(null);
  // Shortcuts held while a deck was on its way, run once the keys typed with them are in.
  const heldActions = useRef<(() => void)[]>([]);
  // Save As asks here before it replaces a file the user did not name exactly.
  const [replaceAsk, setReplaceAsk] = useState<{ path: string; answer(replace: boolean): void } | null>(null);
  // Save As, Copy with Assets, the PowerPoint import and the exports all ask the same way.
  const askReplaceRef = useRef((path: string) =>
    new Promise<boolean>((resolve) =>
      setReplaceAsk({
        path,
        answer: (replace) => {
          setReplaceAsk(null);
          resolve(replace);
        },
      }),
    ),
  );

  const [controller] = useState<AppController>(() =>
    createAppController({
      settings: () => settingsRef.current,
      filterNames: () => ({ markdown: tRef.current("app.filterMarkdown"), marp: tRef.current("app.filterMarpMarkdown") }),
      scrollEditorToSlide: (index) => editorRef.current?.scrollToSlide(index),
      confirmReplace: (path) => askReplaceRef.current(path),
      marp: { isMarpDeck, convertMarpDeck },
      media: { imageMimeType, registerBundledFonts, registerRemoteFont },
    }),
  );
  const { store, documents, outside, theme } = controller;
  const state = useSyncExternalStore(store.subscribe, store.get);

  // Neither is kept between runs.
  const [focusMode, setFocusMode] = useState(false);
  const [inspectorVisible, setInspectorVisible] = useState(true);
  const toggleFocusMode = () => setFocusMode((on) => !on);
  // The find box stays mounted while closed, so its mode and query outlive a close.
  const [findOpen, setFindOpen] = useState(false);
  // Each request opens the box, or brings the focus back to it when it is open.
  const [findFocus, setFindFocus] = useState(0);
  const openFind = () => {
    setFindOpen(true);
    setFindFocus((n) => n + 1);
  };
  const [pdfDialogOpen, setPdfDialogOpen] = useState(false);
  const [themeLibraryOpen, setThemeLibraryOpen] = useState(false);
  // The settings dialog, and whether it opens at its updates section.
  const [settingsDialog, setSettingsDialog] = useState<{ toUpdates: boolean } | null>(null);
  const [availableUpdate, setAvailableUpdate] = useState<string | null>(null);
  // The user's shortcuts, read once at start; the defaults until then.
  const [combos, setCombos] = useState<ShortcutCombos>({});
  const combosRef = useRef(combos);
  combosRef.current = combos;
  // Export results and failures, shown one at a time in the program's own dialog.
  const [messages, setMessages] = useState<string[]>([]);
  const showMessage = (text: string) => setMessages((list) => [...list, text]);
  const [importDialog, setImportDialog] = useState<"pptx" | "url" | null>(null);

  // Slide operations rewrite the whole text, front matter included, so they
  // go to the store directly rather than through the editor's change path.
  const [slideActions] = useState(() =>
    createSlideActions({
      getText: () => store.get().documentText,
      setText: (text) => store.set({ documentText: text, isDirty: true }),
      setCurrentSlide: documents.setCurrentSlide,
      scrollEditorToSlide: (p) => editorRef.current?.scrollToSlide(p),
      getDocumentPath: () => store.get().documentPath,
      showNotice: controller.notices.showNotice,
      translate: (key) => tRef.current(key),
      copyMediaToAssets: (src, doc, warn) => copyMediaToAssets(src, doc, warn, tRef.current),
    }),
  );
  // Read by the window's key handler, which is installed once.
  const keyTargets = useRef<{ presentation: PresentationController | null; currentIndex: number }>({
    presentation: null,
    currentIndex: 0,
  });

  // The inspector's and the status bar's edits share the editor's undo history.
  useEffect(() => {
    theme.setEditRecorder((before, after, group) =>
      editorRef.current?.recordOutsideEdit(
        { before, after },
        editorText(store.get().documentText, settingsRef.current.showFrontmatter),
        group,
      ),
    );
    return () => theme.setEditRecorder(null);
  }, [controller]);

  // Start-up, listeners and shortcuts: once for the life of the view.
  const started = useRef(false);
  const warmUpHost = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!started.current) {
      started.current = true;
      void theme.loadThemes();
      void documents.startup();
      void loadKeybindings().then((k) => setCombos(k.combos));
      if (settingsRef.current.checkForUpdates) {
        void checkForUpdate().then(
          (found) => found && setAvailableUpdate(found.version),
          (e) => console.error("[updater] startup check failed:", e),
        );
      }
    }
    const stopWarmUp = warmUpHost.current ? warmUpThumbnails(warmUpHost.current, warmUpDeckParser) : () => {};
    // The native side holds a close of the window back and asks here with
    // app-exit-requested, as it does for a signal; confirm_exit lets it go.
    const stops = [
      outside.listen(),
      // Asked during a presentation, the question about unsaved edits comes
      // once the presentation has made way for it.
      listen("app-exit-requested", () => {
        const presentation = keyTargets.current.presentation;
        const running = presentation && (presentation.overlayActive || presentation.presenterActive);
        void (running ? presentation.exitPresentation() : Promise.resolve()).then(() => documents.requestExit());
      }),
      listenDropToOpen(store, documents.openRecent),
    ];
    const onKey = (e: KeyboardEvent) => {
      // An open dialog owns the keyboard: no shortcut acts behind it.
      if (modalDialogOpen(document)) return;
      const presentation = keyTargets.current.presentation;
      if (presentation && handlePresentShortcut(e, presentation)) return;
      if (presentation?.overlayActive) return;
      const s = store.get();
      if (s.pendingAction || s.pendingOpenPath || s.externalChangeShown) return;
      // Undo pressed in another panel than the editor (after a theme click, a
      // colour or a check box) undoes there too; text fields keep their own.
      const history = historyKey(e);
      if (history && !ownsUndo(e.target)) {
        e.preventDefault();
        e.stopPropagation();
        if (history === "undo") editorRef.current?.undo(false);
        else editorRef.current?.redo(false);
        return;
      }
      const matched = matchingActions(e, combosRef.current);
      if (matched.length === 0) {
        // The find box opens from anywhere in the window, not only the editor.
        if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "f") {
          e.preventDefault();
          e.stopPropagation();
          openFind();
        }
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      // Two actions bound to one combination both run, as the file says.
      const runners: Record<ShortcutAction, () => unknown> = {
        newFile: documents.newFile,
        openFile: documents.openFile,
        save: documents.saveOrSaveAs,
        saveAs: documents.saveAs,
        focusMode: toggleFocusMode,
        hideSlide: () => slideActions.hideCurrentSlide(keyTargets.current.currentIndex),
      };
      const run = () => {
        for (const action of matched) void runners[action]();
      };
      // A save (or a slide hidden) asked for while a deck is on its way acts
      // on that deck, with the keys typed before it: it waits for them.
      if (s.documentsArriving > 0 && matched.some((action) => actsOnDocument.has(action))) heldActions.current.push(run);
      else run();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      stopWarmUp();
      for (const stop of stops) stop();
      window.removeEventListener("keydown", onKey, true);
    };
  }, [controller]);

  useEffect(() => {
    console.log("wexa:rendered");
    document.documentElement.dataset.wexaRendered = "1";
  }, []);

  const uiScheme = useResolvedUiTheme(settings.uiTheme);
  useEffect(() => applyUiTheme(uiScheme), [uiScheme]);

  // What the editor's last change made, while the text is still the one it made.
  const edit = state.documentEdit?.text === state.documentText ? state.documentEdit : null;
  // The first slides of a long deck being opened, shown while the rest is read.
  const start = useMemo(() => (state.arrivingStart === null ? null : deckStartOf(state.arrivingStart, arrivingSlides)), [state.arrivingStart]);
  const { deck, loading, behind, arriving: arrivingDeck } = useDeckModel(state.documentText, state.generation, edit?.change ?? undefined, start);
  const folder = documentFolder(state.documentPath, state.baseFolder);
  const slides = useResolvedSlides(deck.slides, folder);
  // The strip draws its pictures from small copies at its thumbnails' size:
  // a deck of hundreds of screenshots would otherwise hold each one decoded
  // at full size for a thumbnail a few hundred pixels wide.
  const [thumbnailPixels, setThumbnailPixels] = useState(0);
  const stripSlides = useResolvedSlides((arrivingDeck ?? deck).slides, folder, { preview: previewSide(thumbnailPixels) });
  const currentIndex = clampSlide(state.currentSlide, slides.length);
  const effective = useMemo(() => currentEffectiveTheme(state), [state.allThemes, state.themeId, state.themeOverrides, state.resolvedLogo]);
  const title = docTitle(deck);
  const date = docDate(deck.frontmatter, settings.locale);
  const aspectValue = deck.frontmatter.aspect_ratio;
  const aspectRatio = useMemo(() => parseAspectRatio(aspectValue), [aspectValue]);
  const [readableOf] = useState(createFrontMatterReadable);
  const frontMatterLocked = useMemo(() => !readableOf(state.documentText, edit?.change), [state.documentText]);
  const [readBlock] = useState(createFrontMatterReader);
  // After a key the editor's text is the very string it handed over, so it
  // sees at once that it has it already.
  const shownText = useMemo(
    () =>
      edit?.editorText != null && edit.showFrontmatter === settings.showFrontmatter
        ? edit.editorText
        : editorText(state.documentText, settings.showFrontmatter, readBlock),
    [state.documentText, settings.showFrontmatter, readBlock],
  );
  const startText = useMemo(() => (start === null ? null : editorText(start, settings.showFrontmatter, readBlock)), [start, settings.showFrontmatter, readBlock]);

  // Said once when it first applies, not again on every key typed into that slide.
  const [plainTextPlaces] = useState(() => createFlaggedPlaces((s) => Boolean(s.plainText)));
  const plainPlaces = plainTextPlaces(deck.slides);
  const plainNotice = plainPlaces.length > 0 ? plainTextNotice([deck.slides[plainPlaces[0]]]) : null;
  useEffect(() => {
    if (plainNotice) controller.notices.showNotice(plainNotice);
  }, [plainNotice]);

  // While a long deck is still being read, or the slides of an edit (a long
  // paste) are still being built, its slides are not all there yet: the
  // slide the cursor went to is kept until they are.
  useEffect(() => {
    if (loading || behind) return;
    if (slides.length > 0 && slides.length <= state.currentSlide) documents.setCurrentSlide(slides.length - 1);
  }, [slides.length, state.currentSlide, loading, behind]);

  const frontTitle = deck.frontmatter.title;
  const hasText = state.documentText !== "";
  useEffect(() => {
    void currentWindow()
      .setTitle(windowTitle(frontTitle, state.documentPath, state.isDirty, hasText))
      .catch(() => {});
  }, [frontTitle, state.documentPath, state.isDirty, hasText]);

  useEffect(() => {
    if (loading) return;
    saveLastSession(state.documentPath ? { path: state.documentPath, slideIndex: currentIndex } : null);
  }, [state.documentPath, currentIndex, loading]);

  useAutosave(autosaveConditions(state, settings), documents.save);

  const presentation = usePresentationController({
    slides,
    currentSlide: currentIndex,
    theme: effective,
    aspectRatio,
    docTitle: title,
    docDate: date,
    settings,
    onEnd: documents.setCurrentSlide,
  });
  keyTargets.current = { presentation, currentIndex };
  // A presentation in this window fills the screen at the screen's own size;
  // the interface scale returns when it ends.
  const presenting = presentation.overlayProps !== null || presentation.presenterProps !== null;
  useEffect(
    () => applyUiScale(presenting ? 1 : settings.uiScale, (level) => setPageZoom(level, !presenting)),
    [presenting, settings.uiScale],
  );
  // A dialog raised while a presentation covers the window (an outside
  // change, a failure, a question) waits for its end instead of opening out
  // of sight and taking the presenter's keys; the presentation says so.
  useDialogHold(presenting);
  const waitingDialogs = useWaitingDialogs();

  // The keyboard goes where the eye is: into the editor at start, and when a
  // deck is on its way or has come in (the menu or dialog it was chosen in is
  // gone), unless a dialog or a presentation has it.
  const arriving = state.documentsArriving > 0;
  useEffect(() => {
    if (presenting || modalDialogOpen(document)) return;
    editorRef.current?.focus();
  }, [state.documentKey, arriving]);

  // Kept from key to key: a key looks only at the slides it changed.
  const [visibleOf] = useState(createVisibleSlides);
  const [visibleSourceOf] = useState(createVisibleSlides);
  const visible = visibleOf(slides);
  const visibleSource = visibleSourceOf(deck.slides);
  const exports = useExport({
    slides: visible,
    sourceSlides: visibleSource,
    folder,
    theme: effective,
    aspectRatio,
    docTitle: title,
    docDate: date,
    documentPath: state.documentPath,
    frontmatter: deck.frontmatter,
    locale: settings.locale,
    t,
    alert: showMessage,
    notify: (text, busy) => (text && !busy ? controller.notices.showNotice(text) : controller.notices.setNotice(text)),
    saved: controller.notices.showSaved,
    confirmReplace: askReplaceRef.current,
    rasterPdf: exportRasterPdf,
    printSlides,
    buildPptx,
  });
  const [countWordsOf] = useState(createWordCounter);
  const wordCount = useMemo(() => countWordsOf(deck.slides), [countWordsOf, deck.slides]);
  const [countExternalOf] = useState(createExternalImageCounter);
  const externalImages = useMemo(() => countExternalOf(deck.slides, state.documentPath), [countExternalOf, deck.slides, state.documentPath]);

  // A fresh record each render, so the menus always reach the newest callbacks.
  const menuActions: MenuActions = {
    newFile: () => documents.newFile(),
    openFile: () => documents.openFile(),
    openRecent: (path) => documents.openRecent(path),
    clearRecent: () => controller.clearRecent(),
    save: () => documents.save(),
    saveAs: () => documents.saveAs(),
    import: () => documents.guardUnsaved(() => setImportDialog("pptx")),
    importUrl: () => documents.guardUnsaved(() => setImportDialog("url")),
    importMarp: () => documents.importMarp(),
    present: () => presentation.present(),
    exportPdf: () => setPdfDialogOpen(true),
    exportHtml: () => exports.actions.exportHtml(),
    toggleInspector: () => setInspectorVisible((shown) => !shown),
    openSettings: () => setSettingsDialog({ toUpdates: false }),
    print: () => exports.actions.print(),
    export: () => exports.actions.export(),
  };

  return (
    <div className={presentation.overlayActive || presentation.presenterActive ? "app-root app-root--covered" : "app-root"}>
      <ResizeEdges />
      <Toolbar
        actions={menuActions}
        documentPath={state.documentPath}
        isDirty={state.isDirty}
        hasText={state.documentText !== ""}
        slideCount={slides.length}
        exporting={exports.exporting}
        printing={exports.printing}
        recentFiles={state.recentFiles}
        combos={combos}
        editorRef={editorRef}
        focusMode={focusMode}
        inspectorVisible={inspectorVisible}
        onToggleFocusMode={toggleFocusMode}
        onPresentFromCurrent={() => void presentation.present(true)}
        onRename={(name) => void documents.renameFromTitle(name)}
        onOpenFind={openFind}
        onExit={() => void documents.requestExit()}
        onCopyWithAssets={() =>
          void copyWithAssets({
            documentPath: state.documentPath,
            // The copy is the same deck: it keeps the deck's line ends.
            documentText: withLineEnds(state.documentText, state.lineEnd),
            filterName: t("app.filterMarkdown"),
            onFailure: (error) => controller.notices.setNotice(t("app.copyWithAssetsFailed", { error }), "document"),
            confirmReplace: askReplaceRef.current,
            onSkipped: (references) =>
              controller.notices.setNotice(t("app.copyWithAssetsSkippedLinks", { names: references.join(", ") }), "document"),
          })
        }
      />
      <MainPanels
        focusMode={focusMode}
        inspectorVisible={inspectorVisible}
        strip={
          <SlidesPanel
            slides={stripSlides}
            onThumbnailPixels={setThumbnailPixels}
            currentSlide={arrivingDeck ? 0 : currentIndex}
            effectiveTheme={effective}
            docTitle={title}
            docDate={date}
            aspectRatio={aspectRatio}
            reading={loading || arrivingDeck !== null}
            arriving={arrivingDeck !== null}
            documentGeneration={state.generation}
            {...slideActions}
          />
        }
        editor={
          <MarkdownEditor
            ref={editorRef}
            content={shownText}
            documentKey={state.documentKey}
            holdKeys={arriving}
            onHeldKeysPlayed={() => {
              const held = heldActions.current;
              heldActions.current = [];
              for (const run of held) run();
            }}
            arrivingText={arriving ? startText : null}
            onChange={documents.editorChange}
            onOutsideRestore={(snapshot) => theme.restoreSnapshot(snapshot as ThemeSnapshot)}
            onCursorSlide={documents.setCurrentSlide}
            onWarn={controller.notices.showNotice}
            onSaveAs={documents.saveAs}
            onRequestFind={openFind}
            focusMode={focusMode}
            filePath={state.documentPath}
            uiTheme={uiScheme}
            editorFontFamily={editorFontFamily(settings.editorFont)}
            wordWrap={settings.editorWordWrap}
            spellCheckEnabled={settings.spellCheckEnabled}
            spellCheckLanguage={settings.spellCheckLanguage}
            dialogFrame={Modal}
          />
        }
        inspector={
          <Inspector
            filePath={state.documentPath}
            slideCount={slides.length}
            frontmatter={deck.frontmatter}
            frontMatterLocked={frontMatterLocked}
            theme={effective}
            allThemes={state.allThemes}
            onThemeSelect={theme.onThemeSelect}
            onThemeChange={theme.onThemeChange}
            onMetaChange={theme.onMetaChange}
            onFormat={(action) => editorRef.current?.runFormat(action)}
            onOpenLibrary={() => setThemeLibraryOpen(true)}
          />
        }
      />
      <StatusBar
        currentSlide={slides.length ? currentIndex + 1 : 0}
        totalSlides={slides.length}
        wordCount={wordCount}
        isDirty={state.isDirty}
        filePath={state.documentPath}
        externalImageCount={externalImages}
        aspectRatioLabel={aspectRatioLabel(aspectValue)}
        onAspectRatioCycle={theme.onAspectRatioCycle}
        availableUpdate={availableUpdate}
        onVersionClick={() => setSettingsDialog({ toUpdates: true })}
        locale={settings.locale}
      />
      <FindBox
        open={findOpen}
        slideCount={slides.length}
        editorRef={editorRef}
        onSelectSlide={documents.setCurrentSlide}
        onClose={() => setFindOpen(false)}
        focusRequest={findFocus}
      />
      {pdfDialogOpen && (
        <ExportPdfDialog
          slides={visible}
          pageSize={settings.pdfPageSize}
          onExport={(options) => void exports.actions.runPdfExport(options)}
          onClose={() => setPdfDialogOpen(false)}
        />
      )}
      {exports.view}
      {messages.length > 0 && <MessageDialog text={messages[0]} onClose={() => setMessages((list) => list.slice(1))} />}
      {importDialog === "pptx" && (
        <PptxImportModal
          onImported={(markdown, savedPath) => {
            setImportDialog(null);
            documents.loadImported(markdown, savedPath);
          }}
          onClose={() => setImportDialog(null)}
          confirmReplace={askReplaceRef.current}
        />
      )}
      {importDialog === "url" && (
        <UrlImportModal
          onImported={(text) => {
            setImportDialog(null);
            documents.loadImported(text);
          }}
          onClose={() => setImportDialog(null)}
        />
      )}

      {/* The bars at the bottom stack, so one never hides another's buttons. */}
      <div className="bottom-bars">
        {state.marpOffer && (
          <NotificationBar
            message={t("app.marpDetected")}
            actions={[{ label: t("app.marpConvert"), onClick: documents.convertMarpOffer }]}
            onDismiss={documents.dismissMarpOffer}
          />
        )}
        {state.marpDroppedCount !== null && state.marpDroppedCount > 0 && (
          <NotificationBar
            message={t("app.marpImported", { count: state.marpDroppedCount })}
            onDismiss={documents.dismissMarpImported}
          />
        )}
        {state.missingThemeId !== null && (
          <MissingThemePrompt themeId={state.missingThemeId} onInstalled={theme.onInstalled} onDismiss={theme.onDismiss} />
        )}
      </div>
      <NoticeLine text={state.noticeText} file={state.noticeFile} onFailure={controller.notices.setNotice} />
      {exports.progress && <ExportProgressDialog progress={exports.progress} />}
      {/* Where the strip's code is warmed up at start, out of sight. */}
      <div ref={warmUpHost} />

      {state.pendingAction && (
        <UnsavedChangesDialog
          path={state.documentPath}
          onCancel={documents.unsavedCancel}
          onDiscard={() => void documents.unsavedDiscard()}
          onSave={() => void documents.unsavedSave()}
        />
      )}
      {state.pendingOpenPath && (
        <ReplaceDocumentDialog
          path={state.pendingOpenPath}
          onCancel={documents.replaceCancel}
          onOpen={() => void documents.replaceConfirm()}
        />
      )}
      {replaceAsk && (
        <ReplaceExistingDialog path={replaceAsk.path} onCancel={() => replaceAsk.answer(false)} onReplace={() => replaceAsk.answer(true)} />
      )}
      {state.externalChangeShown && (
        <ExternalChangeDialog
          dirty={state.externalChangeDirty}
          onReload={() => void outside.reload()}
          onSaveAs={() => void outside.saveAsFromDialog()}
          onOk={outside.acknowledge}
        />
      )}
      {themeLibraryOpen && (
        <ThemeLibraryModal
          installedIds={installedIds(state.allThemes)}
          onThemesChanged={theme.loadThemes}
          onClose={() => setThemeLibraryOpen(false)}
          locale={settings.locale}
        />
      )}
      {settingsDialog && (
        <SettingsDialog
          settings={settings}
          onChange={onSettingsChange}
          availableUpdate={availableUpdate}
          onUpdateChecked={setAvailableUpdate}
          themes={state.allThemes}
          isDirty={state.isDirty}
          scrollToUpdates={settingsDialog.toUpdates}
          isFontAvailable={isFontAvailable}
          onClose={() => setSettingsDialog(null)}
        />
      )}
      <PresentationLayer presentation={presentation} waitingDialogs={waitingDialogs} />
      {state.dropOverlayShown && !presentation.overlayActive && !presentation.presenterActive && (
        <div className="drop-overlay app-drop-overlay">
          <span>{t("app.dropToOpen")}</span>
        </div>
      )}
    </div>
  );
}
