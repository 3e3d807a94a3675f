import { blockReadPending, frontMatterPending, readElsewhereAbove, onBlockRead, frontMatterBlockOf, frontMatterYaml, isRewritableBlock, splitFrontMatter, tryUpdateFrontMatter, type TextEdit } from "../deck";
import { convertFileSrc, invoke } from "../shell";
import {
  builtInThemes,
  effectiveTheme,
  findTheme,
  isDisplayableLogoUrl,
  parseThemeYaml,
  sanitizeThemeOverrides,
  themeLogoSource,
  defaultTheme,
  type Theme,
  type ThemeOverrides,
} from "../themes";
import { hiddenFrontMatterBlock } from "./derive";
import type { Notices } from "./notices";
import { errorText, type AppState, type AppStore } from "./state";

/** What the renderer offers for fonts and media types; injected so the state stays testable. */
export interface ThemeMediaHooks {
  imageMimeType(path: string): string;
  registerBundledFonts?(names: readonly string[]): void;
  registerRemoteFont?(
    family: string,
    localPath: string,
    weight: string,
    style: string,
    sha256: string,
    toUrl: (path: string) => string,
  ): void;
}

export type MetaKey = "title" | "author" | "date";

/**
 * What an inspector or status-bar edit changes: the front matter block and
 * the theme held beside the text. Undoing the edit puts it back.
 */
export interface ThemeSnapshot {
  head: string;
  themeId: string;
  themeOverrides: ThemeOverrides;
  documentOverridesUnread: boolean;
}

/** Told of every edit made through the setters, with the state before and after it. */
export type ThemeEditRecorder = (before: ThemeSnapshot, after: ThemeSnapshot, group?: string) => void;

export interface ThemeState {
  loadThemes(): Promise<void>;
  applyThemeFromText(text: string): void;
  mergeOverridesIntoText(text: string): string;
  /** Whether the overrides in use are the ones the text carries: saving it would change none of them. */
  overridesMatchText(text: string): boolean;
  /** A new document: the default theme of the settings, no overrides. */
  resetForNewDocument(themeId: string): void;
  onThemeSelect(id: string): void;
  onThemeChange(partial: Partial<ThemeOverrides>): void;
  onMetaChange(key: MetaKey, value: string): void;
  onAspectRatioCycle(): void;
  onInstalled(id: string): Promise<void>;
  onDismiss(): void;
  /** Where the setters' edits are recorded for undo (the editor's history). */
  setEditRecorder(recorder: ThemeEditRecorder | null): void;
  /** Brings back the state of a snapshot taken by an edit: its undo or redo. */
  restoreSnapshot(snapshot: ThemeSnapshot): void;
  dispose(): void;
}

function snapshotOf(s: AppState): ThemeSnapshot {
  return {
    head: hiddenFrontMatterBlock(s.documentText),
    themeId: s.themeId,
    themeOverrides: s.themeOverrides,
    documentOverridesUnread: s.documentOverridesUnread,
  };
}

function sameSnapshot(a: ThemeSnapshot, b: ThemeSnapshot): boolean {
  return (
    a.head === b.head &&
    a.themeId === b.themeId &&
    a.documentOverridesUnread === b.documentOverridesUnread &&
    JSON.stringify(a.themeOverrides) === JSON.stringify(b.themeOverrides)
  );
}

/** The theme the slides are drawn with. */
export function currentEffectiveTheme(s: Pick<AppState, "allThemes" | "themeId" | "themeOverrides" | "resolvedLogo">): Theme {
  return effectiveTheme(s.allThemes, s.themeId, s.themeOverrides, s.resolvedLogo ?? undefined);
}

/** The ids the theme library counts as installed: listed themes that no built-in has. */
export function installedIds(allThemes: readonly Theme[]): string[] {
  const builtIn = new Set(builtInThemes.map((t) => t.id));
  return allThemes.map((t) => t.id).filter((id) => !builtIn.has(id));
}

// The inspector asks on every change of the text; the block's YAML is read
// again only when the block itself changed.
let lastBlock: { yaml: string; readable: boolean } | null = null;

/** False when the text opens with a front matter block that is not a YAML mapping. */
export function frontMatterReadable(text: string): boolean {
  return blockReadable(frontMatterYaml(text));
}

