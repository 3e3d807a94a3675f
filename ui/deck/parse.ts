import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { extractBackground, extractDirectives, splitSpeakerNotes } from "./directives";
import { mdastToElements } from "./elements";
import { createFrontMatterReader, normalizeLineEndings, splitFrontMatter } from "./frontmatter";
import {
  guardSlideText,
  minTimedSlideLength,
  readBound,
  shownPlainText,
  slideParseBudgetMs,
  SlowTexts,
  type PlainTextReason,
} from "./guard";
import { escapeHtml, neutralizeScriptUrl } from "./html";
import { chooseLayout } from "./layout";
import type { Deck, FrontMatter, Slide, SlideElement } from "./types";
import { createTextMemo } from "./textMemo";

// Only the parse step runs; the plugins contribute their syntax extensions.
const markdown = unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();

/** Everything about a slide but its place in the deck. */
export type SlideBody = Omit<Slide, "index">;

/**
 * Builds the bodies of `texts` somewhere other than the page's thread (a
 * worker), answering them in order, a batch at a time.
 */
export type SlideBuilder = (texts: readonly string[]) => AsyncIterable<readonly SlideBody[]>;

// Texts found too slow to parse, for every parser of the page: a text that
// was slow once is not tried again, whoever parses it.
const slowTexts = new SlowTexts();

/**
 * Cuts the body at every line that is exactly `---`; blank pieces go. The
 * cut looks only at the places that hold `---`, so a large deck is not
 * broken into lines and joined again on every key.
 */
export function splitSlideTexts(body: string): string[] {
  const texts: string[] = [];
  const push = (from: number, to: number) => {
    const t = body.slice(from, to).trim();
    if (t !== "") texts.push(t);
  };
  let segment = 0;
  let at = body.indexOf("---");
  while (at >= 0) {
    const end = at + 3;
    if ((at === 0 || body.charCodeAt(at - 1) === 10) && (end === body.length || body.charCodeAt(end) === 10)) {
      push(segment, at);
      segment = end + 1;
      at = body.indexOf("---", segment);
    } else {
      at = body.indexOf("---", at + 1);
    }
  }
  if (segment <= body.length) push(segment, body.length);
  return texts;
}

// Whether a line exactly `---` starts at `at`.
function isSeparatorAt(body: string, at: number): boolean {
  const end = at + 3;
  return (at === 0 || body.charCodeAt(at - 1) === 10) && (end === body.length || body.charCodeAt(end) === 10);
}

function separatorsIn(body: string, from: number, before: number, out: number[]): void {
  for (let at = body.indexOf("---", from); at >= 0 && at < before; ) {
    if (isSeparatorAt(body, at)) {
      out.push(at);
      at = body.indexOf("---", at + 4);
    } else {
      at = body.indexOf("---", at + 1);
    }
  }
}

// Texts are compared a block at a time (the engine compares two strings
// natively), then a character at a time inside the block that differs: a
// key in a deck of megabytes costs a scan at memory speed.
const compareBlock = 4096;

