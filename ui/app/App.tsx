import "./app.css";

import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { MarkdownEditor } from "../editor";
import { LocaleProvider, useTranslator } from "../i18n";
import {
  imageMimeType,
  parseAspectRatio,
  registerBundledFonts,
  registerRemoteFont,
  useResolvedSlides,
} from "../render";
import {
  applyUiScale,
  applyUiTheme,
  editorFontFamily,
  loadSettings,
  useAutosave,
  useResolvedUiTheme,
  type Settings,
} from "../settings";
import { handlePresentShortcut, PresentationLayer, usePresentationController, type PresentationController } from "../present";
import { currentWindow, listen } from "../shell";
import { ExternalChangeDialog, NoticeLine, NotificationBar, ReplaceDocumentDialog, UnsavedChangesDialog } from "./AppDialogs";
import { createAppController, type AppController } from "./controller";
import { clampSlide, docDate, docTitle, editorText, parseDocument, windowTitle } from "./derive";
import { autosaveConditions } from "./outsideChanges";
import { documentFolder, fileName } from "./paths";
import { copyMediaToAssets } from "./media";
import { saveLastSession } from "./recentFiles";
import { createSlideActions, MainPanels, SlidesPanel } from "./strip";
import { currentEffectiveTheme } from "./themeState";

type EditorHandle = MarkdownEditor;

/** The main window's application view. */
export function App() {
  const [settings] = useState<Settings>(loadSettings);
  return (
    <LocaleProvider locale={settings.locale}>
      <AppView settings={settings} />
    </LocaleProvider>
  );
}

