import { useEffect, useRef, useState } from "react";

export type UiScheme = "light" | "dark";

const darkQuery = "(prefers-color-scheme: dark)";

function systemQuery(): MediaQueryList | undefined {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(darkQuery)
    : undefined;
}

/** The interface's scheme for `uiTheme`; anything but "light" or "dark" follows the system. */
export function resolveUiTheme(uiTheme: string, systemPrefersDark: boolean): UiScheme {
  if (uiTheme === "light" || uiTheme === "dark") return uiTheme;
  return systemPrefersDark ? "dark" : "light";
}

/**
 * The resolved scheme, following the system's preference for as long as the
 * setting asks for it and no longer.
 */
export function useResolvedUiTheme(uiTheme: string): UiScheme {
  const [prefersDark, setPrefersDark] = useState(() => systemQuery()?.matches ?? false);
  const follows = uiTheme !== "light" && uiTheme !== "dark";
  useEffect(() => {
    if (!follows) return;
    const query = systemQuery();
    if (!query) return;
    setPrefersDark(query.matches);
    const onChange = (e: MediaQueryListEvent) => setPrefersDark(e.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [follows]);
  return resolveUiTheme(uiTheme, prefersDark);
}

/** The document element carries `theme-light` exactly while the scheme is light. */
export function applyUiTheme(scheme: UiScheme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("theme-light", scheme === "light");
}

/** The zoom levels the window accepts. */
const zoomRange = { min: 0.25, max: 4 };

/**
 * The page zoom for a stored `uiScale`: the number itself inside the range
 * the window takes, the nearest end of it outside, 1 for anything that is not
 * a positive number.
 */
export function zoomForUiScale(uiScale: unknown): number {
  if (typeof uiScale !== "number" || !Number.isFinite(uiScale) || uiScale <= 0) return 1;
  return Math.min(zoomRange.max, Math.max(zoomRange.min, uiScale));
}

/**
 * Scales the window's interface by `uiScale` through the web view's zoom
 * (`setZoom`). A zoom the window refuses leaves the page as it was.
 */
export function applyUiScale(uiScale: number, setZoom: (level: number) => Promise<void>): void {
  setZoom(zoomForUiScale(uiScale)).catch((e) => console.error("[wexa] interface scale not applied:", e));
}

const fallbackIntervalSeconds = 30;

/**
 * The autosave period in ms. Any positive interval is honoured (45 s works
 * though the dialog offers no such button), but a stored zero, negative or
 * non-number would make the timer fire back to back and save continuously.
 */
export function autosaveIntervalMs(intervalSeconds: number): number {
  const s = typeof intervalSeconds === "number" && Number.isFinite(intervalSeconds) && intervalSeconds > 0
    ? intervalSeconds
    : fallbackIntervalSeconds;
  return s * 1000;
}

export interface AutosaveConditions {
  autosave: boolean;
  intervalSeconds: number;
  hasPath: boolean;
  isDirty: boolean;
  /** The dialog about an outside change of the file is showing. */
  externalChangeOpen: boolean;
}

/**
 * Runs `save` every interval while autosave is on, the document has a path
 * and unsaved changes, and no outside-change dialog is open. Any change of
 * these restarts the count; a new `save` callback does not.
 */
export function useAutosave(conditions: AutosaveConditions, save: () => void): void {
  const saveRef = useRef(save);
  useEffect(() => {
    saveRef.current = save;
  }, [save]);
  const { autosave, intervalSeconds, hasPath, isDirty, externalChangeOpen } = conditions;
  useEffect(() => {
    if (!autosave || !hasPath || !isDirty || externalChangeOpen) return;
    const id = setInterval(() => saveRef.current(), autosaveIntervalMs(intervalSeconds));
    return () => clearInterval(id);
  }, [autosave, intervalSeconds, hasPath, isDirty, externalChangeOpen]);
}
