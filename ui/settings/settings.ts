// The leaf module only: the editor itself is not loaded for the settings.
import { defaultSpellLanguage } from "../editor/spellWords";
import { defaultTheme } from "../themes";

/**
 * The user's preferences. Stored values are not validated: a value outside
 * the offered ones is kept and each reader falls back in its own way.
 */
export interface Settings {
  settingsVersion: number;
  /** "auto", "dark" or "light". */
  uiTheme: string;
  /** "auto" or an interface language code. */
  locale: string;
  uiScale: number;
  /** The `value` of an `editorFonts` entry. */
  editorFont: string;
  autosave: boolean;
  autosaveIntervalSeconds: number;
  confirmOnClose: boolean;
  checkForUpdates: boolean;
  spellCheckEnabled: boolean;
  /** A dictionary code such as "en_US". */
  spellCheckLanguage: string;
  /** "auto", "single", "dual" or "mirror". */
  presentationMode: string;
  presenterShowNextSlide: boolean;
  presenterShowTimer: boolean;
  /** "sm", "md" or "lg". */
  presenterNotesFontSize: string;
  /** A CSS colour. */
  laserColor: string;
  showFrontmatter: boolean;
  editorWordWrap: boolean;
  defaultThemeId: string;
  /** "a4", "letter" or "slide". */
  pdfPageSize: string;
  /** "blank" or "reopenLast". */
  startupBehavior: string;
}

export const settingsStorageKey = "wexa:settings";

export interface EditorFontOption {
  value: string;
  label: string;
  family: string;
  /** Served with the web assets; the others work only when installed. */
  bundled: boolean;
}

export const editorFonts: readonly EditorFontOption[] = [
  { value: "ibm-plex-mono", label: "IBM Plex Mono", family: "'IBM Plex Mono', monospace", bundled: true },
  { value: "jetbrains-mono", label: "JetBrains Mono", family: "'JetBrains Mono', monospace", bundled: false },
  { value: "fira-code", label: "Fira Code", family: "'Fira Code', monospace", bundled: false },
  { value: "cascadia-code", label: "Cascadia Code", family: "'Cascadia Code', monospace", bundled: false },
  { value: "source-code-pro", label: "Source Code Pro", family: "'Source Code Pro', monospace", bundled: false },
  { value: "ubuntu-mono", label: "Ubuntu Mono", family: "'Ubuntu Mono', monospace", bundled: false },
  { value: "inconsolata", label: "Inconsolata", family: "'Inconsolata', monospace", bundled: false },
  { value: "system", label: "System default", family: "monospace", bundled: false },
];

/** The editor's font family for a setting; an unknown value gets the bundled font. */
export function editorFontFamily(value: string): string {
  return (editorFonts.find((f) => f.value === value) ?? editorFonts[0]).family;
}

export interface LaserColorOption {
  value: string;
  /** Shown as a tooltip; not translated. */
  label: string;
}

export const laserColors: readonly LaserColorOption[] = [
  { value: "#ff2020", label: "Red" },
  { value: "#ff8800", label: "Orange" },
  { value: "#22cc44", label: "Green" },
  { value: "#4488ff", label: "Blue" },
  { value: "#ffffff", label: "White" },
];

export function defaultSettings(): Settings {
  return {
    settingsVersion: 1,
    uiTheme: "auto",
    locale: "auto",
    uiScale: 1,
    editorFont: "ibm-plex-mono",
    autosave: true,
    autosaveIntervalSeconds: 30,
    confirmOnClose: true,
    checkForUpdates: false,
    spellCheckEnabled: true,
    spellCheckLanguage: defaultSpellLanguage(),
    presentationMode: "auto",
    presenterShowNextSlide: true,
    presenterShowTimer: true,
    presenterNotesFontSize: "md",
    laserColor: "#ff2020",
    showFrontmatter: false,
    editorWordWrap: true,
    defaultThemeId: defaultTheme.id, // the built-in "light"
    pdfPageSize: "a4",
    startupBehavior: "blank",
  };
}

/**
 * The defaults overlaid with the stored object. Stored keys the defaults do
 * not know are kept, so a newer version's settings survive a round trip
 * through this one. Unreadable storage or text that is not a JSON object
 * gives the defaults.
 */
export function loadSettings(): Settings {
  const defaults = defaultSettings();
  try {
    const text = globalThis.localStorage.getItem(settingsStorageKey);
    if (text === null) return defaults;
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return defaults;
    return { ...defaults, ...(stored as Partial<Settings>) };
  } catch {
    return defaults;
  }
}

/** Stores the whole object; a failure leaves the change in memory only. */
export function saveSettings(settings: Settings): void {
  try {
    globalThis.localStorage.setItem(settingsStorageKey, JSON.stringify(settings));
  } catch {
    // Storage full or unavailable: nothing is reported.
  }
}
