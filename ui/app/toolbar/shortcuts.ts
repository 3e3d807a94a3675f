// Shortcut combinations as the menus and tooltips show them: lower-case
// parts joined by "+", the key last ("ctrl+shift+s").

export type ShortcutAction = "newFile" | "openFile" | "save" | "saveAs" | "focusMode" | "hideSlide";

export const defaultCombos: Readonly<Record<ShortcutAction, string>> = Object.freeze({
  newFile: "ctrl+n",
  openFile: "ctrl+o",
  save: "ctrl+s",
  saveAs: "ctrl+shift+s",
  focusMode: "ctrl+shift+f",
  hideSlide: "ctrl+shift+h",
});

/** The combinations in force: a user's entry wins even when it is empty (no shortcut). */
export type ShortcutCombos = Partial<Record<ShortcutAction, string>>;

export function comboFor(combos: ShortcutCombos | undefined, action: ShortcutAction): string {
  const own = combos?.[action];
  return own !== undefined ? own : defaultCombos[action];
}

export function isMac(): boolean {
  if (typeof navigator === "undefined") return false;
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return /mac|iphone|ipod|ipad/i.test(data?.platform || navigator.platform || "");
}

/** "ctrl+shift+s" as "Ctrl+Shift+S"; the empty combination as the empty text. */
export function formatCombo(combo: string, mac: boolean = isMac()): string {
  if (combo.trim() === "") return "";
  return combo
    .split("+")
    .map((part) => {
      switch (part) {
        case "ctrl":
          return mac ? "Cmd" : "Ctrl";
        case "shift":
          return "Shift";
        case "alt":
          return mac ? "Option" : "Alt";
        case "meta":
          return "Cmd";
        default:
          return part.length === 1 ? part.toUpperCase() : part.charAt(0).toUpperCase() + part.slice(1);
      }
    })
    .join("+");
}
