import "./app.css";

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { splitFrontMatter } from "../deck";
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
import { currentWindow, listen } from "../shell";
import { ExternalChangeDialog, NoticeLine, NotificationBar, ReplaceDocumentDialog, UnsavedChangesDialog } from "./AppDialogs";
import { createAppController, type AppController } from "./controller";
import { clampSlide, docDate, docTitle, editorText, parseDocument, windowTitle } from "./derive";
import { autosaveConditions } from "./outsideChanges";
import { documentFolder, fileName } from "./paths";
import { saveLastSession } from "./recentFiles";
import { SlideStripBasic } from "./SlideStripBasic";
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
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const s = store.get();
      if (s.pendingAction || s.pendingOpenPath || s.externalChangeShown) return;
      const key = e.key.toLowerCase();
      let run: (() => Promise<unknown>) | undefined;
      if (key === "s") run = e.shiftKey ? documents.saveAs : documents.saveOrSaveAs;
      else if (key === "o" && !e.shiftKey) run = documents.openFile;
      else if (key === "n" && !e.shiftKey) run = documents.newFile;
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
  const aspectRatio = parseAspectRatio(deck.frontmatter.aspect_ratio);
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

  return (
    <div className="app-root">
      <DocumentTitle
        path={state.documentPath}
        isDirty={state.isDirty}
        untitled={t("app.untitledFilename")}
        onRename={(name) => void documents.renameFromTitle(name)}
      />
      <div className="app-main">
        <SlideStripBasic
          slides={slides}
          currentIndex={currentIndex}
          theme={effective}
          docTitle={title}
          docDate={date}
          aspectRatio={aspectRatio}
          onSelect={(index) => {
            documents.setCurrentSlide(index);
            editorRef.current?.scrollToSlide(index);
          }}
        />
        <div className="app-editor">
          <MarkdownEditor
            ref={editorRef}
            content={shownText}
            onChange={documents.editorChange}
            onCursorSlide={documents.setCurrentSlide}
            onWarn={controller.notices.showNotice}
            onSaveAs={documents.saveAs}
            filePath={state.documentPath}
            uiTheme={uiScheme}
            editorFontFamily={editorFontFamily(settings.editorFont)}
            wordWrap={settings.editorWordWrap}
            spellCheckEnabled={settings.spellCheckEnabled}
            spellCheckLanguage={settings.spellCheckLanguage}
          />
        </div>
      </div>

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
    </div>
  );
}

/** The document's name with its unsaved mark; a double click renames it. */
function DocumentTitle(props: { path: string | null; isDirty: boolean; untitled: string; onRename(name: string): void }) {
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
    </div>
  );
}
