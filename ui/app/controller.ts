import { createDocumentActions, type DocumentActions, type DocumentDeps } from "./document";
import { createNotices, type Notices } from "./notices";
import { createOutsideChanges, type OutsideChanges } from "./outsideChanges";
import { addRecentFile, clearRecentFiles, loadRecentFiles } from "./recentFiles";
import { createAppStore, type AppStore } from "./state";
import { createThemeState, type ThemeMediaHooks, type ThemeState } from "./themeState";

export interface AppController {
  store: AppStore;
  notices: Notices;
  theme: ThemeState;
  documents: DocumentActions;
  outside: OutsideChanges;
  clearRecent(): void;
  dispose(): void;
}

export interface AppControllerOptions extends Omit<DocumentDeps, "store" | "notices" | "theme"> {
  media: ThemeMediaHooks;
}

/** The application view's state and actions, free of React so they can be driven in tests. */
export function createAppController(options: AppControllerOptions): AppController {
  const store = createAppStore({ recentFiles: loadRecentFiles() });
  const notices = createNotices(store);
  const theme = createThemeState(store, notices, options.media);
  const documents = createDocumentActions({ ...options, store, notices, theme });
  const outside = createOutsideChanges(store, theme, documents, notices);

  // Every path the document comes to have goes to the front of the recent files.
  let lastPath = store.get().documentPath;
  const stopRecent = store.subscribe(() => {
    const path = store.get().documentPath;
    if (path === lastPath) return;
    lastPath = path;
    if (path) store.set({ recentFiles: addRecentFile(path) });
  });

  return {
    store,
    notices,
    theme,
    documents,
    outside,
    clearRecent() {
      clearRecentFiles();
      store.set({ recentFiles: [] });
    },
    dispose() {
      stopRecent();
      theme.dispose();
      notices.dispose();
    },
  };
}
