import type { AppStore } from "./state";

export const noticeDurationMs = 6000;
/** A notice with a file's actions stays long enough to reach them. */
export const savedNoticeDurationMs = 20000;

/**
 * What an untimed failure notice is about. A later success of the same
 * action makes it untrue, and so does opening another deck, which leaves
 * every such notice about a deck no longer open.
 */
export type NoticeTopic = "open" | "save" | "rename" | "file" | "document";

export const documentNoticeTopics: readonly NoticeTopic[] = ["open", "save", "rename", "file", "document"];

export interface Notices {
  /** A short message that clears itself after `noticeDurationMs`. */
  showNotice(text: string): void;
  /** A failure that stays until another text replaces it, a running timer clears the line, or `settle` names its topic. */
  setNotice(text: string, topic?: NoticeTopic): void;
  /** A finished export: the notice names `path` and offers to open it or show it in its folder. */
  showSaved(text: string, path: string): void;
  /** A mark of the notices set so far, for `settle`. */
  mark(): number;
  /**
   * Clears the untimed notice when it is about one of `topics` and was set
   * before `since` (a `mark`; by default, every notice so far): a notice the
   * same action has just set is about its own outcome and stays.
   */
  settle(topics: readonly NoticeTopic[], since?: number): void;
  dispose(): void;
}

export function createNotices(store: AppStore): Notices {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let count = 0;
  // The untimed notice on the line: its text, topic and when it was set.
  let untimed: { text: string; topic: NoticeTopic; at: number } | null = null;
  const shown = (text: string, file: string | null, ms: number) => {
    if (timer !== undefined) clearTimeout(timer);
    untimed = null;
    count++;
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
    setNotice(text, topic) {
      const at = count++;
      untimed = topic ? { text, topic, at } : null;
      store.set({ noticeText: text, noticeFile: null });
    },
    showSaved(text, path) {
      shown(text, path, savedNoticeDurationMs);
    },
    mark: () => count,
    settle(topics, since = count) {
      const notice = untimed;
      if (!notice || notice.at >= since || !topics.includes(notice.topic)) return;
      untimed = null;
      // Only the text it set: anything shown since then stays.
      if (store.get().noticeText === notice.text) store.set({ noticeText: null, noticeFile: null });
    },
    dispose() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}
