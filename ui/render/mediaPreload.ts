// Turns the deck's local media into data URLs before its slides are drawn,
// and fills every table of contents. The files are read through the native
// side; a file that did not change since the last read is not sent again.
import { useEffect, useMemo, useRef, useState } from "react";
import { chooseLayout, keptSlideRuns, recordSlideRuns, withRunReplaced, type ListItem, type Slide, type SlideElement, type TocEntry } from "../deck";
import { useTranslator } from "../i18n";
import { invoke } from "../shell";
import { htmlSrcs, localAssetPath, mediaMimeType, resolveMediaSrc, rewriteHtmlSrcs } from "./mediaPaths";
import { isPictureRefusal, refusedPictureUrl } from "./refusedPicture";

/**
 * Files above this size keep their local-file URL: a data URL of a long
 * video would cross the bridge, and sit in memory, after every edit.
 */
export const inlineMediaLimit = 16 * 1024 * 1024;

/**
 * What one view holds as data URLs of full-size media, in all: icons,
 * logos and diagrams fit; past it, pictures keep their local-file URL,
 * which the engine loads when a slide is shown and the exports read
 * natively, so a deck of hundreds of screenshots is not held in the page.
 * (With 16 MB, 60 pasted 4 MB screenshots left the processes 40 MB larger
 * and each paste twice as slow.)
 */
export const inlineMediaBudget = 4 * 1024 * 1024;

/**
 * A thumbnail's copy of a file that cannot be drawn small (an animated GIF,
 * a vector picture) is inlined only up to this size.
 */
export const previewInlineLimit = 2 * 1024 * 1024;

/** The native answer for one media file; `data` is absent when it was not read. */
export interface MediaRead {
  size: number;
  mtimeMs: number;
  data?: string;
  /** The media type of `data` when it is a smaller copy of the file. */
  type?: string;
}

interface CachedDataUrl {
  size: number;
  mtimeMs: number;
  url: string;
}

// Shared by every view of the page and kept in use order, so the least
// recently read files go first once the entries pass their bound in text.
// What a view shows it holds itself; the cache spares a view that comes
// back (another window, a deck reopened) sending the bytes again.
const dataUrlCache = new Map<string, CachedDataUrl>();
const dataUrlCacheChars = 16 * 1024 * 1024;
let cachedChars = 0;

function forget(key: string): void {
  const entry = dataUrlCache.get(key);
  if (!entry) return;
  cachedChars -= entry.url.length;
  dataUrlCache.delete(key);
}

function remember(key: string, entry: CachedDataUrl): void {
  forget(key);
  dataUrlCache.set(key, entry);
  cachedChars += entry.url.length;
  while (cachedChars > dataUrlCacheChars && dataUrlCache.size > 1) forget(dataUrlCache.keys().next().value!);
}

/** Forgets every preloaded file (tests; a page that wants memory back). */
export function clearMediaCache(): void {
  dataUrlCache.clear();
  cachedChars = 0;
}

/** How a file is read for a view: full size up to `maxBytes`, or drawn small for a thumbnail. */
export interface MediaReadOptions {
  /** The longest side, in pixels, of a thumbnail's copy; absent for the full file. */
  preview?: number;
  /** The most bytes inlined (the full file's, or a copy's that cannot be drawn small). */
  maxBytes?: number;
}

/**
 * The data URL of one local media file, or null when the file is too large
 * to inline. Rejects with the native error text when it cannot be read.
 */