// Whether a block's YAML (null: no block) can be rewritten, the last block's answer kept.
function blockReadable(yaml: string | null): boolean {
  if (yaml === null) return true;
  if (lastBlock?.yaml !== yaml) {
    const readable = isRewritableBlock(yaml);
    // A long block read elsewhere answers for itself once its read is in.
    if (blockReadPending(yaml)) return readable;
    lastBlock = { yaml, readable };
  }
  return lastBlock.readable;
}

/**
 * `frontMatterReadable` for a text that changes a key at a time: when
 * `change` says the text differs from the one asked about last only past
 * the characters that decided its block, the answer stands without reading
 * the text (a key in a deck of tens of megabytes would copy all of it).
 */
export function createFrontMatterReadable(): (text: string, change?: Pick<TextEdit, "previous" | "prefix"> | null) => boolean {
  let last: { text: string; decidedBy: number; readable: boolean } | null = null;
  return (text, change) => {
    if (last !== null && change && change.previous === last.text && change.prefix >= last.decidedBy) {
      last = { ...last, text };
      return last.readable;
    }
    const { yaml, decidedBy } = frontMatterBlockOf(text);
    const readable = blockReadable(yaml);
    last = blockReadPending(yaml) ? null : { text, decidedBy, readable };
    return readable;
  };
}

/** The `theme_overrides` mapping to write, in its fixed key order; empty when nothing is set. */
export function overridesToWrite(o: ThemeOverrides): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (o.colors && Object.keys(o.colors).length > 0) out.colors = o.colors;
  if (o.fonts && Object.keys(o.fonts).length > 0) out.fonts = o.fonts;
  if ("logo" in o) out.logo = o.logo ? o.logo : null;
  if (o.logo_position !== undefined) out.logo_position = o.logo_position;
  if (o.logo_opacity !== undefined) out.logo_opacity = o.logo_opacity;
  if (o.header !== undefined) out.header = o.header;
  if (o.footer !== undefined) out.footer = o.footer;
  if (o.toc !== undefined) out.toc = o.toc;
  return out;
}

export const brokenFrontMatterNotice =
  "Theme settings not saved: the front matter block is not valid YAML.";

export const oversizedFrontMatterNotice =
  "Front matter not changed: its aliases would have to be written out in full.";

export function nextAspectRatio(current: unknown): string | null {
  if (current === "4:3") return "16:10";
  if (current === "16:10") return null;
  return "4:3";
}

// Whether `text` has a front matter block long enough to be read elsewhere,
// whose read is in and holds no `key`.
function longBlockWithout(text: string, key: "theme_overrides"): boolean {
  const yaml = frontMatterYaml(text);
  if (yaml === null || yaml.length <= readElsewhereAbove || blockReadPending(yaml)) return false;
  return splitFrontMatter(text).frontmatter[key] === undefined;
}

function overridesOf(text: string): ThemeOverrides {
  return sanitizeThemeOverrides(splitFrontMatter(text).frontmatter.theme_overrides ?? {});
}

