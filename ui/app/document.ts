import { commonPrefix, commonSuffix, createFrontMatterReader, loadTypesetter, PatchedText } from "../deck";
import type { Settings } from "../settings";
import { invoke, openFileDialog, saveFileDialog } from "../shell";
import type { TextEdit } from "../deck";
import { hiddenFrontMatterBlock, newDocumentTemplate } from "./derive";
import { readLineEnds, withLineEnds } from "./lineEnds";
import { documentNoticeTopics, type Notices } from "./notices";
import { documentFolder, renameTarget, withMarkdownExtension } from "./paths";
import { readDeckText, readDropped } from "./readDeck";
import { mayWriteTarget } from "./replaceGuard";
import { loadLastSession, removeRecentFile } from "./recentFiles";
import { errorText, whileArriving, type AppStore, type PendingAction } from "./state";
import type { ThemeState } from "./themeState";

/** The Marp conversion, supplied by the import module. */
export interface MarpHooks {
  isMarpDeck(text: string): boolean;
  convertMarpDeck(text: string): { markdown: string; dropped: string[] };
}

export interface DocumentDeps {
  store: AppStore;
  notices: Notices;
  theme: ThemeState;
  settings(): Pick<Settings, "confirmOnClose" | "showFrontmatter" | "defaultThemeId" | "startupBehavior">;
  /** Dialog filter names, translated by the view. */
  filterNames?: () => { markdown: string; marp: string };
  marp?: MarpHooks;
  scrollEditorToSlide?(index: number): void;
  /**
   * Asked when Save As added ".md" to the chosen name and a file of that name
   * exists: the file dialog only confirmed the name the user typed.
   */
  confirmReplace?(path: string): Promise<boolean>;
}

export interface DocumentActions {
  loadDocument(text: string, path: string, unsaved?: boolean): void;
  guardUnsaved(action: PendingAction): Promise<void>;
  unsavedCancel(): void;
  unsavedDiscard(): Promise<void>;
  unsavedSave(): Promise<void>;
  newFile(): Promise<void>;
  openFile(): Promise<void>;
  openRecent(path: string): Promise<void>;
  replaceCancel(): void;
  replaceConfirm(): Promise<void>;
  /** Answers whether the document was written. */
  save(): Promise<boolean>;
  /** The save shortcut: Save with a path, Save As without one. */
  saveOrSaveAs(): Promise<boolean>;
  /** Answers the path written, or null. */
  saveAs(): Promise<string | null>;
  renameFromTitle(typed: string): Promise<void>;
  /** `edit`: where `text` differs from the editor's text before, when the editor knows. */
  editorChange(text: string, edit?: TextEdit): void;
  setCurrentSlide(index: number): void;
  importMarp(): Promise<void>;
  convertMarpOffer(): void;
  dismissMarpOffer(): void;
  dismissMarpImported(): void;
  /** Loads Markdown from an import: with the path it was stored under, or untitled and unsaved. */
  loadImported(markdown: string, path?: string): void;
  requestExit(): Promise<void>;
  startup(): Promise<void>;
}

const stopWatching = () => invoke("stop_watching").catch(() => {});
const startWatching = (path: string) =>
  invoke("start_watching", { path }).catch((e) => console.error("[wexa] start_watching failed:", e));

