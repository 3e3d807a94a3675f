// The user's keyboard shortcuts from keybindings.yaml, and the one key
// handler that runs the six actions they name. F5 and Shift+F5 are fixed.

import { load } from "js-yaml";
import { invoke } from "../shell";
import { comboFor, defaultCombos, type ShortcutAction, type ShortcutCombos } from "./toolbar/shortcuts";

export interface Keybindings {
  path: string;
  /** Only what the file sets; everything else keeps its default. */
  combos: ShortcutCombos;
}

export const noKeybindings: Keybindings = Object.freeze({ path: "", combos: Object.freeze({}) });

/** The file's keys in the order the actions are tested and warned about. */
const fileKeys: ReadonlyArray<readonly [string, ShortcutAction]> = [
  ["new_file", "newFile"],
  ["open_file", "openFile"],
  ["save", "save"],
  ["save_as", "saveAs"],
  ["focus_mode", "focusMode"],
  ["hide_slide", "hideSlide"],
];

export const shortcutActions: readonly ShortcutAction[] = fileKeys.map(([, action]) => action);

export function parseKeybindings(text: string): ShortcutCombos {
  let doc: unknown;
  try {
    doc = load(text);
  } catch {
    return {};
  }
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) return {};
  const map = doc as Record<string, unknown>;
  const combos: ShortcutCombos = {};
  for (const [key, action] of fileKeys) {
    const value = Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
    if (typeof value === "string") combos[action] = value.toLowerCase().trim();
  }
  // Two actions on one combination both run; say so, since it is rarely meant.
  const seen = new Map<string, ShortcutAction>();
  for (const action of shortcutActions) {
    const combo = comboFor(combos, action);
    if (combo === "") continue;
    const earlier = seen.get(combo);
    if (earlier) console.warn(`[keybindings] duplicate combo "${combo}" assigned to "${action}" and "${earlier}"`);
    else seen.set(combo, action);
  }
  return combos;
}

/** Read once when the main view starts; any failure keeps the defaults. */
export async function loadKeybindings(): Promise<Keybindings> {
  try {
    const answer = await invoke<[string, string]>("load_keybindings");
    return { path: answer[0], combos: parseKeybindings(answer[1]) };
  } catch (e) {
    console.warn("[keybindings] using the defaults:", e);
    return noKeybindings;
  }
}

type KeyPress = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export function matchesCombo(e: KeyPress, combo: string): boolean {
  if (combo === "") return false;
  const parts = combo.split("+");
  const key = parts[parts.length - 1];
  return (
    (e.ctrlKey || e.metaKey) === (parts.includes("ctrl") || parts.includes("meta")) &&
    e.shiftKey === parts.includes("shift") &&
    e.altKey === parts.includes("alt") &&
    e.key.toLowerCase() === key
  );
}

/** Every action whose combination the press matches, in the table's order. */
export function matchingActions(e: KeyPress, combos: ShortcutCombos): ShortcutAction[] {
  return shortcutActions.filter((action) => matchesCombo(e, comboFor(combos, action)));
}

export { defaultCombos };