export function createThemeState(store: AppStore, notices: Notices, media: ThemeMediaHooks): ThemeState {
  const rewrite = (changes: Record<string, unknown>) => {
    const text = store.get().documentText;
    const next = tryUpdateFrontMatter(text, changes);
    if (next === null) notices.setNotice(oversizedFrontMatterNotice, "document");
    else if (next !== text) store.set({ documentText: next, isDirty: true });
  };

  // A theme that was missing shows up in the list: take it and the deck's overrides.
  const adoptIfInstalled = (s: AppState): Partial<AppState> | null => {
    if (s.missingThemeId === null || !findTheme(s.allThemes, s.missingThemeId)) return null;
    return {
      themeId: s.missingThemeId,
      missingThemeId: null,
      documentOverridesUnread: false,
      themeOverrides: overridesOf(s.documentText),
    };
  };

  // The logo: only the newest source may set the resolved value.
  let logoSource: string | undefined;
  let logoRequest = 0;
  const syncLogo = () => {
    const s = store.get();
    const source = themeLogoSource(s.allThemes, s.themeId, s.themeOverrides);
    if (source === logoSource) return;
    logoSource = source;
    const request = ++logoRequest;
    if (!source) {
      store.set({ resolvedLogo: null });
      return;
    }
    if (isDisplayableLogoUrl(source)) {
      store.set({ resolvedLogo: source });
      return;
    }
    invoke<string>("read_file_b64", { path: source }).then(
      (b64) => {
        if (request === logoRequest) store.set({ resolvedLogo: `data:${media.imageMimeType(source)};base64,${b64}` });
      },
      () => {
        if (request === logoRequest) store.set({ resolvedLogo: null });
      },
    );
  };

  let bundledKey = "";
  let fontsThemeId: string | undefined;
  const syncFonts = () => {
    const s = store.get();
    const base = findTheme(s.allThemes, s.themeId) ?? defaultTheme;
    const bundled = base.bundledFonts ?? [];
    const key = bundled.join("\n");
    if (key !== bundledKey) {
      bundledKey = key;
      if (bundled.length > 0) media.registerBundledFonts?.(bundled);
    }
    if (s.themeId === fontsThemeId) return;
    fontsThemeId = s.themeId;
    for (const font of base.remoteFonts ?? []) {
      invoke<string>("download_and_cache_font", { url: font.url, sha256: font.sha256 }).then(
        (localPath) =>
          media.registerRemoteFont?.(font.family, localPath, font.weight, font.style, font.sha256, convertFileSrc),
        (e) => console.warn(`[wexa] remote font "${font.family}" failed: ${errorText(e)}`),
      );
    }
  };

  const sync = () => {
    syncLogo();
    syncFonts();
  };
  const stop = store.subscribe(sync);
  sync();

  const selectTheme = (id: string) => {
    const s = store.get();
    // While the deck's theme is missing the view holds none of its overrides:
    // the settings to keep are the ones the deck itself names.
    const o = s.documentOverridesUnread ? overridesOf(s.documentText) : s.themeOverrides;
    const kept: ThemeOverrides = {};
    if (o.header !== undefined) kept.header = o.header;
    if (o.footer !== undefined) kept.footer = o.footer;
    if (o.toc !== undefined) kept.toc = o.toc;
    if ("logo" in o) kept.logo = o.logo;
    if (o.logo_position !== undefined) kept.logo_position = o.logo_position;
    if (o.logo_opacity !== undefined) kept.logo_opacity = o.logo_opacity;
    // The deck no longer names the missing theme: the prompt about it goes.
    store.set({ themeId: id, themeOverrides: kept, documentOverridesUnread: false, missingThemeId: null });
    rewrite({ theme: id, theme_overrides: null });
  };

  const changeOverrides = (partial: Partial<ThemeOverrides>) => {
    // Inspector values meet the same rules as the deck's own overrides, so
    // what is shown is what a save writes and a reopen reads back.
    const checked = sanitizeThemeOverrides(partial);
    store.set((s) => ({ themeOverrides: { ...s.themeOverrides, ...checked }, isDirty: true }));
  };

  const changeMeta = (key: MetaKey, value: string) => {
    const trimmed = value.trim();
    rewrite({ [key]: trimmed === "" ? null : trimmed });
  };

  const cycleAspectRatio = () => {
    const current = splitFrontMatter(store.get().documentText).frontmatter.aspect_ratio;
    rewrite({ aspect_ratio: nextAspectRatio(current) });
  };

  let recorder: ThemeEditRecorder | null = null;
  // Runs one edit of the setters and records it when it changed anything.
  const recorded = (group: string | undefined, edit: () => void) => {
    const before = snapshotOf(store.get());
    edit();
    const after = snapshotOf(store.get());
    if (!sameSnapshot(before, after)) recorder?.(before, after, group);
  };

  const api: ThemeState = {
    async loadThemes() {
      // The folder, the [id, text] pairs, each pair's file name, and the files left out with why.
      let answer: [string, [string, string][], string[]?, [string, string][]?];
      try {
        answer = await invoke<typeof answer>("load_custom_themes");
      } catch {
        return;
      }
      const parsed: Theme[] = [];
      const errors: string[] = [];
      (answer?.[1] ?? []).forEach(([id, yaml], i) => {
        const result = parseThemeYaml(id, yaml);
        if (result.ok) parsed.push(result.theme);
        else {
          // Named by its file; an error that names the theme's id already is not named twice.
          const why = result.error.startsWith(`${id}: `) ? result.error.slice(id.length + 2) : result.error;
          errors.push(`${answer[2]?.[i] ?? `${id}.yaml`}: ${why}`);
        }
      });
      const leftOut = (answer?.[3] ?? []).map(([file, why]) => `${file}: ${why}`);
      // A file named like a built-in (a library theme of the same id, say)
      // stays behind it: the built-in wins every lookup, so listing the file
      // too would only add a second row that shows as chosen with it.
      const builtIn = new Set(builtInThemes.map((t) => t.id));
      store.set({ allThemes: [...builtInThemes, ...parsed.filter((t) => !builtIn.has(t.id))] });
      const adopted = adoptIfInstalled(store.get());
      if (adopted) store.set(adopted);
      const lines = [
        ...(errors.length > 0 ? ["Theme parse error:", ...errors] : []),
        ...(leftOut.length > 0 ? ["Theme files left out:", ...leftOut] : []),
      ];
      if (lines.length > 0) notices.setNotice(lines.join("\n"));
    },

    applyThemeFromText(text) {
      // A long block is read off the page's thread: its theme is applied
      // again once the read is in, while the document is still that text.
      if (frontMatterPending(text)) {
        const stop = onBlockRead(() => {
          if (frontMatterPending(text)) return;
          stop();
          if (store.get().documentText === text) api.applyThemeFromText(text);
        });
      }
      const { frontmatter } = splitFrontMatter(text);
      const s = store.get();
      if (typeof frontmatter.theme === "string") {
        if (!findTheme(s.allThemes, frontmatter.theme)) {
          store.set({ missingThemeId: frontmatter.theme, themeOverrides: {}, documentOverridesUnread: true });
          return;
        }
        store.set({ themeId: frontmatter.theme, missingThemeId: null, documentOverridesUnread: false });
      } else {
        store.set({ themeId: defaultTheme.id, missingThemeId: null, documentOverridesUnread: false });
      }
      store.set({ themeOverrides: sanitizeThemeOverrides(frontmatter.theme_overrides ?? {}) });
    },

    mergeOverridesIntoText(text) {
      const s = store.get();
      if (s.documentOverridesUnread) return text;
      const mapping = overridesToWrite(s.themeOverrides);
      if (!frontMatterReadable(text)) {
        // Writing the text as it stands keeps the user's block; say that the
        // inspector's settings could not go with it.
        if (Object.keys(mapping).length > 0) notices.setNotice(brokenFrontMatterNotice, "save");
        return text;
      }
      // A long block read off this thread with no overrides to write or
      // delete is kept as it is: rewriting it would read and write every key
      // of it here, on every save.
      if (Object.keys(mapping).length === 0 && longBlockWithout(text, "theme_overrides")) return text;
      const next = tryUpdateFrontMatter(text, { theme_overrides: Object.keys(mapping).length > 0 ? mapping : null });
      if (next !== null) return next;
      // The deck's own text still goes to disk; only the inspector's settings stay behind.
      notices.setNotice(oversizedFrontMatterNotice, "save");
      return text;
    },

    overridesMatchText(text) {
      const s = store.get();
      if (s.documentOverridesUnread) return true;
      return JSON.stringify(overridesToWrite(s.themeOverrides)) === JSON.stringify(overridesToWrite(overridesOf(text)));
    },

    resetForNewDocument(themeId) {
      store.set({ themeId, themeOverrides: {}, missingThemeId: null, documentOverridesUnread: false });
    },

    onThemeSelect: (id) => recorded(undefined, () => selectTheme(id)),
    onThemeChange: (partial) => recorded(`overrides:${Object.keys(partial).sort().join(",")}`, () => changeOverrides(partial)),
    onMetaChange: (key, value) => recorded(undefined, () => changeMeta(key, value)),
    onAspectRatioCycle: () => recorded(undefined, cycleAspectRatio),

    setEditRecorder(next) {
      recorder = next;
    },

    restoreSnapshot(snapshot) {
      store.set((s) => {
        const body = s.documentText.slice(hiddenFrontMatterBlock(s.documentText).length);
        return {
          documentText: snapshot.head + body,
          themeId: snapshot.themeId,
          themeOverrides: snapshot.themeOverrides,
          documentOverridesUnread: snapshot.documentOverridesUnread,
        };
      });
      // Undone back to what the file holds, nothing is left unsaved.
      const s = store.get();
      store.set({ isDirty: !(s.documentText === s.lastWrittenText && api.overridesMatchText(s.documentText)) });
    },

    async onInstalled(id) {
      await api.loadThemes();
      store.set((s) => ({
        themeId: id,
        missingThemeId: null,
        documentOverridesUnread: false,
        themeOverrides: overridesOf(s.documentText),
      }));
    },

    onDismiss() {
      store.set({ missingThemeId: null });
    },

    dispose() {
      stop();
      logoRequest++;
    },
  };
  return api;
}