export function createDocumentActions(deps: DocumentDeps): DocumentActions {
  const { store, notices, theme } = deps;
  const markdownFilter = () => ({ name: deps.filterNames?.().markdown ?? "Markdown", extensions: ["md", "markdown"] });
  // Saves to the same file go one after another, so each sees the state the one before left.
  let saveQueue: Promise<unknown> = Promise.resolve();
  // Every key goes through editorChange; the hidden block's YAML is read again only when it changed.
  const readBlock = createFrontMatterReader();
  // What the last editor change made: while the document is still that
  // text, the next key carries its hidden block over, and says where it
  // changed the document, without a pass over the whole text.
  let produced: { documentText: string; editorText: string; block: string; showFrontmatter: boolean; pieces: PatchedText } | null = null;
  // How the document text `text` compares with `written`, the text last
  // written: they agree on their first `prefix` and last `suffix`
  // characters. Kept from key to key, so telling whether a key brought the
  // text back to the one written reads only what lies between.
  let agreement: { text: string; written: string; prefix: number; suffix: number } | null = null;

  // `unsaved`: the text is in no file yet (a URL import, a Marp conversion),
  // so it counts as work to protect until it is saved.
  const loadDocument = (read: string, path: string, unsaved = false) => {
    const { text, lineEnd } = readLineEnds(read);
    // Failures told about the deck open until now do not hold for this one.
    notices.settle(documentNoticeTopics);
    theme.applyThemeFromText(text);
    const marpOffer = deps.marp?.isMarpDeck(text) ? { text, dir: documentFolder(path) } : null;
    store.set((s) => ({
      documentPath: path || null,
      documentText: text,
      documentEdit: null,
      isDirty: unsaved,
      // Nothing of it was written: only an emptied deck has nothing left to lose.
      lastWrittenText: unsaved ? "" : text,
      lineEnd,
      currentSlide: 0,
      externalConflict: false,
      marpOffer,
      baseFolder: "",
      marpDroppedCount: null,
      arrivingStart: null,
      generation: s.generation + 1,
      documentKey: s.documentKey + 1,
    }));
    if (path) void startWatching(path);
  };

  // Reads of decks to open, counted: only the newest one may load, and only
  // while no other document came in since it started. One left behind (a
  // second deck chosen while a long one was read) stops reading.
  let latestRead = 0;

  // Reads first: only a read that succeeded replaces (and stops watching) the open deck.
  const readAndLoad = async (path: string, onError: (e: unknown) => void): Promise<boolean> => {
    const read = ++latestRead;
    // The start of a deck left behind is not shown while this one is read.
    if (store.get().arrivingStart !== null) store.set({ arrivingStart: null });
    const generation = store.get().generation;
    const wanted = () => read === latestRead && store.get().generation === generation;
    let text: string;
    try {
      text = await readDeckText(path, {
        onStart: (start) => {
          if (wanted()) store.set({ arrivingStart: readLineEnds(start).text });
        },
        dropped: () => !wanted(),
      });
    } catch (e) {
      if (!wanted()) return false;
      store.set({ arrivingStart: null });
      if (e !== readDropped) onError(e);
      return false;
    }
    if (!wanted()) return false;
    await stopWatching();
    // A newer open or a new document came while the watcher stopped.
    if (!wanted()) return false;
    loadDocument(text, path);
    return true;
  };
  const openPath = (path: string, onError: (e: unknown) => void) => whileArriving(store, () => readAndLoad(path, onError));

  // Named on the command line, in the recent files or dropped: a deck that
  // cannot be read says so rather than leaving an untitled deck without a word.
  const openGivenPath = (path: string) =>
    openPath(path, (e) => {
      console.error("Drop open failed:", e);
      store.set({ recentFiles: removeRecentFile(path) });
      notices.setNotice(`Could not open file: ${errorText(e)}`, "open");
    });

  const guardUnsaved = async (action: PendingAction) => {
    if (store.get().isDirty && deps.settings().confirmOnClose) {
      store.set({ pendingAction: action });
      return;
    }
    await action();
  };

  const takePending = () => {
    const action = store.get().pendingAction;
    store.set({ pendingAction: null });
    return action;
  };

  const writeDocument = async (path: string, failureLog: string): Promise<boolean> => {
    const before = store.get();
    const generation = before.generation;
    const startText = before.documentText;
    const since = notices.mark();
    let merged: string;
    try {
      // A rewrite that throws is a failed save like any other: the deck stays unsaved.
      merged = theme.mergeOverridesIntoText(startText);
      await invoke("write_file", { path, content: withLineEnds(merged, before.lineEnd) });
    } catch (e) {
      console.error(failureLog, e);
      notices.setNotice(`Save failed: ${errorText(e)}`, "save");
      return false;
    }
    // The file now holds the deck: an earlier failure to save it, or word
    // that it was deleted, no longer holds. What this save said stays.
    notices.settle(["save", "file"], since);
    const now = store.get();
    if (now.generation !== generation) return true;
    // Text typed while the write ran is newer than the file: keep it and its mark.
    const unchanged = now.documentText === startText;
    store.set({
      documentText: unchanged ? merged : now.documentText,
      isDirty: unchanged ? false : true,
      lastWrittenText: merged,
      externalConflict: false,
    });
    return true;
  };

  const saveNow = async (): Promise<boolean> => {
    const path = store.get().documentPath;
    if (!path) return false;
    const generation = store.get().generation;
    // The mark is cleared only once the write succeeded (in writeDocument).
    const ok = await writeDocument(path, "Save failed:");
    const now = store.get();
    if (now.generation !== generation) return ok;
    if (!ok) {
      store.set({ isDirty: true });
      return false;
    }
    void startWatching(now.documentPath ?? path);
    store.set({ externalChangeShown: false });
    return true;
  };

  const save = (): Promise<boolean> => {
    const run = saveQueue.then(saveNow, saveNow);
    saveQueue = run;
    return run;
  };

  const saveAs = async (): Promise<string | null> => {
    const current = store.get().documentPath;
    const chosen = await saveFileDialog({
      filters: [{ name: deps.filterNames?.().markdown ?? "Markdown", extensions: ["md"] }],
      ...(current ? { defaultPath: current } : {}),
    });
    if (!chosen) return null;
    const path = withMarkdownExtension(chosen);
    if (!(await mayWriteTarget(chosen, path, deps.confirmReplace))) return null;
    const generation = store.get().generation;
    const ok = await writeDocument(path, "Save As failed:");
    if (!ok) return null;
    if (store.get().generation !== generation) return path;
    store.set({ documentPath: path });
    void startWatching(path);
    return path;
  };

  const saveOrSaveAs = async () => (store.get().documentPath ? save() : (await saveAs()) !== null);

  const exitNow = async () => {
    await invoke("set_wake_lock", { active: false }).catch(() => {});
    await invoke("confirm_exit").catch(() => {});
  };

  const loadConverted = (markdown: string, folder: string, dropped: number) => {
    loadDocument(markdown, "", true);
    store.set({ baseFolder: folder, marpOffer: null, marpDroppedCount: dropped });
  };

  const openRecent = async (path: string) => {
    if (!path) return;
    const s = store.get();
    if (!s.documentPath && !s.isDirty) {
      await openGivenPath(path);
    } else if (s.isDirty) {
      await guardUnsaved(() => openGivenPath(path));
    } else {
      store.set({ pendingOpenPath: path });
    }
  };

  return {
    loadDocument,
    guardUnsaved,

    unsavedCancel() {
      store.set({ pendingAction: null });
    },
    async unsavedDiscard() {
      const action = takePending();
      if (!action) return;
      // Autosave wrote the discarded text while the open dialog waited.
      store.set({ discarding: true });
      try {
        await action();
      } finally {
        store.set({ discarding: false });
      }
    },
    async unsavedSave() {
      const action = takePending();
      if (!action) return;
      if (await saveOrSaveAs()) await action();
    },

    newFile: () =>
      guardUnsaved(async () => {
        await stopWatching();
        notices.settle(documentNoticeTopics);
        theme.resetForNewDocument(deps.settings().defaultThemeId);
        const template = newDocumentTemplate();
        store.set((s) => ({
          documentPath: null,
          documentText: template,
          documentEdit: null,
          isDirty: false,
          // Nothing is lost while the text is the template again.
          lastWrittenText: template,
          lineEnd: "\n",
          currentSlide: 0,
          externalConflict: false,
          marpOffer: null,
          marpDroppedCount: null,
          baseFolder: "",
          arrivingStart: null,
          generation: s.generation + 1,
          documentKey: s.documentKey + 1,
        }));
      }),

    openFile: () =>
      guardUnsaved(async () => {
        const chosen: unknown = await openFileDialog({ filters: [markdownFilter()] });
        if (typeof chosen !== "string" || chosen === "") return;
        await openPath(chosen, (e) => {
          console.error("Open failed:", e);
          notices.setNotice(`Could not open file: ${errorText(e)}`, "open");
        });
      }),

    openRecent,
    replaceCancel() {
      store.set({ pendingOpenPath: null });
    },
    async replaceConfirm() {
      const path = store.get().pendingOpenPath;
      store.set({ pendingOpenPath: null });
      if (path) await openGivenPath(path);
    },

    save,
    saveOrSaveAs,
    saveAs,

    async renameFromTitle(typed) {
      const oldPath = store.get().documentPath;
      const target = renameTarget(oldPath, typed);
      if (target.kind === "none" || !oldPath) return;
      if (target.kind === "refused") {
        notices.setNotice(`Rename failed: ${target.reason}`, "rename");
        return;
      }
      await stopWatching();
      try {
        await invoke("rename_file", { oldPath, newPath: target.newPath });
      } catch (e) {
        console.error("Rename failed:", e);
        notices.setNotice(`Rename failed: ${errorText(e)}`, "rename");
        // The deck stays where it was: keep watching it there.
        if (store.get().documentPath === oldPath) void startWatching(oldPath);
        return;
      }
      notices.settle(["rename"]);
      if (store.get().documentPath === oldPath) store.set({ documentPath: target.newPath });
      void startWatching(target.newPath);
    },

    editorChange(text, edit) {
      const showFrontmatter = deps.settings().showFrontmatter;
      store.set((s) => {
        const last = produced !== null && produced.documentText === s.documentText && produced.showFrontmatter === showFrontmatter ? produced : null;
        // A block hidden last time is the block of the text made from it;
        // without one, the user may have just typed one into the editor.
        const block = showFrontmatter ? "" : last !== null && last.block !== "" ? last.block : hiddenFrontMatterBlock(s.documentText, readBlock);
        const documentText = block + text;
        const carried = last !== null && last.block === block && edit !== undefined && edit.previous === last.editorText;
        const change = carried ? { previous: s.documentText, prefix: block.length + edit.prefix, suffix: edit.suffix, inserted: edit.inserted } : null;
        const inserted = change?.inserted ?? (change ? documentText.slice(change.prefix, documentText.length - change.suffix) : "");
        const pieces = last !== null && change !== null ? last.pieces.edited(change.prefix, change.suffix, inserted) : PatchedText.of(documentText);
        produced = { documentText, editorText: text, block, showFrontmatter, pieces };
        // Only a text that opens with `---` (or a byte-order mark) can have
        // gained a block to hide; its first characters tell, not a read of
        // the whole text.
        const head = pieces.slice(0, 4);
        const mayOpenBlock = head.startsWith("\uFEFF") || head.startsWith("---");
        const documentEdit = {
          text: documentText,
          // With a hidden block, with none shown, or with none that could be
          // hidden, the editor shows just `text`.
          editorText: showFrontmatter || block !== "" || !mayOpenBlock ? text : null,
          showFrontmatter,
          change,
        };
        // Undoing back to the text last written leaves nothing unsaved, unless
        // theme settings wait to be merged into it. What agreed with the text
        // written before the key and was not touched by it still agrees, so
        // only the characters between are compared, once the lengths match.
        const written = s.lastWrittenText;
        const known = agreement;
        const length = documentText.length;
        let same: boolean;
        if (change !== null && known !== null && known.text === s.documentText && known.written === written) {
          const prefix = Math.min(known.prefix, change.prefix);
          const suffix = Math.min(known.suffix, change.suffix);
          agreement = { text: documentText, written, prefix, suffix };
          same = length === written.length && (prefix + suffix >= length || pieces.slice(prefix, length - suffix) === written.slice(prefix, length - suffix));
        } else if (length !== written.length) {
          // Not known, and needed only once the lengths match.
          agreement = null;
          same = false;
        } else {
          // Once after a load, a save or a change made elsewhere, when the lengths match: the texts are compared.
          const prefix = commonPrefix(documentText, written, length);
          // Texts that are the same agree on their ends too, wherever the next key goes.
          const suffix = prefix === length ? length : commonSuffix(documentText, written, length - prefix);
          agreement = { text: documentText, written, prefix, suffix };
          same = prefix + suffix >= length;
        }
        // The overrides a text carries are in its front matter block alone: a
        // hidden block is read, not the whole deck joined into one string.
        const clean = same && theme.overridesMatchText(block !== "" ? block : documentText);
        return { documentText, documentEdit, isDirty: !clean };
      });
    },
    setCurrentSlide(index) {
      store.set({ currentSlide: Math.max(0, Math.floor(index)) });
    },

    importMarp: () =>
      guardUnsaved(async () => {
        const marp = deps.marp;
        if (!marp) return;
        const chosen: unknown = await openFileDialog({
          filters: [{ name: deps.filterNames?.().marp ?? "Marp Markdown", extensions: ["md", "markdown"] }],
        });
        if (typeof chosen !== "string" || chosen === "") return;
        await whileArriving(store, async () => {
          try {
            const text = await readDeckText(chosen);
            const converted = marp.convertMarpDeck(text);
            await stopWatching();
            loadConverted(converted.markdown, documentFolder(chosen), converted.dropped.length);
          } catch (e) {
            console.error("Marp import failed:", e);
          }
        });
      }),
    convertMarpOffer() {
      const offer = store.get().marpOffer;
      const marp = deps.marp;
      if (!offer || !marp) return;
      const converted = marp.convertMarpDeck(offer.text);
      store.set({ marpOffer: null });
      void stopWatching();
      loadConverted(converted.markdown, offer.dir, converted.dropped.length);
    },
    dismissMarpOffer() {
      store.set({ marpOffer: null });
    },
    dismissMarpImported() {
      store.set({ marpDroppedCount: null });
    },

    loadImported(markdown, path = "") {
      void stopWatching();
      // A PowerPoint import has already written its Markdown beside the file;
      // a URL import exists only here until it is saved.
      loadDocument(markdown, path, !path);
    },

    requestExit: () => guardUnsaved(exitNow),

    async startup() {
      // The stored session is read before the view's first write replaces it.
      const session = deps.settings().startupBehavior === "reopenLast" ? loadLastSession() : null;
      // Asked for while the deck is read: its maths is typeset as it is read.
      if (session) loadTypesetter().catch(() => {});
      const restoring = session
        ? readDeckText(session.path).then(
            (text) => {
              loadDocument(text, session.path);
              store.set({ currentSlide: Math.max(0, Math.floor(session.slideIndex)) });
              setTimeout(() => deps.scrollEditorToSlide?.(session.slideIndex), 50);
            },
            (e) => console.error("[wexa] could not restore last session:", e),
          )
        : Promise.resolve();
      const pending = invoke<string[]>("take_pending_open").then(
        (paths) => {
          const first = Array.isArray(paths) ? paths[0] : undefined;
          if (typeof first === "string" && first !== "") return openRecent(first);
        },
        () => {},
      );
      // Counted from here, before either read can answer: keys typed before
      // the deck named at start is in are held for it.
      await whileArriving(store, () => Promise.all([restoring, pending]));
    },
  };
}
