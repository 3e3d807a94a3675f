// Turns the deck's local media into data URLs before its slides are drawn,
// and fills every table of contents. The files are read through the native
// side; a file that did not change since the last read is not sent again.
import { useEffect, useMemo, useRef, useState } from "react";
import { chooseLayout, keptSlideRuns, recordSlideRuns, type ListItem, type Slide, type SlideElement, type TocEntry } from "../deck";
import { invoke } from "../shell";
import { htmlSrcs, localAssetPath, mediaMimeType, resolveMediaSrc, rewriteHtmlSrcs } from "./mediaPaths";

/**
 * Files above this size keep their local-file URL: a data URL of a long
 * video would cross the bridge, and sit in memory, after every edit.
 */
export const inlineMediaLimit = 16 * 1024 * 1024;

/** The native answer for one media file; `data` is absent when it was not read. */
export interface MediaRead {
  size: number;
  mtimeMs: number;
  data?: string;
}

interface CachedDataUrl {
  size: number;
  mtimeMs: number;
  url: string;
}

// Shared by every view of the page and kept in use order, so the least
// recently read files go first once there are too many.
const dataUrlCache = new Map<string, CachedDataUrl>();
const dataUrlCacheEntries = 256;

function remember(path: string, entry: CachedDataUrl): void {
  dataUrlCache.delete(path);
  dataUrlCache.set(path, entry);
  while (dataUrlCache.size > dataUrlCacheEntries) dataUrlCache.delete(dataUrlCache.keys().next().value!);
}

/** Forgets every preloaded file (tests; a page that wants memory back). */
export function clearMediaCache(): void {
  dataUrlCache.clear();
}

/**
 * The data URL of one local media file, or null when the file is too large
 * to inline. Rejects with the native error text when it cannot be read.
 */
export async function mediaDataUrl(path: string): Promise<string | null> {
  const known = dataUrlCache.get(path);
  const answer = await invoke<MediaRead>("read_media_b64", {
    path,
    maxBytes: inlineMediaLimit,
    knownSize: known?.size ?? -1,
    knownMtime: known?.mtimeMs ?? -1,
  });
  if (typeof answer.data === "string") {
    const url = `data:${mediaMimeType(path)};base64,${answer.data}`;
    remember(path, { size: answer.size, mtimeMs: answer.mtimeMs, url });
    return url;
  }
  if (known && answer.size === known.size && answer.mtimeMs === known.mtimeMs) {
    remember(path, known);
    return known.url;
  }
  dataUrlCache.delete(path);
  return null;
}

function listItemSrcs(items: readonly ListItem[], out: string[]): void {
  for (const item of items) {
    out.push(...htmlSrcs(item.html));
    listItemSrcs(item.children, out);
  }
}

// A slide record never changes, so what it shows is found once per record:
// after an edit only the new records are searched.
const slideSources = new WeakMap<Slide, readonly string[]>();

function sourcesOf(slide: Slide): readonly string[] {
  let sources = slideSources.get(slide);
  if (sources) return sources;
  const found: string[] = [];
  if (slide.backgroundImage) found.push(slide.backgroundImage.src);
  for (const el of slide.elements) {
    if (el.type === "image" || el.type === "video") found.push(el.src);
    else if (el.type === "paragraph") found.push(...htmlSrcs(el.html));
    else if (el.type === "list") listItemSrcs(el.items, found);
  }
  sources = found;
  slideSources.set(slide, sources);
  return sources;
}

/** Every local media file the slides show, each once. */
export function collectMediaPaths(slides: readonly Slide[], folder: string): string[] {
  const paths = new Set<string>();
  for (const slide of slides) {
    for (const src of sourcesOf(slide)) {
      const path = localAssetPath(src, folder);
      if (path) paths.add(path);
    }
  }
  return [...paths];
}

/** Reads all paths at once; files that fail or are too large are left out. */
export async function preloadMedia(paths: readonly string[]): Promise<Map<string, string>> {
  const settled = await Promise.all(
    paths.map(async (path): Promise<[string, string] | null> => {
      try {
        const url = await mediaDataUrl(path);
        return url === null ? null : [path, url];
      } catch (error) {
        console.warn("[Wexa] read_file_b64 failed for", path, error);
        return null;
      }
    }),
  );
  return new Map(settled.filter((pair): pair is [string, string] => pair !== null));
}

function sameMap(a: ReadonlyMap<string, string>, b: ReadonlyMap<string, string>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value) return false;
  return true;
}

/** The table-of-contents entries of a deck: titled visible slides except the title slide. */
export function tocEntries(slides: readonly Slide[]): TocEntry[] {
  const titleSlide = slides.find((s) => !s.hidden && s.titleLevel === 1);
  return slides
    .filter((s) => !s.hidden && s.title !== "" && s !== titleSlide)
    .map((s) => ({ title: s.title, index: s.index }));
}

function resolveItems(items: readonly ListItem[], folder: string, dataUrls: ReadonlyMap<string, string>): ListItem[] {
  return items.map((item) => ({
    ...item,
    html: rewriteHtmlSrcs(item.html, folder, dataUrls),
    children: resolveItems(item.children, folder, dataUrls),
  }));
}

