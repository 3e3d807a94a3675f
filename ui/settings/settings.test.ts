import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, editorFontFamily, editorFonts, loadSettings, saveSettings, settingsStorageKey } from "./settings";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("defaultSettings", () => {
  it.each([
    ["de-AT", "de_DE"],
    ["en-GB", "en_GB"],
    ["pt-BR", "pt_PT"],
    ["no", "nb_NO"],
    ["ja-JP", "en_US"],
    [undefined, "en_US"],
  ])("spelling follows the browser language %s → %s", (tag, code) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(tag as string);
    expect(defaultSettings().spellCheckLanguage).toBe(code);
  });

  it("has the documented defaults", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
    expect(defaultSettings()).toEqual({
      settingsVersion: 1, uiTheme: "auto", locale: "auto", uiScale: 1, editorFont: "ibm-plex-mono",
      autosave: true, autosaveIntervalSeconds: 30, confirmOnClose: true, checkForUpdates: false,
      spellCheckEnabled: true, spellCheckLanguage: "en_US", presentationMode: "auto",
      presenterShowNextSlide: true, presenterShowTimer: true, presenterNotesFontSize: "md",
      laserColor: "#ff2020", showFrontmatter: false, editorWordWrap: true, defaultThemeId: "light",
      pdfPageSize: "a4", startupBehavior: "blank",
    });
  });
});

describe("loadSettings", () => {
  const defaults = () => defaultSettings();
  const cases: [string, string | null, object][] = [
    ["nothing stored", null, {}],
    ["a partial object", '{"locale":"de"}', { locale: "de" }],
    ["text that is not JSON", "{locale: de", {}],
    ["JSON that is not an object", '"dark"', {}],
    ["an array", '["x"]', {}],
    ["null", "null", {}],
    ["an unknown key", '{"futureKey":[1,2]}', { futureKey: [1, 2] }],
    ["a value off the list", '{"autosaveIntervalSeconds":45,"uiTheme":"sepia"}', { autosaveIntervalSeconds: 45, uiTheme: "sepia" }],
  ];
  it.each(cases)("%s", (_, stored, overlay) => {
    if (stored !== null) localStorage.setItem(settingsStorageKey, stored);
    expect(loadSettings()).toEqual({ ...defaults(), ...overlay });
  });

  it("gives the defaults when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadSettings()).toEqual(defaults());
  });
});

describe("saveSettings", () => {
  it("writes the whole object, unknown keys included, over unreadable text", () => {
    localStorage.setItem(settingsStorageKey, "not json {");
    expect(loadSettings()).toEqual(defaultSettings());
    localStorage.setItem(settingsStorageKey, '{"locale":"sl","futureKey":"kept"}');
    const next = { ...loadSettings(), uiScale: 1.2 };
    saveSettings(next);
    const stored = JSON.parse(localStorage.getItem(settingsStorageKey)!);
    expect(stored).toEqual(next);
    expect(stored.futureKey).toBe("kept");
    expect(Object.keys(stored)).toEqual(expect.arrayContaining(Object.keys(defaultSettings())));
  });

  it("is silent when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveSettings(defaultSettings())).not.toThrow();
  });
});

describe("editorFonts", () => {
  it("lists eight fonts with only the first bundled", () => {
    expect(editorFonts.map((f) => f.value)).toEqual([
      "ibm-plex-mono", "jetbrains-mono", "fira-code", "cascadia-code", "source-code-pro", "ubuntu-mono", "inconsolata", "system",
    ]);
    expect(editorFonts.filter((f) => f.bundled).map((f) => f.value)).toEqual(["ibm-plex-mono"]);
  });

  it.each([
    ["fira-code", "'Fira Code', monospace"],
    ["system", "monospace"],
    ["comic-mono", "'IBM Plex Mono', monospace"],
  ])("%s has the family %s", (value, family) => {
    expect(editorFontFamily(value)).toBe(family);
  });
});
