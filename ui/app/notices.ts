import type { AppStore } from "./state";

export const noticeDurationMs = 6000;
/** A notice with a file's actions stays long enough to reach them. */
export const savedNoticeDurationMs = 20000;

export interface Notices {
  /** A short message that clears itself after `noticeDurationMs`. */
  showNotice(text: string): void;
  /** A failure that stays until another text replaces it or a running timer clears the line. */
  setNotice(text: string): void;
  /** A finished export: the notice names `path` and offers to open it or show it in its folder. */
  showSaved(text: string, path: string): void;
  dispose(): void;
}

export function createNotices(store: AppStore): Notices {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const shown = (text: string, file: string | null, ms: number) => {
    if (timer !== undefined) clearTimeout(timer);
    store.set({ noticeText: text, noticeFile: file });
    timer = setTimeout(() => {
      timer = undefined;
      store.set({ noticeText: null, noticeFile: null });
    }, ms);
  };
  return {
    showNotice(text) {
      shown(text, null, noticeDurationMs);
    },
    setNotice(text) {
      store.set({ noticeText: text, noticeFile: null });
    },
    showSaved(text, path) {
      shown(text, path, savedNoticeDurationMs);
    },
    dispose() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}