function AppView({ settings }: { settings: Settings }) {
  const t = useTranslator();
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const tRef = useRef(t);
  tRef.current = t;
  const editorRef = useRef<EditorHandle>(null);

  const [controller] = useState<AppController>(() =>
    createAppController({
      settings: () => settingsRef.current,
      filterNames: () => ({ markdown: tRef.current("app.filterMarkdown"), marp: tRef.current("app.filterMarpMarkdown") }),
      scrollEditorToSlide: (index) => editorRef.current?.scrollToSlide(index),
      media: { imageMimeType, registerBundledFonts, registerRemoteFont },
    }),
  );
  const { store, documents, outside, theme } = controller;
  const state = useSyncExternalStore(store.subscribe, store.get);

  // Neither is kept between runs.
  const [focusMode, setFocusMode] = useState(false);
  const [inspectorVisible] = useState(false);
  const toggleFocusMode = () => setFocusMode((on) => !on);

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
      copyMediaToAssets,
    }),
  );
  // Read by the window's key handler, which is installed once.
  const keyTargets = useRef<{ presentation: PresentationController | null; currentIndex: number }>({
    presentation: null,
    currentIndex: 0,
  });

  // Start-up, listeners and shortcuts: once for the life of the view.
  const started = useRef(false);
  useEffect(() => {
    if (!started.current) {
      started.current = true;
      void theme.loadThemes();
      void documents.startup();
    }
    // The native side holds a close of the window back and asks here with
    // app-exit-requested, as it does for a signal; confirm_exit lets it go.
    const stops = [outside.listen(), listen("app-exit-requested", () => void documents.requestExit())];
    const onKey = (e: KeyboardEvent) => {
      const presentation = keyTargets.current.presentation;
      if (presentation && handlePresentShortcut(e, presentation)) return;
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const s = store.get();
      if (s.pendingAction || s.pendingOpenPath || s.externalChangeShown) return;
      const key = e.key.toLowerCase();
      let run: (() => Promise<unknown>) | undefined;
      if (key === "s") run = e.shiftKey ? documents.saveAs : documents.saveOrSaveAs;
      else if (key === "o" && !e.shiftKey) run = documents.openFile;
      else if (key === "n" && !e.shiftKey) run = documents.newFile;
      else if (key === "f" && e.shiftKey) run = async () => toggleFocusMode();
      else if (key === "h" && e.shiftKey) run = async () => slideActions.hideCurrentSlide(keyTargets.current.currentIndex);
      if (!run) return;
      e.preventDefault();
      e.stopPropagation();
      void run();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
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
  useEffect(() => applyUiScale(settings.uiScale), [settings.uiScale]);

  const deck = useMemo(() => parseDocument(state.documentText), [state.documentText]);
  const folder = documentFolder(state.documentPath, state.baseFolder);
  const slides = useResolvedSlides(deck.slides, folder);
  const currentIndex = clampSlide(state.currentSlide, slides.length);
  const effective = useMemo(() => currentEffectiveTheme(state), [state.allThemes, state.themeId, state.themeOverrides, state.resolvedLogo]);
  const title = docTitle(deck);
  const date = docDate(deck.frontmatter, settings.locale);
  const aspectValue = deck.frontmatter.aspect_ratio;
  const aspectRatio = useMemo(() => parseAspectRatio(aspectValue), [aspectValue]);
  const shownText = useMemo(
    () => editorText(state.documentText, settings.showFrontmatter),
    [state.documentText, settings.showFrontmatter],
  );

  useEffect(() => {
    if (slides.length > 0 && slides.length <= state.currentSlide) documents.setCurrentSlide(slides.length - 1);
  }, [slides.length, state.currentSlide]);

  const frontTitle = deck.frontmatter.title;
  useEffect(() => {
    void currentWindow()
      .setTitle(windowTitle(frontTitle, state.documentPath, state.isDirty))
      .catch(() => {});
  }, [frontTitle, state.documentPath, state.isDirty]);

  useEffect(() => {
    saveLastSession(state.documentPath ? { path: state.documentPath, slideIndex: currentIndex } : null);
  }, [state.documentPath, currentIndex]);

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

  return (
    <div className="app-root">
      <DocumentTitle
        path={state.documentPath}
        isDirty={state.isDirty}
        untitled={t("app.untitledFilename")}
        onRename={(name) => void documents.renameFromTitle(name)}
      >
        <button
          type="button"
          className="btn btn-primary app-present-button"
          title={t("app.presentButtonTitle")}
          disabled={slides.length === 0}
          onClick={(e) => void presentation.present(e)}
        >
          {t("app.presentButton")}
        </button>
      </DocumentTitle>
      <MainPanels
        focusMode={focusMode}
        inspectorVisible={inspectorVisible}
        strip={
          <SlidesPanel
            slides={slides}
            currentSlide={currentIndex}
            effectiveTheme={effective}
            docTitle={title}
            docDate={date}
            aspectRatio={aspectRatio}
            {...slideActions}
          />
        }
        editor={
          <MarkdownEditor
            ref={editorRef}
            content={shownText}
            onChange={documents.editorChange}
            onCursorSlide={documents.setCurrentSlide}
            onWarn={controller.notices.showNotice}
            onSaveAs={documents.saveAs}
            focusMode={focusMode}
            filePath={state.documentPath}
            uiTheme={uiScheme}
            editorFontFamily={editorFontFamily(settings.editorFont)}
            wordWrap={settings.editorWordWrap}
            spellCheckEnabled={settings.spellCheckEnabled}
            spellCheckLanguage={settings.spellCheckLanguage}
          />
        }
      />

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
      <NoticeLine text={state.noticeText} />

      {state.pendingAction && (
        <UnsavedChangesDialog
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
      {state.externalChangeShown && (
        <ExternalChangeDialog
          dirty={state.externalChangeDirty}
          onReload={() => void outside.reload()}
          onSaveAs={() => void outside.saveAsFromDialog()}
          onOk={outside.acknowledge}
        />
      )}
      <PresentationLayer presentation={presentation} />
    </div>
  );
}

/** The document's name with its unsaved mark; a double click renames it. */
function DocumentTitle(props: {
  path: string | null;
  isDirty: boolean;
  untitled: string;
  onRename(name: string): void;
  children?: ReactNode;
}) {
  const [editing, setEditing] = useState<string | null>(null);
  // Enter closes the field, and the field's blur must not rename a second time.
  const open = useRef(false);
  const name = props.path ? fileName(props.path) : props.untitled;
  const start = () => {
    if (!props.path) return;
    open.current = true;
    setEditing(name.replace(/\.(md|markdown)$/i, ""));
  };
  const finish = (commit: boolean, typed: string) => {
    if (!open.current) return;
    open.current = false;
    setEditing(null);
    if (commit) props.onRename(typed);
  };
  return (
    <div className="app-titlebar">
      {editing === null ? (
        <span
          className="toolbar-doctitle"
          onDoubleClick={start}
        >
          {name}
          {props.isDirty ? " *" : ""}
        </span>
      ) : (
        <input
          className="toolbar-doctitle toolbar-doctitle--editing"
          autoFocus
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onBlur={(e) => finish(true, e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") finish(true, e.currentTarget.value);
            else if (e.key === "Escape") finish(false, "");
          }}
        />
      )}
      <div className="app-titlebar-actions">{props.children}</div>
    </div>
  );
}
