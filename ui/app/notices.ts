import type { AppStore } from "./state";

export const noticeDurationMs = 6000;

export interface Notices {
  /** A short message that clears itself after `noticeDurationMs`. */
  showNotice(text: string): void;
  /** A failure that stays until another text replaces it or a running timer clears the line. */
  setNotice(text: string): void;
  dispose(): void;
}

export function createNotices(store: AppStore): Notices {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    showNotice(text) {
      if (timer !== undefined) clearTimeout(timer);
      store.set({ noticeText: text });
      timer = setTimeout(() => {
        timer = undefined;
        store.set({ noticeText: null });
      }, noticeDurationMs);
    },
    setNotice(text) {
      store.set({ noticeText: text });
    },
    dispose() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}
