// The online theme library: its catalogue, and installing a theme from it.
// Downloaded files are checked against the catalogue's digest before they are
// handed to the native side; an installed theme then goes through the same
// parsing and validation as any theme file the user writes.

import { resolveLocaleTag } from "../i18n";
import { isCssColor } from "../themes";

/** Our theme repository's catalogue, on the code host's raw-content host. */
export const themeIndexUrl = "https://raw.githubusercontent.com/wexa-app/themes/main/themes.json";
export const themeLibraryHost = "https://themes.wexa.dev";
export const themeRepositoryUrl = "https://github.com/wexa-app/themes";
export const catalogueTimeoutMs = 10_000;

export interface ThemeSwatchColors {
  primary?: string;
  background?: string;
  accent?: string;
  text?: string;
  section_bg?: string;
}

export interface ThemeIndexEntry {
  id: string;
  name: string;
  description?: string;
  sha256?: string;
  colors: ThemeSwatchColors;
}

/** `v` names the file's version, so a changed theme never comes from a stale cache. */
export function themeFileUrl(id: string, sha256?: string, host = themeLibraryHost): string {
  const url = `${host}/themes/${encodeURIComponent(id)}.yaml`;
  return sha256 ? `${url}?v=${encodeURIComponent(sha256.slice(0, 16))}` : url;
}

const swatchKeys = ["primary", "background", "accent", "text", "section_bg"] as const;

/**
 * The catalogue's entries, or null when the body is not a JSON array. Each
 * value is kept only in the shape it is shown in: texts as texts, colours
 * only when they are CSS colours, so nothing from the host reaches a style.
 */
export function readThemeIndex(body: string): ThemeIndexEntry[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  const entries: ThemeIndexEntry[] = [];
  for (const item of parsed) {
    if (typeof item !== "object" || item === null) continue;
    const raw = item as Record<string, unknown>;
    if (typeof raw.id !== "string" || raw.id === "") continue;
    const colors: ThemeSwatchColors = {};
    if (typeof raw.colors === "object" && raw.colors !== null) {
      const c = raw.colors as Record<string, unknown>;
      for (const key of swatchKeys) if (isCssColor(c[key])) colors[key] = c[key] as string;
    }
    entries.push({
      id: raw.id,
      name: typeof raw.name === "string" && raw.name.trim() !== "" ? raw.name : raw.id,
      ...(typeof raw.description === "string" && raw.description !== "" ? { description: raw.description } : {}),
      ...(typeof raw.sha256 === "string" && raw.sha256 !== "" ? { sha256: raw.sha256 } : {}),
      colors,
    });
  }
  return entries;
}

/**
 * The entries by name, in the order of the interface's locale. The setting
 * may be "auto" or a code the engine does not know; neither is a language
 * tag the collator takes, so those sort in the system's own order.
 */
export function sortEntries(entries: ThemeIndexEntry[], locale?: string): ThemeIndexEntry[] {
  let collator: Intl.Collator;
  try {
    collator = new Intl.Collator(locale === undefined ? undefined : resolveLocaleTag(locale));
  } catch {
    collator = new Intl.Collator();
  }
  return [...entries].sort((a, b) => collator.compare(a.name, b.name));
}

export async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new Uint8Array(bytes)));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * The catalogue writes its digests as 64 lower-case hexadecimal digits, the
 * form `sha256Hex` gives; anything else in that field is not that file's
 * digest, so the texts are compared exactly.
 */
export function digestsMatch(computed: string, expected: string): boolean {
  return computed === expected;
}

/** UTF-8 with a leading byte-order mark dropped and bad sequences replaced. */
export function decodeThemeText(bytes: ArrayBuffer): string {
  return new TextDecoder("utf-8").decode(bytes);
}

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

/** The catalogue as the library dialog loads it: fresh, and given up after ten seconds. */
export async function loadCatalogue(
  fetcher: Fetch,
  indexUrl = themeIndexUrl,
  timeoutMs = catalogueTimeoutMs,
): Promise<ThemeIndexEntry[] | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const response = await fetcher(indexUrl, { cache: "no-store", signal: abort.signal });
    if (!response.ok) return null;
    return readThemeIndex(await response.text());
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The catalogue entry the prompt looks up; any failure counts as not found. */
export async function findCatalogueEntry(fetcher: Fetch, id: string, indexUrl = themeIndexUrl): Promise<ThemeIndexEntry | null> {
  try {
    const response = await fetcher(indexUrl);
    if (!response.ok) return null;
    return readThemeIndex(await response.text())?.find((e) => e.id === id) ?? null;
  } catch {
    return null;
  }
}

/** A failure of the page's own steps, shown with its text. */
export class InstallError extends Error {}

export interface InstallTexts {
  missingHash: string;
  downloadFailed: string;
  integrityFailed: string;
}

/**
 * Downloads, checks and answers the theme's text; the caller saves it. No
 * byte of a file whose digest differs from the catalogue ever leaves here.
 */
export async function downloadVerifiedTheme(
  fetcher: Fetch,
  url: string,
  sha256: string | undefined,
  texts: InstallTexts,
  init?: RequestInit,
): Promise<string> {
  if (!sha256) throw new InstallError(texts.missingHash);
  const response = await fetcher(url, init);
  if (!response.ok) throw new InstallError(texts.downloadFailed);
  const bytes = await response.arrayBuffer();
  if (!digestsMatch(await sha256Hex(bytes), sha256)) throw new InstallError(texts.integrityFailed);
  return decodeThemeText(bytes);
}
