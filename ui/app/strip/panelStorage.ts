// The storage handed to the panel library for the main window's panel row.
import type { LayoutStorage } from "react-resizable-panels";

export const panelGroupId = "wexa-main";

type Backing = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/**
 * Passes everything through to `backing`, except that a stored layout with a
 * panel at size 0 is dropped on reading (a panel collapsed to nothing would
 * otherwise come back collapsed at every start), and that nothing is written
 * while `isFocusMode()` holds, so focus mode's collapsed panels are never
 * remembered.
 */
export function createPanelStorage(backing: Backing | null, isFocusMode: () => boolean): LayoutStorage {
  return {
    getItem(key) {
      let raw: string | null;
      try {
        raw = backing?.getItem(key) ?? null;
      } catch {
        return null;
      }
      if (raw === null) return null;
      if (hasZeroSize(raw)) {
        try {
          backing?.removeItem(key);
        } catch {
          // Unwritable storage: the defaults still apply for this run.
        }
        return null;
      }
      return raw;
    },
    setItem(key, value) {
      if (isFocusMode()) return;
      try {
        backing?.setItem(key, value);
      } catch {
        // A full or refused storage only means the sizes are not remembered.
      }
    },
  };
}

function hasZeroSize(raw: string): boolean {
  let layout: unknown;
  try {
    layout = JSON.parse(raw);
  } catch {
    return false;
  }
  if (typeof layout !== "object" || layout === null || Array.isArray(layout)) return false;
  return Object.values(layout).some((size) => size === 0);
}

/** The page's local storage, or none where the engine refuses it. */
export function pageStorage(): Backing | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}