function commonPrefix(a: string, b: string, limit: number): number {
  let p = 0;
  while (p + compareBlock <= limit && a.slice(p, p + compareBlock) === b.slice(p, p + compareBlock)) p += compareBlock;
  while (p < limit && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  return p;
}

function commonSuffix(a: string, b: string, limit: number): number {
  let s = 0;
  while (s + compareBlock <= limit && a.slice(a.length - s - compareBlock, a.length - s) === b.slice(b.length - s - compareBlock, b.length - s)) {
    s += compareBlock;
  }
  while (s < limit && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return s;
}

/**
 * `splitSlideTexts` for a body that changes a little at a time: the pieces
 * on either side of what changed keep their strings from the last call, so
 * a key costs one comparison of the texts and the work of the slides it
 * touched, not a new string for every slide of the deck.
 */
export function createSlideSplitter(): (body: string) => string[] {
  let last: { body: string; seps: number[]; pieces: string[] } | null = null;
  return (body) => {
    const seps: number[] = [];
    const pieces: string[] = [];
    const piece = (from: number, to: number) => body.slice(from, to).trim();
    if (!last) {
      separatorsIn(body, 0, body.length, seps);
      for (let k = 0; k <= seps.length; k++) pieces.push(piece(k === 0 ? 0 : seps[k - 1] + 4, k < seps.length ? seps[k] : body.length));
    } else {
      const old = last;
      const oldLen = old.body.length;
      const limit = Math.min(oldLen, body.length);
      const p = commonPrefix(old.body, body, limit);
      const s = commonSuffix(old.body, body, limit - p);
      const delta = body.length - oldLen;
      // A separator stays one when its line and the breaks around it lie
      // wholly in the unchanged start or the unchanged end.
      let kp = 0;
      while (kp < old.seps.length && old.seps[kp] + 4 <= p) kp++;
      let ks = 0;
      while (ks < old.seps.length - kp && old.seps[old.seps.length - 1 - ks] - 1 >= oldLen - s) ks++;
      for (let k = 0; k < kp; k++) seps.push(old.seps[k]);
      const firstKeptAfter = ks > 0 ? old.seps[old.seps.length - ks] + delta : body.length + 1;
      separatorsIn(body, kp > 0 ? seps[kp - 1] + 4 : 0, firstKeptAfter, seps);
      const fresh = seps.length - kp;
      for (let k = old.seps.length - ks; k < old.seps.length; k++) seps.push(old.seps[k] + delta);
      const shift = seps.length - old.seps.length;
      for (let k = 0; k <= seps.length; k++) {
        // Pieces between two kept separators of one side are the old ones.
        if (k < kp) pieces.push(old.pieces[k]);
        else if (k > kp + fresh) pieces.push(old.pieces[k - shift]);
        else pieces.push(piece(k === 0 ? 0 : seps[k - 1] + 4, k < seps.length ? seps[k] : body.length));
      }
    }
    last = { body, seps, pieces };
    return pieces.filter((t) => t !== "");
  };
}

function textParagraph(text: string): SlideElement {
  return { type: "paragraph", text, html: escapeHtml(text).replace(/\n/g, "<br>") };
}

/** `read.length` is set to the length of the text given to the Markdown stage. */
function buildSlideBody(raw: string, read: { length: number }): SlideBody {
  const bg = extractBackground(raw);
  const directives = extractDirectives(bg.text);
  const { content, notes } = splitSpeakerNotes(directives.text);

  let converted: { title: string; titleLevel: number; elements: SlideElement[] };
  try {
    // Content far past what any view of the slide can show is not read; a
    // heading after the part read still gives the slide its title.
    const bound = readBound(content);
    const markdownText = bound ? content.slice(0, bound.end) : content;
    read.length = markdownText.length;
    converted = mdastToElements(markdown.parse(markdownText) as Root, directives.placeholders);
    if (bound?.heading && converted.title === "") {
      const named = mdastToElements(markdown.parse(bound.heading) as Root, []);
      converted = { ...converted, title: named.title, titleLevel: named.titleLevel };
    }
  } catch {
    // Input the Markdown stage cannot take (nesting deep enough to exhaust
    // the stack) is still shown, as plain text.
    converted = { title: "", titleLevel: 0, elements: content ? [textParagraph(content)] : [] };
  }
  const { title, titleLevel } = converted;
  let elements = converted.elements;
  let layout: Slide["layout"] =
    (directives.layoutOverride as Slide["layout"] | undefined) ??
    chooseLayout(elements, titleLevel, title !== "");

  let backgroundImage: Slide["backgroundImage"];
  const background = bg.background && { ...bg.background, src: neutralizeScriptUrl(bg.background.src) };
  if (background) {
    const image: SlideElement = { type: "image", src: background.src, alt: "" };
    if (background.side) {
      layout = "split";
      elements = background.side === "left" ? [image, ...elements] : [...elements, image];
    } else if (title === "" && elements.length === 0) {
      layout = "full-bleed";
      elements = [image];
    } else {
      backgroundImage = { src: background.src, size: background.size };
    }
  }

  const body: SlideBody = {
    raw,
    title,
    titleLevel,
    elements,
    speakerNotes: notes,
    references: directives.references,
    layout,
    hidden: directives.hidden,
  };
  if (directives.layoutOverride !== undefined) body.layoutOverride = directives.layoutOverride;
  if (backgroundImage) body.backgroundImage = backgroundImage;
  return body;
}

function fallbackBody(raw: string, plainText?: PlainTextReason): SlideBody {
  const body: SlideBody = {
    raw,
    title: "",
    titleLevel: 0,
    elements: [textParagraph(shownPlainText(raw))],
    speakerNotes: "",
    references: [],
    layout: "title-content",
    hidden: false,
  };
  if (plainText) body.plainText = plainText;
  return body;
}

// Text past the reader's limits never reaches the Markdown stage; a slide
// that still takes longer than its budget is drawn as plain text as well,
// since drawing a tree that slow to build would cost as much again.
function safeBody(raw: string): SlideBody {
  const guarded = guardSlideText(raw) ?? (slowTexts.likelySlow(raw) ? "time" : null);
  if (guarded) return fallbackBody(raw, guarded);
  const started = performance.now();
  // Until the Markdown stage is reached, the whole text counts.
  const read = { length: raw.length };
  let body: SlideBody;
  try {
    body = buildSlideBody(raw, read);
  } catch {
    body = fallbackBody(raw);
  }
  // What is judged is the text the Markdown stage read: a slide read in part
  // is short there, however long its text.
  if (read.length < minTimedSlideLength || performance.now() - started <= slideParseBudgetMs) return body;
  slowTexts.remember(raw);
  return fallbackBody(raw, "time");
}

/** Everything about one slide's text but its place, as every parser builds it. */
export function slideBody(raw: string): SlideBody {
  return safeBody(raw);
}

export function parseSlide(raw: string, index: number): Slide {
  return { index, ...safeBody(raw) };
}

/** A deck parser that reuses what it built for the texts it parsed before. */
export interface DeckParser {
  parse(text: string): Deck;
  /**
   * The same deck as `parse`, built in slices of about `sliceMs` that give
   * the page's thread back in between. `onSlice` sees the deck of the slides
   * built so far, first ones first. Answers null when `signal` stops it
   * first; what it built by then is kept for the next parse.
   */
  parseInSlices(
    text: string,
    options?: {
      sliceMs?: number;
      /** The first slice's length, when it should differ from the others. */
      firstSliceMs?: number;
      /**
       * Slides the first slice builds at least (a screen to show), unless a
       * whole slice's time is spent first.
       */
      firstSlides?: number;
      signal?: { aborted: boolean };
      onSlice?: (done: Deck) => void;
      /** How the thread is given back between slices; a posted message by default. */
      pause?: () => Promise<void>;
    },
  ): Promise<Deck | null>;
  /**
   * The same deck as `parse`, its unbuilt slides built by `build`, so the
   * page's thread only takes in what was built. `onSlice` sees the deck of
   * the slides in so far, first ones first, after each batch. Answers null
   * when `signal` stops it first (what came in by then is kept); a builder
   * that fails leaves the rest to `parseInSlices`.
   */
  parseElsewhere(
    text: string,
    build: SlideBuilder,
    options?: { signal?: { aborted: boolean }; onSlice?: (done: Deck) => void; sliceMs?: number },
  ): Promise<Deck | null>;
  /** How many of the slides of `text` are not built yet. */
  unbuiltSlides(text: string): number;
  /** How many characters the slides of `text` not built yet hold together. */
  unbuiltLength(text: string): number;
}

function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  // A message comes back without the timer's clamping, once other work has had its turn.
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  });
}

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

