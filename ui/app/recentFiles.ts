// The decks opened last and the deck and slide open at the end of the last
// session, kept in the web view's storage. Broken or missing storage never
// stops the view: a failed read counts as absent, a failed write is dropped.

import { fileName } from "./paths";

export const recentFilesKey = "wexa:recentFiles";
export const lastSessionKey = "wexa:lastSession";
const maxRecentFiles = 10;

export type RecentFiles = string[];

export interface LastSession {
  path: string;
  slideIndex: number;
}

function read(key: string): unknown {
  try {
    const text = globalThis.localStorage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function write(key: string, value: unknown): void {
  try {
    if (value === undefined) globalThis.localStorage.removeItem(key);
    else globalThis.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable.
  }
}

export function loadRecentFiles(): RecentFiles {
  const stored = read(recentFilesKey);
  if (!Array.isArray(stored)) return [];
  return stored.filter((p): p is string => typeof p === "string").slice(0, maxRecentFiles);
}

export function addRecentFile(path: string): RecentFiles {
  const list = [path, ...loadRecentFiles().filter((p) => p !== path)].slice(0, maxRecentFiles);
  write(recentFilesKey, list);
  return list;
}

export function removeRecentFile(path: string): RecentFiles {
  const list = loadRecentFiles().filter((p) => p !== path);
  write(recentFilesKey, list);
  return list;
}

export function clearRecentFiles(): void {
  write(recentFilesKey, undefined);
}

/** The file name, with its parent folder when another entry has the same name. */
export function recentFileLabel(path: string, list: readonly string[]): string {
  const name = fileName(path);
  if (!list.some((other) => other !== path && fileName(other) === name)) return name;
  const parts = path.replace(/\\/g, "/").split("/");
  const parent = parts.length >= 2 ? parts[parts.length - 2] : "";
  return parent ? `${name} (${parent})` : name;
}

export function loadLastSession(): LastSession | null {
  const stored = read(lastSessionKey) as Partial<LastSession> | undefined;
  if (typeof stored !== "object" || stored === null) return null;
  if (typeof stored.path !== "string" || typeof stored.slideIndex !== "number") return null;
  return { path: stored.path, slideIndex: stored.slideIndex };
}

export function saveLastSession(session: LastSession | null): void {
  write(lastSessionKey, session ?? undefined);
}
