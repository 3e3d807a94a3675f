import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Listener = (e: { event: string; payload: unknown }) => void;
const shell = vi.hoisted(() => {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  return {
    listeners,
    invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => null),
    listen: vi.fn((event: string, handler: (e: { event: string; payload: unknown }) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    }),
  };
});
vi.mock("../../shell", () => shell);

import { addCustomWord, getCustomWords, removeCustomWord } from "../../editor";
import { defaultSettings, type Settings } from "../../settings";
import { button, cleanup, click, render } from "../toolbar/testing/render";
import { SettingsDialog, spellLanguageSettleMs, type SettingsDialogProps } from "./SettingsDialog";

const emitProgress = (payload: unknown) => {
  for (const l of shell.listeners.get("update-progress") ?? []) (l as Listener)({ event: "update-progress", payload });
};

async function settle() {
  for (let i = 0; i < 10; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
}

/** The native side as the dialog meets it; each test changes what it needs. */
let native: Record<string, (args?: unknown) => unknown>;
beforeEach(() => {
  native = { can_self_update: () => true, check_update: () => null, install_update: () => null, restart_app: () => null };
  shell.invoke.mockImplementation(async (name: string, args?: unknown) => {
    const body = native[name];
    if (!body) throw new Error(`Command ${name} not found`);
    return body(args);
  });
  shell.invoke.mockClear();
  for (const w of getCustomWords()) removeCustomWord(w);
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => cleanup());

function props(over: Partial<SettingsDialogProps> = {}, settings: Partial<Settings> = {}): SettingsDialogProps {
  return {
    settings: { ...defaultSettings(), spellCheckLanguage: "en_US", ...settings },
    onChange: vi.fn(),
    availableUpdate: null,
    onUpdateChecked: vi.fn(),
    themes: [
      { id: "light", name: "Light" },
      { id: "ocean", name: "Ocean" },
    ],
    isDirty: false,
    scrollToUpdates: false,
    isFontAvailable: () => false,
    onClose: vi.fn(),
    ...over,
  };
}

const text = () => document.body.textContent ?? "";

describe("settings dialog", () => {
  it("shows the auto description only while Auto is chosen, and a choice hands over the whole settings", async () => {
    const p = props({}, { uiTheme: "dark" });
    render(<SettingsDialog {...p} />);
    expect(text()).not.toContain("Follows your operating system's appearance setting.");
    click(button("Auto"));
    expect(p.onChange).toHaveBeenCalledWith({ ...p.settings, uiTheme: "auto" });
    cleanup();
    render(<SettingsDialog {...props()} />);
    expect(text()).toContain("Follows your operating system's appearance setting.");
  });

  it.each([
    [{ spellCheckEnabled: false }, ["Dictionary language", "Learned words"], []],
    [{ spellCheckEnabled: true }, [], ["Dictionary language", "Learned words (0)", "None yet"]],
    [{ presentationMode: "single" }, ["Show next slide preview", "Notes font size"], []],
    [{ presentationMode: "dual" }, [], ["Show next slide preview", "Show elapsed timer", "Notes font size"]],
    [{ autosave: false }, ["Save every"], []],
  ] as const)("with %j hides %j and shows %j", (settings, hidden, shown) => {
    render(<SettingsDialog {...props({}, settings)} />);
    for (const h of hidden) expect(text()).not.toContain(h);
    for (const s of shown) expect(text()).toContain(s);
  });

  describe("the dictionary language", () => {
    const select = () => document.querySelector<HTMLSelectElement>('select[aria-label="Dictionary language"]')!;
    const choose = (code: string, viaKey?: string) =>
      act(() => {
        if (viaKey) select().dispatchEvent(new KeyboardEvent("keydown", { key: viaKey, bubbles: true }));
        select().value = code;
        select().dispatchEvent(new Event("change", { bubbles: true }));
      });
    const chosen = (p: SettingsDialogProps) => vi.mocked(p.onChange).mock.calls.map(([s]) => s.spellCheckLanguage);

    it("a language picked from the list applies at once", () => {
      const p = props({}, { spellCheckEnabled: true });
      render(<SettingsDialog {...p} />);
      choose("hr_HR");
      expect(chosen(p)).toEqual(["hr_HR"]);
    });

    it.each([
      ["a pause", () => act(() => vi.advanceTimersByTime(spellLanguageSettleMs))],
      ["Enter", () => act(() => void select().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })))],
      ["leaving the list", () => act(() => void select().dispatchEvent(new FocusEvent("focusout", { bubbles: true })))],
      ["closing the dialog", () => cleanup()],
    ])("walking it with the arrow keys applies only the language stopped at, after %s", (_what, stop) => {
      vi.useFakeTimers();
      try {
        const p = props({}, { spellCheckEnabled: true });
        render(<SettingsDialog {...p} />);
        for (const code of ["es_ES", "fr_FR", "hr_HR"]) {
          choose(code, "ArrowDown");
          act(() => vi.advanceTimersByTime(spellLanguageSettleMs - 100));
        }
        expect(chosen(p)).toEqual([]);
        if (select()) expect(select().value).toBe("hr_HR");
        stop();
        expect(chosen(p)).toEqual(["hr_HR"]);
        act(() => vi.advanceTimersByTime(spellLanguageSettleMs * 2));
        expect(chosen(p)).toEqual(["hr_HR"]);
      } finally {
        vi.useRealTimers();
      }
    });
  });

  it("lists the learned words sorted and removes one", () => {
    addCustomWord("Zebra");
    addCustomWord("apple");
    render(<SettingsDialog {...props()} />);
    expect(text()).toContain("Learned words (2)");
    click(button("Manage"));
    expect([...document.querySelectorAll(".settings-words li span")].map((s) => s.textContent)).toEqual(["apple", "zebra"]);
    click(document.querySelector('[title="Remove from dictionary"]')!);
    expect(getCustomWords()).toEqual(["zebra"]);
    expect(text()).toContain("Learned words (1)");
    expect(button("Hide")).toBeTruthy();
  });

  it("draws only the learned words in view, and the ones scrolled to", () => {
    const words = Array.from({ length: 2_000 }, (_, i) => `w${String(i).padStart(5, "0")}`);
    for (const w of words) addCustomWord(w);
    render(<SettingsDialog {...props()} />);
    click(button("Manage"));
    const shown = () => [...document.querySelectorAll(".settings-words li span")].map((s) => s.textContent);
    expect(shown().length).toBeLessThan(40);
    expect(shown()[0]).toBe("w00000");
    const list = document.querySelector<HTMLElement>(".settings-words")!;
    act(() => {
      list.scrollTop = 1_000 * 22;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(shown()).toContain("w01000");
    expect(shown()).not.toContain("w00000");
    expect(shown().length).toBeLessThan(40);
    // A row far down the list is placed where its index puts it.
    const row = [...document.querySelectorAll<HTMLElement>(".settings-words li")].find((li) => li.textContent?.startsWith("w01000"))!;
    expect(row.style.top).toBe(`${1_000 * 22}px`);
    click(row.querySelector("button")!);
    expect(getCustomWords()).not.toContain("w01000");
    expect(text()).toContain("Learned words (1999)");
  });

  it("replaces a stored editor font that is not installed as soon as it opens", () => {
    const p = props({}, { editorFont: "fira-code" });
    render(<SettingsDialog {...p} />);
    expect(p.onChange).toHaveBeenCalledWith({ ...p.settings, editorFont: "ibm-plex-mono" });
    const kept = props({ isFontAvailable: (f) => f.includes("Fira Code") }, { editorFont: "fira-code" });
    render(<SettingsDialog {...kept} />);
    expect(kept.onChange).not.toHaveBeenCalled();
  });

  it("opened from the update button: scrolls to the updates and shows the known version at once", async () => {
    render(<SettingsDialog {...props({ scrollToUpdates: true, availableUpdate: "0.7.0" })} />);
    expect(text()).toContain("0.7.0 available");
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    const section = vi.mocked(Element.prototype.scrollIntoView).mock.contexts[0] as Element;
    expect(section.querySelector(".settings-heading")?.textContent).toBe("Updates");
    // The keyboard starts there too, not on the close button at the top.
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Check for updates on launch");
    await settle();
  });

  it("opened from the toolbar: starts at the top, on the close button", () => {
    render(<SettingsDialog {...props()} />);
    expect(Element.prototype.scrollIntoView).not.toHaveBeenCalled();
    expect(document.activeElement?.closest(".settings-section")).toBeNull();
  });

  it.each([
    [1, "100%"],
    [1.2, "120%"],
    [1.25, "125%"],
    [0.7, "70%"],
    [0.65, "65%"],
    [1.5, "150%"],
    [0.1, "25%"],
    [-2, "100%"],
    [Number.NaN, "100%"],
  ])("a stored interface scale of %j shows %s in the scale list", (uiScale, shown) => {
    render(<SettingsDialog {...props({}, { uiScale })} />);
    const select = document.querySelector<HTMLSelectElement>('select[aria-label="Interface scale"]')!;
    expect(select.selectedOptions[0].textContent).toBe(shown);
    const entries = [...select.options].map((o) => Number.parseInt(o.textContent!, 10));
    expect(entries).toEqual([...entries].sort((a, b) => a - b));
    expect(new Set(entries).size).toBe(entries.length);
  });

  it("the display mode's description runs under its row, over the row's whole width", () => {
    render(<SettingsDialog {...props()} />);
    const description = [...document.querySelectorAll(".settings-description")].find((d) => d.textContent?.startsWith("Auto uses the presenter view"))!;
    expect(description.closest(".settings-row")).toBeNull();
    expect(description.previousElementSibling?.textContent).toContain("Display mode");
  });

  it("choosing an entry of the scale list stores its fraction", () => {
    const p = props({}, { uiScale: 1.25 });
    render(<SettingsDialog {...p} />);
    const select = document.querySelector<HTMLSelectElement>('select[aria-label="Interface scale"]')!;
    act(() => {
      select.value = "90";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(p.onChange).toHaveBeenCalledWith({ ...p.settings, uiScale: 0.9 });
  });

  it("hides the update controls where the program cannot replace itself", async () => {
    native.can_self_update = () => false;
    render(<SettingsDialog {...props()} />);
    await settle();
    expect(text()).not.toContain("Check now");
    expect(text()).toContain("managed by your system's package manager");
  });

  it("a check that finds nothing says so and clears the known update", async () => {
    const p = props();
    render(<SettingsDialog {...p} />);
    click(button("Check now"));
    await settle();
    expect(text()).toContain("Up to date (v");
    expect(p.onUpdateChecked).toHaveBeenCalledWith(null);
    native.check_update = () => {
      throw new Error("fetch failed");
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    click(button("Check now"));
    await settle();
    expect(text()).toContain("Could not reach update server");
  });

  it("Update Now after a start-up find checks again, then downloads; without a length it shows no bar", async () => {
    native.check_update = () => ({ version: "0.7.0" });
    let finish!: () => void;
    native.install_update = () => new Promise<void>((r) => (finish = r));
    render(<SettingsDialog {...props({ availableUpdate: "0.7.0" })} />);
    click(button("Update Now"));
    await settle();
    expect(shell.invoke.mock.calls.map(([n]) => n)).toContain("check_update");
    emitProgress({ event: "Started", contentLength: null });
    emitProgress({ event: "Progress", chunkLength: 500 });
    await settle();
    expect(text()).toContain("Downloading 0.7.0…");
    expect(document.querySelector(".settings-update-bar")).toBeNull();
    finish();
    await settle();
    expect(text()).toContain("0.7.0 installed");
  });

  it("a known length fills the bar by percentage", async () => {
    native.check_update = () => ({ version: "0.7.0" });
    let finish!: () => void;
    native.install_update = () => new Promise<void>((r) => (finish = r));
    render(<SettingsDialog {...props()} />);
    click(button("Check now"));
    await settle();
    click(button("Update Now"));
    await settle();
    emitProgress({ event: "Started", contentLength: 2000 });
    emitProgress({ event: "Progress", chunkLength: 500 });
    await settle();
    expect(text()).toContain("Downloading 0.7.0 — 25%");
    expect((document.querySelector(".settings-update-bar > span") as HTMLElement).style.width).toBe("25%");
    finish();
    await settle();
  });

  it("Restart now with unsaved changes asks first, and declining restarts nothing", async () => {
    native.check_update = () => ({ version: "0.7.0" });
    const confirm = vi.fn(() => false);
    render(<SettingsDialog {...props({ isDirty: true, confirm })} />);
    click(button("Check now"));
    await settle();
    click(button("Update Now"));
    await settle();
    click(button("Restart now"));
    expect(confirm).toHaveBeenCalledWith("You have unsaved changes. Restart anyway?");
    expect(shell.invoke.mock.calls.map(([n]) => n)).not.toContain("restart_app");
    confirm.mockReturnValue(true);
    click(button("Restart now"));
    expect(shell.invoke.mock.calls.map(([n]) => n)).toContain("restart_app");
  });

  it("lists the credits on demand", () => {
    render(<SettingsDialog {...props()} />);
    click(button("Licenses"));
    expect(document.querySelectorAll(".settings-credit")).toHaveLength(13);
    expect(text()).toContain("GTK and WebKitGTK");
    expect(button("Hide licenses")).toBeTruthy();
  });
});
