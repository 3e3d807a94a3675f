import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyUiScale,
  applyUiTheme,
  autosaveIntervalMs,
  resolveUiTheme,
  useAutosave,
  useResolvedUiTheme,
  type AutosaveConditions,
} from "./effects";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
beforeEach(() => {
  root = createRoot(document.createElement("div"));
});
afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("app theme", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["auto", true, "dark"],
    ["auto", false, "light"],
    ["sepia", true, "dark"],
  ] as const)("%s with dark preference %s is %s", (setting, prefersDark, scheme) => {
    expect(resolveUiTheme(setting, prefersDark)).toBe(scheme);
  });

  it("marks the root light only for the light scheme", () => {
    const el = document.createElement("html");
    applyUiTheme("light", el);
    expect(el.classList.contains("theme-light")).toBe(true);
    applyUiTheme("dark", el);
    expect(el.classList.contains("theme-light")).toBe(false);
  });

  it("follows the system while auto and stops when set to dark", () => {
    const listeners = new Set<(e: { matches: boolean }) => void>();
    const query = {
      matches: false,
      addEventListener: (_: string, f: (e: { matches: boolean }) => void) => listeners.add(f),
      removeEventListener: (_: string, f: (e: { matches: boolean }) => void) => listeners.delete(f),
    };
    vi.stubGlobal("matchMedia", () => query);
    const seen: string[] = [];
    function Probe({ setting }: { setting: string }) {
      seen.push(useResolvedUiTheme(setting));
      return null;
    }
    act(() => root.render(<Probe setting="auto" />));
    expect(seen.at(-1)).toBe("light");
    act(() => listeners.forEach((f) => f({ matches: true })));
    expect(seen.at(-1)).toBe("dark");
    act(() => root.render(<Probe setting="light" />));
    expect(seen.at(-1)).toBe("light");
    expect(listeners.size).toBe(0);
    act(() => root.render(<Probe setting="dark" />));
    expect(seen.at(-1)).toBe("dark");
  });
});

describe("interface scale", () => {
  it.each([
    [0.9, 0.9],
    [1, 1],
    [1.25, 1.25],
    [0.1, 0.25],
    [9, 4],
    [0, 1],
    [-1, 1],
    [Number.NaN, 1],
    ["1.5", 1],
  ])("a stored %j zooms the window by %j", async (stored, level) => {
    const setZoom = vi.fn(async (_level: number) => {});
    applyUiScale(stored as number, setZoom);
    expect(setZoom).toHaveBeenCalledWith(level);
  });
});

describe("autosave", () => {
  it.each([
    [30, 30000],
    [45, 45000],
    [0, 30000],
    [-5, 30000],
    [Number.NaN, 30000],
    ["60" as unknown as number, 30000],
  ])("interval %s gives %s ms", (seconds, ms) => {
    expect(autosaveIntervalMs(seconds)).toBe(ms);
  });

  const on: AutosaveConditions = { autosave: true, intervalSeconds: 45, hasPath: true, isDirty: true, externalChangeOpen: false };

  function run(conditions: AutosaveConditions, save: () => void) {
    function Probe() {
      useAutosave(conditions, save);
      return null;
    }
    act(() => root.render(<Probe />));
  }

  it.each([
    ["all conditions met", on, 2],
    ["autosave off", { ...on, autosave: false }, 0],
    ["no path", { ...on, hasPath: false }, 0],
    ["no unsaved changes", { ...on, isDirty: false }, 0],
    ["outside-change dialog open", { ...on, externalChangeOpen: true }, 0],
  ])("%s: saves %i times in 90 s", (_, conditions, times) => {
    vi.useFakeTimers();
    const save = vi.fn();
    run(conditions, save);
    act(() => vi.advanceTimersByTime(90_000));
    expect(save).toHaveBeenCalledTimes(times);
  });

  it("restarts the count when the interval changes", () => {
    vi.useFakeTimers();
    const save = vi.fn();
    run(on, save);
    act(() => vi.advanceTimersByTime(40_000));
    run({ ...on, intervalSeconds: 15 }, save);
    act(() => vi.advanceTimersByTime(14_000));
    expect(save).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1_000));
    expect(save).toHaveBeenCalledTimes(1);
  });
});