/**
 * A parser of its own for each caller, so decks parsed side by side (the
 * application view's and an export's) do not evict each other's slides.
 */
export function createDeckParser(): DeckParser {
  // Previous call's slides, for handing back the very same records.
  let lastSlideTexts: string[] = [];
  let lastSlides: Slide[] = [];
  // Everything about a slide but its index depends on its text alone, so a
  // slide that only moved is rebuilt from here without parsing it again.
  // Every slide of the last deck has its text here (built once, it was put
  // there), so a slide that moves is found; slides of megabytes are found
  // by their place only.
  const bodyCache = createTextMemo<SlideBody>();
  const readBlock = createFrontMatterReader();
  const split = createSlideSplitter();

  // Asking how much is unbuilt and then parsing cuts the same text once.
  let lastCut: { text: string; frontmatter: FrontMatter; texts: string[] } | null = null;
  const cut = (text: string): { frontmatter: FrontMatter; texts: string[] } => {
    if (lastCut?.text === text) return { frontmatter: { ...lastCut.frontmatter }, texts: lastCut.texts };
    const source = typeof text === "string" ? normalizeLineEndings(text) : "";
    let frontmatter: FrontMatter = {};
    let body = source;
    try {
      ({ frontmatter, body } = splitFrontMatter(source, readBlock));
    } catch {
      // splitFrontMatter already treats bad YAML as no front matter; this
      // only guards the parse loop below from anything unforeseen.
    }
    const texts = split(body);
    lastCut = { text, frontmatter, texts };
    return { frontmatter: { ...frontmatter }, texts };
  };

  const slideAt = (texts: string[], i: number): Slide => {
    const raw = texts[i];
    if (lastSlideTexts[i] === raw && lastSlides[i]) return lastSlides[i];
    let cached = bodyCache.get(raw);
    if (!cached) {
      cached = safeBody(raw);
      bodyCache.set(raw, cached);
    }
    return { ...cached, index: i };
  };

  // Each slide's text when it still has to be built, null when it is built.
  const unbuilt = (text: string): (string | null)[] => {
    const { texts } = cut(text);
    return texts.map((t, i) => (lastSlideTexts[i] !== t && bodyCache.get(t) === undefined ? t : null));
  };

  const keep = (texts: string[], slides: Slide[]) => {
    lastSlideTexts = texts;
    lastSlides = slides;
    bodyCache.settle(texts.length, () => texts.map((t, i) => [t, slides[i]] as const));
  };

  return {
    parse(text) {
      const { frontmatter, texts } = cut(text);
      const slides = texts.map((_, i) => slideAt(texts, i));
      keep(texts, slides);
      return { slides, frontmatter };
    },

    async parseInSlices(
      text,
      { sliceMs = 30, firstSliceMs = sliceMs, firstSlides = 0, signal, onSlice, pause = yieldToPage } = {},
    ) {
      const { frontmatter, texts } = cut(text);
      const slides: Slide[] = [];
      let sliceStart = now();
      let length = firstSliceMs;
      let fewest = firstSlides;
      for (let i = 0; i < texts.length; i++) {
        slides.push(slideAt(texts, i));
        if (i === texts.length - 1) continue;
        const spent = now() - sliceStart;
        if (spent < length || (slides.length < fewest && spent < sliceMs)) continue;
        length = sliceMs;
        fewest = 0;
        onSlice?.({ slides: slides.slice(), frontmatter: { ...frontmatter } });
        await pause();
        if (signal?.aborted) {
          return null;
        }
        sliceStart = now();
      }
      keep(texts, slides);
      return { slides, frontmatter };
    },

    async parseElsewhere(text, build, { signal, onSlice, sliceMs } = {}) {
      const { frontmatter, texts } = cut(text);
      const need = unbuilt(text);
      const todo = need.filter((t): t is string => t !== null);
      const slides: Slide[] = [];
      // Bodies come in the order of `todo`; each takes the next unbuilt place.
      const arrived: SlideBody[] = [];
      let taken = 0;
      const advance = () => {
        while (slides.length < texts.length) {
          const i = slides.length;
          if (need[i] === null) slides.push(slideAt(texts, i));
          else if (taken < arrived.length) slides.push({ ...arrived[taken++], index: i });
          else break;
        }
      };
      try {
        if (todo.length > 0) {
          for await (const batch of build(todo)) {
            for (const body of batch) {
              arrived.push(body);
              // Kept at once, so a parse started again after a key finds them.
              bodyCache.set(body.raw, body);
            }
            if (signal?.aborted) return null;
            advance();
            if (slides.length < texts.length) onSlice?.({ slides: slides.slice(), frontmatter: { ...frontmatter } });
          }
        }
      } catch (e) {
        if (signal?.aborted) return null;
        console.error("[wexa] building slides elsewhere failed:", e);
      }
      if (signal?.aborted) return null;
      advance();
      // The builder answered short: what is left is built here.
      if (slides.length < texts.length) return this.parseInSlices(text, { signal, onSlice, sliceMs });
      keep(texts, slides);
      return { slides, frontmatter };
    },

    unbuiltSlides(text) {
      return unbuilt(text).filter((t) => t).length;
    },

    unbuiltLength(text) {
      return unbuilt(text).reduce((sum, t) => sum + (t ? t.length : 0), 0);
    },
  };
}

const sharedParser = createDeckParser();

/** Parses with one parser the whole page shares; a caller that parses often holds its own. */
export function parseDeck(text: string): Deck {
  return sharedParser.parse(text);
}
