import { afterEach, describe, expect, it, vi } from "vitest";
import { matchesCombo, matchingActions, parseKeybindings } from "./keybindings";
import { comboFor, formatCombo } from "./toolbar/shortcuts";

const press = (combo: string) => {
  const parts = combo.split("+");
  return {
    key: parts[parts.length - 1],
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Cmd"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
  };
};

afterEach(() => vi.restoreAllMocks());

describe("keybindings file", () => {
  it.each([
    ["save: Ctrl+Alt+S", { save: "ctrl+alt+s" }],
    ['save: ""', { save: "" }],
    ["save:", {}],
    ["save: 5\nopen_file: [ctrl, o]\nunknown: ctrl+u", {}],
    ["  new_file:  ' CTRL+N '  ", { newFile: "ctrl+n" }],
    ["- save: ctrl+s", {}],
    ["save: [unclosed", {}],
    ["", {}],
    ["__proto__: ctrl+x\nhide_slide: alt+h", { hideSlide: "alt+h" }],
  ])("%j gives %j", (text, combos) => {
    expect(parseKeybindings(text)).toEqual(combos);
  });

  it("warns of a combination two actions share, naming the later action first", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const combos = parseKeybindings("save: ctrl+o");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[keybindings] duplicate combo "ctrl+o" assigned to "save" and "openFile"');
    expect(matchingActions(press("Ctrl+o"), combos)).toEqual(["openFile", "save"]);
  });
});

describe("matching a key press", () => {
  it.each([
    ["Ctrl+s", "ctrl+s", true],
    ["Cmd+s", "ctrl+s", true],
    ["Ctrl+S", "ctrl+s", true],
    ["Ctrl+Shift+s", "ctrl+s", false],
    ["Ctrl+Alt+s", "ctrl+alt+s", true],
    ["Ctrl+s", "ctrl+alt+s", false],
    ["s", "ctrl+s", false],
    ["Ctrl+s", "", false],
    ["F2", "f2", true],
    ["Shift+F5", "shift+f5", true],
  ])("%s against %j: %s", (keys, combo, expected) => {
    expect(matchesCombo(press(keys), combo)).toBe(expected);
  });

  it("a user's combination replaces the default, and an empty one removes the shortcut", () => {
    const moved = parseKeybindings("save: ctrl+alt+s");
    expect(matchingActions(press("Ctrl+Alt+s"), moved)).toEqual(["save"]);
    expect(matchingActions(press("Ctrl+s"), moved)).toEqual([]);
    expect(matchingActions(press("Ctrl+Shift+s"), moved)).toEqual(["saveAs"]);
    expect(matchingActions(press("Ctrl+s"), parseKeybindings('save: ""'))).toEqual([]);
    expect(comboFor(moved, "openFile")).toBe("ctrl+o");
  });

  it.each([
    ["ctrl+shift+s", false, "Ctrl+Shift+S"],
    ["ctrl+alt+f2", false, "Ctrl+Alt+F2"],
    ["ctrl+alt+s", true, "Cmd+Option+S"],
    ["meta+enter", false, "Cmd+Enter"],
  ])("%s is shown as %s", (combo, mac, shown) => {
    expect(formatCombo(combo, mac)).toBe(shown);
  });
});