// Resolved slides that hold a table of contents, drawn from the whole deck.
const withToc = new WeakSet<Slide>();
// Resolved lists with no table of contents: after a key that kept runs of
// such a list, only the slides between them are resolved again.
const tocFree = new WeakSet<readonly Slide[]>();

const holdsToc = (slide: Slide) => slide.elements.some((el) => el.type === "toc");

/**
 * The slides as they are drawn: media sources resolved, tables of contents
 * filled. Slides without a table of contents are reused from `cache`,
 * which must belong to this folder and this data-URL map.
 */
export function resolveSlides(
  slides: readonly Slide[],
  folder: string,
  dataUrls: ReadonlyMap<string, string>,
  cache?: WeakMap<Slide, Slide>,
  previous?: { input: readonly Slide[]; output: readonly Slide[] },
): Slide[] {
  let entries: TocEntry[] | undefined;
  const resolveOne = (slide: Slide, hasToc: boolean): Slide => {
    if (!hasToc) {
      const cached = cache?.get(slide);
      if (cached) return cached;
    }
    const elements = slide.elements.map((el): SlideElement => {
      switch (el.type) {
        case "image":
        case "video":
          return { ...el, src: resolveMediaSrc(el.src, folder, dataUrls) };
        case "paragraph":
          return { ...el, html: rewriteHtmlSrcs(el.html, folder, dataUrls) };
        case "list":
          return { ...el, items: resolveItems(el.items, folder, dataUrls) };
        case "toc":
          entries ??= tocEntries(slides);
          return { ...el, entries: entries.filter((entry) => entry.index !== slide.index) };
        default:
          return el;
      }
    });
    const resolved: Slide = { ...slide, elements };
    if (slide.backgroundImage) {
      resolved.backgroundImage = {
        ...slide.backgroundImage,
        src: resolveMediaSrc(slide.backgroundImage.src, folder, dataUrls),
      };
    }
    if (hasToc) {
      withToc.add(resolved);
      if (slide.layoutOverride === undefined) resolved.layout = chooseLayout(elements, slide.titleLevel, slide.title !== "");
    } else {
      cache?.set(slide, resolved);
    }
    return resolved;
  };

  // A list made from the last one by a key: its kept runs are resolved as
  // they were, unless a table of contents anywhere has to follow the change.
  const runs = previous && tocFree.has(previous.output) ? keptSlideRuns(slides, previous.input) : null;
  if (previous && runs) {
    const end = slides.length - runs.after;
    const middle: Slide[] = [];
    for (let i = runs.before; i < end; i++) {
      const slide = slides[i];
      if (holdsToc(slide)) break;
      middle.push(previous.input[i] === slide ? previous.output[i] : resolveOne(slide, false));
    }
    if (middle.length === end - runs.before) {
      const out = previous.output.slice(0, runs.before).concat(middle, previous.output.slice(previous.output.length - runs.after));
      tocFree.add(out);
      recordSlideRuns(out, previous.output, runs.before, runs.after);
      return out;
    }
  }

  let anyToc = false;
  const out = slides.map((slide, i) => {
    // The slide at the same place as last time needs no lookup at all,
    // unless its table of contents has to follow the other slides.
    if (previous && previous.input[i] === slide && !withToc.has(previous.output[i])) return previous.output[i];
    const hasToc = holdsToc(slide);
    anyToc ||= hasToc;
    return resolveOne(slide, hasToc);
  });
  // Slides taken from the last list above hold none either.
  if (!anyToc) tocFree.add(out);
  return out;
}

const NO_DATA_URLS: ReadonlyMap<string, string> = new Map();

/**
 * The slides to draw for a deck in `folder` (empty for a deck without a
 * file). Local media are preloaded again whenever the slides or the folder
 * change; until then the slides show local-file URLs or the previous data.
 */
export function useResolvedSlides(slides: readonly Slide[], folder: string): Slide[] {
  const [dataUrls, setDataUrls] = useState<ReadonlyMap<string, string>>(NO_DATA_URLS);
  const shownUrls = useRef(dataUrls);
  shownUrls.current = dataUrls;

  useEffect(() => {
    const paths = collectMediaPaths(slides, folder);
    if (paths.length === 0) {
      // Set again to the same value, it still drew the whole view a second
      // time after every key typed into a deck without media.
      if (shownUrls.current !== NO_DATA_URLS) setDataUrls(NO_DATA_URLS);
      return;
    }
    let current = true;
    void preloadMedia(paths).then((map) => {
      // An unchanged map keeps its identity, so the resolved slides (and
      // everything drawn from them) are reused after an edit.
      if (current) setDataUrls((previous) => (sameMap(previous, map) ? previous : map));
    });
    return () => {
      current = false;
    };
  }, [slides, folder]);

  const cache = useRef<{
    folder: string;
    dataUrls: ReadonlyMap<string, string>;
    records: WeakMap<Slide, Slide>;
    last?: { input: readonly Slide[]; output: readonly Slide[] };
  }>(null);
  return useMemo(() => {
    if (!cache.current || cache.current.folder !== folder || cache.current.dataUrls !== dataUrls) {
      cache.current = { folder, dataUrls, records: new WeakMap() };
    }
    const output = resolveSlides(slides, folder, dataUrls, cache.current.records, cache.current.last);
    cache.current.last = { input: slides, output };
    return output;
  }, [slides, folder, dataUrls]);
}
