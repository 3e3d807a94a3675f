import type { AutosaveConditions, Settings } from "../settings";
import { invoke, listen } from "../shell";
import type { DocumentActions } from "./document";
import type { Notices } from "./notices";
import { readLineEnds } from "./lineEnds";
import { readDeckText } from "./readDeck";
import type { AppState, AppStore } from "./state";
import type { ThemeState } from "./themeState";

/** How long a removal may be followed by a new file (a save by delete and create) before it counts. */
export const deletionSettleMs = 500;

export const deletedNotice = "The open file was deleted or moved by another program. Save to write it again.";

export interface OutsideChanges {
  /** The `file-changed` reaction; registered once for the life of the view. */
  onFileChanged(): Promise<void>;
  /** The `file-deleted` reaction: the deck or its folder is gone from disk. */
  onFileDeleted(): Promise<void>;
  reload(): Promise<void>;
  saveAsFromDialog(): Promise<void>;
  acknowledge(): void;
  /** Starts listening; answers the way to stop. */
  listen(): () => void;
}

export function createOutsideChanges(
  store: AppStore,
  theme: ThemeState,
  documents: DocumentActions,
  notices: Notices,
): OutsideChanges {
  const api: OutsideChanges = {
    async onFileChanged() {
      const path = store.get().documentPath;
      if (!path) return;
      let read: { text: string; lineEnd: AppState["lineEnd"] };
      try {
        read = readLineEnds(await readDeckText(path));
      } catch (e) {
        console.error("Failed to reload file:", e);
        if (store.get().isDirty && store.get().documentPath === path) {
          store.set({ externalChangePath: path, externalChangeShown: true, externalChangeDirty: true });
        }
        return;
      }
      const { text, lineEnd } = read;
      const s = store.get();
      // Another document came in while the read ran: this change is not about it.
      if (s.documentPath !== path) return;
      if (text === s.lastWrittenText) return;
      if (s.isDirty) {
        store.set({
          lastWrittenText: text,
          externalChangePath: path,
          externalChangeShown: true,
          externalChangeDirty: true,
        });
        return;
      }
      theme.applyThemeFromText(text);
      store.set((now) => ({
        documentText: text,
        isDirty: false,
        lastWrittenText: text,
        lineEnd,
        externalChangePath: path,
        externalChangeShown: true,
        externalChangeDirty: false,
        externalConflict: false,
        documentKey: now.documentKey + 1,
      }));
    },

    async onFileDeleted() {
      const path = store.get().documentPath;
      if (!path) return;
      await new Promise((r) => setTimeout(r, deletionSettleMs));
      try {
        await invoke<string>("read_file", { path });
        return; // back already; a change, if any, is reported on its own
      } catch {
        // gone
      }
      if (store.get().documentPath !== path) return;
      // The text now lives only here: closing must ask before it goes.
      store.set({ isDirty: true });
      notices.setNotice(deletedNotice, "file");
    },

    async reload() {
      const path = store.get().externalChangePath;
      store.set({ externalChangeShown: false });
      if (!path) return;
      try {
        const { text, lineEnd } = readLineEnds(await readDeckText(path));
        if (store.get().documentPath !== path) return;
        theme.applyThemeFromText(text);
        store.set((now) => ({
          documentText: text,
          isDirty: false,
          lastWrittenText: text,
          lineEnd,
          externalConflict: false,
          documentKey: now.documentKey + 1,
        }));
      } catch (e) {
        console.error("Failed to reload file:", e);
      }
    },

    async saveAsFromDialog() {
      store.set({ externalChangeShown: false });
      const written = await documents.saveAs();
      // Without a new file the other program's version is still on disk:
      // the edits stay unsaved and autosave must not write over it.
      if (written === null) store.set({ externalConflict: true });
    },

    acknowledge() {
      store.set({ externalChangeShown: false });
    },

    listen() {
      const stops = [
        listen("file-changed", () => void api.onFileChanged()),
        listen("file-deleted", () => void api.onFileDeleted()),
      ];
      return () => stops.forEach((stop) => stop());
    },
  };
  return api;
}

/** When autosave may run: the setting, a path, unsaved changes, and no unsettled outside change. */
export function autosaveConditions(
  s: Pick<AppState, "documentPath" | "isDirty" | "discarding" | "externalChangeShown" | "externalConflict">,
  settings: Pick<Settings, "autosave" | "autosaveIntervalSeconds">,
): AutosaveConditions {
  return {
    autosave: settings.autosave,
    intervalSeconds: settings.autosaveIntervalSeconds,
    hasPath: !!s.documentPath,
    // Changes the user discarded are not unsaved work.
    isDirty: s.isDirty && !s.discarding,
    externalChangeOpen: s.externalChangeShown || s.externalConflict,
  };
}