export async function mediaDataUrl(path: string, options: MediaReadOptions = {}): Promise<string | null> {
  const maxBytes = Math.min(options.maxBytes ?? inlineMediaLimit, inlineMediaLimit);
  const key = options.preview === undefined ? path : `${options.preview}\n${path}`;
  const known = dataUrlCache.get(key);
  const asked = { path, maxBytes, knownSize: known?.size ?? -1, knownMtime: known?.mtimeMs ?? -1 };
  const answer =
    options.preview === undefined
      ? await invoke<MediaRead>("read_media_b64", asked)
      : await invoke<MediaRead>("read_media_preview", { ...asked, longest: options.preview });
  if (typeof answer.data === "string") {
    const url = `data:${answer.type ?? mediaMimeType(path)};base64,${answer.data}`;
    remember(key, { size: answer.size, mtimeMs: answer.mtimeMs, url });
    return url;
  }
  // Unchanged: the text held already, unless it no longer fits.
  if (known && answer.size === known.size && answer.mtimeMs === known.mtimeMs && known.url.length <= (maxBytes * 4) / 3 + 64) {
    remember(key, known);
    return known.url;
  }
  forget(key);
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

/**
 * One file's data URL, or null. A picture the native side refused is drawn
 * as a missing picture saying `refused`, when given.
 */
async function readOne(path: string, options: MediaReadOptions, refused?: string): Promise<string | null> {
  try {
    return await mediaDataUrl(path, options);
  } catch (error) {
    if (refused !== undefined && isPictureRefusal(error)) return refusedPictureUrl(refused);
    console.warn("[Wexa] read_file_b64 failed for", path, error);
    return null;
  }
}

/** Reads all paths at once; files that fail or are too large are left out. */
export async function preloadMedia(paths: readonly string[], options: MediaReadOptions = {}): Promise<Map<string, string>> {
  const settled = await Promise.all(
    paths.map(async (path): Promise<[string, string] | null> => {
      const url = await readOne(path, options);
      return url === null ? null : [path, url];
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
      // A slide that shows no media is drawn as it is: copying the markup of
      // a thousand slides of text held a long deck's first frame, per view.
      if (sourcesOf(slide).length === 0) return slide;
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
      const out = withRunReplaced(previous.output, runs.before, runs.after, middle);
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
 * The side that thumbnails of `pixels` (their longest side in device
 * pixels) have their pictures drawn at: the next power of two, so that
 * resizing the strip asks for new copies only now and then.
 */
export function previewSide(pixels: number): number {
  if (!(pixels > 0)) return 512;
  return Math.min(4096, Math.max(256, 2 ** Math.ceil(Math.log2(pixels))));
}

/** How a view shows its slides' local media. */
export interface ResolveOptions {
  /**
   * For thumbnails: the longest side, in pixels, that a picture is drawn
   * at. Large still pictures then come as small copies made natively.
   */
  preview?: number;
}

// What one view has read: the files of each slide record it has seen, and
// each file's data URL (null: shown through its local-file URL).
interface ReadState {
  folder: string;
  preview: number | undefined;
  seen: WeakSet<Slide>;
  urls: Map<string, string | null>;
  /** The slides the last pass looked at, when it left no read waiting and no return to catch up with. */
  settled?: { slides: readonly Slide[]; returns: number };
}

/**
 * Whether `slides`, made from `previous` by an edit, show the same media:
 * neither the slides the edit replaced nor the ones it put in show any.
 * Typing into a long deck then costs no pass over its slides here.
 */
function sameMediaAfterEdit(slides: readonly Slide[], previous: readonly Slide[]): boolean {
  const runs = keptSlideRuns(slides, previous);
  if (runs === null) return false;
  for (let i = runs.before; i < slides.length - runs.after; i++) if (sourcesOf(slides[i]).length > 0) return false;
  for (let i = runs.before; i < previous.length - runs.after; i++) if (sourcesOf(previous[i]).length > 0) return false;
  return true;
}

const isSvgPath = (path: string) => /\.svg$/i.test(path);

function inlinedChars(urls: ReadonlyMap<string, string | null>, except: string): number {
  let n = 0;
  for (const [path, url] of urls) if (url !== null && path !== except) n += url.length;
  return n;
}

/**
 * The slides to draw for a deck in `folder` (empty for a deck without a
 * file). A file is read when it first appears and again when a slide that
 * shows it changes (so a key reads only the edited slide's files), and
 * every file is looked at again when the window comes back into focus (a
 * picture edited in another program). Until read, slides show local-file
 * URLs or the previous data.
 */
export function useResolvedSlides(slides: readonly Slide[], folder: string, options: ResolveOptions = {}): Slide[] {
  const preview = options.preview;
  const t = useTranslator();
  const refused = t("preview.pictureRefused");
  const [dataUrls, setDataUrls] = useState<ReadonlyMap<string, string>>(NO_DATA_URLS);
  const shownUrls = useRef(dataUrls);
  shownUrls.current = dataUrls;
  const read = useRef<ReadState>(null);
  const [returns, setReturns] = useState(0);

  useEffect(() => {
    const back = () => {
      if (read.current) read.current.seen = new WeakSet();
      setReturns((n) => n + 1);
    };
    window.addEventListener("focus", back);
    return () => window.removeEventListener("focus", back);
  }, []);

  useEffect(() => {
    if (!read.current || read.current.folder !== folder || read.current.preview !== preview) {
      read.current = { folder, preview, seen: new WeakSet(), urls: new Map() };
    }
    const state = read.current;
    const settled = state.settled;
    state.settled = undefined;
    if (settled && settled.returns === returns && sameMediaAfterEdit(slides, settled.slides)) {
      state.settled = { slides, returns };
      return;
    }
    const paths = collectMediaPaths(slides, folder);
    const inDeck = new Set(paths);
    for (const path of [...state.urls.keys()]) if (!inDeck.has(path)) state.urls.delete(path);
    const publish = () => {
      const map = new Map<string, string>();
      for (const path of paths) {
        const url = state.urls.get(path);
        if (url) map.set(path, url);
      }
      // An unchanged map keeps its identity, so the resolved slides (and
      // everything drawn from them) are reused after an edit. Set again to
      // the same value, it still drew the whole view a second time.
      if (!sameMap(shownUrls.current, map)) setDataUrls((previous) => (sameMap(previous, map) ? previous : map));
    };
    const changed = slides.filter((slide) => !state.seen.has(slide));
    for (const slide of changed) state.seen.add(slide);
    const toRead = new Set(collectMediaPaths(changed, folder));
    for (const path of paths) if (!state.urls.has(path)) toRead.add(path);
    if (toRead.size === 0) {
      publish();
      state.settled = { slides, returns };
      return;
    }
    let current = true;
    const done = () => {
      if (!current) return;
      publish();
      state.settled = { slides, returns };
    };
    if (preview !== undefined) {
      // Thumbnails' copies are small: all read at once.
      void Promise.all(
        [...toRead].map(async (path) => {
          const url = await readOne(path, { preview, maxBytes: previewInlineLimit }, refused);
          if (current) state.urls.set(path, url);
        }),
      ).then(done);
    } else {
      // Full-size files one after another, in deck order, each inlined while
      // the view's budget has room for it.
      void (async () => {
        for (const path of paths) {
          if (!toRead.has(path)) continue;
          const room = inlineMediaBudget - inlinedChars(state.urls, path);
          // A vector picture is asked about even without room: the answer
          // may be that it must not be drawn at all.
          const url =
            room > 0 || isSvgPath(path) ? await readOne(path, { maxBytes: Math.max(0, Math.floor((room * 3) / 4)) }, refused) : null;
          if (!current) return;
          state.urls.set(path, url);
        }
        done();
      })();
    }
    return () => {
      current = false;
    };
  }, [slides, folder, preview, returns, refused]);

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
