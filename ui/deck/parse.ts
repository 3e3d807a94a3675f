import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { yieldToPage } from "../boot/nextFrame";
import { extractBackground, extractDirectives, splitSpeakerNotes } from "./directives";
import { mdastToElements } from "./elements";
import {
  blockReadsAnswered,
  createFrontMatterReader,
  frontMatterBlockOf,
  normalizeLineEndings,
  splitFrontMatter,
  standInsHandedOut,
} from "./frontmatter";
import {
  guardSlideText,
  minTimedSlideLength,
  readBound,
  readingCost,
  shownPlainText,
  slideParseBudgetMs,
  SlowTexts,
  type PlainTextReason,
} from "./guard";
import { escapeHtml, neutralizeScriptUrl, untypesetMaths } from "./html";
import { chooseLayout } from "./layout";
import type { Deck, FrontMatter, Slide, SlideElement } from "./types";
import { recordSlideRuns, replaceRun, withRunReplaced } from "./slideRuns";
import { createTextMemo } from "./textMemo";
import { PatchedText } from "./patchedText";
import { typesetter } from "./typesetter";

const BOM = "\uFEFF";

// Only the parse step runs; the plugins contribute their syntax extensions.
// A URL import reads links with it too, so they are the slide's own.
export const deckMarkdown = unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();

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

/**
 * The start of a deck's text that holds its first `slides` slides whole,
 * read from `start`, the first part of a text still being read: it ends just
 * before the separator line that closes the last of them, so each of its
 * slides is the one the whole text has. Line ends come as the deck reads
 * them. Null when `start` does not hold the front matter block and one
 * slide whole.
 */
export function deckStartOf(start: string, slides: number): string | null {
  const text = normalizeLineEndings(start);
  const block = frontMatterBlockOf(text);
  // A block that does not close here may close further on: nothing is known yet.
  if (block.yaml === null && block.decidedBy === Infinity) return null;
  let at = block.yaml !== null ? block.decidedBy : text.startsWith(BOM) ? 1 : 0;
  let found = 0;
  let segment = at;
  let end = -1;
  for (let cut = text.indexOf("---", at); cut >= 0 && found < slides; ) {
    // Only a separator with its line break read is known to be one.
    if (isSeparatorAt(text, cut) && cut + 3 < text.length) {
      if (text.slice(segment, cut).trim() !== "") {
        found++;
        end = cut;
      }
      segment = cut + 4;
      cut = text.indexOf("---", segment);
    } else {
      cut = text.indexOf("---", cut + 1);
    }
  }
  return end < 0 ? null : text.slice(0, end);
}

// Whether a line exactly `---` starts at `at`.
function isSeparatorAt(body: string, at: number): boolean {
  const end = at + 3;
  return (at === 0 || body.charCodeAt(at - 1) === 10) && (end === body.length || body.charCodeAt(end) === 10);
}

/**
 * `separatorsIn` over pieces of a body: only the characters from `from` to
 * a little past `before` are read.
 */
function separatorsInPieces(body: PatchedText, from: number, before: number, out: number[]): void {
  // The character before `from` and the line break after a separator that
  // starts just before `before` are read too.
  const start = Math.max(0, from - 1);
  const part = body.slice(start, before + 3);
  const found: number[] = [];
  separatorsIn(part, from - start, before - start, found);
  for (const at of found) out.push(start + at);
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
export { commonPrefix, commonSuffix };

/**
 * What an edit left as it was: the text equals `previous` but for what lies
 * between its first `prefix` and its last `suffix` characters. Either may be
 * smaller than the text's true common part, never larger.
 */
export interface TextEdit {
  previous: string;
  prefix: number;
  suffix: number;
  /**
   * What the text holds between the two, when the caller has it: then the
   * text itself is not read, so a text made of joined pieces is not copied.
   */
  inserted?: string;
}

/** A cut of a body into slide texts, and how much of the last cut it kept. */
interface SlideCut {
  texts: string[];
  /** The first texts, the same strings as the last cut's first ones. */
  keptBefore: number;
  /** The last texts, the same strings as the last cut's last ones. */
  keptAfter: number;
}

// The first index of `sorted` whose value is at least `value`.
function lowerBound(sorted: readonly number[], value: number, from = 0): number {
  let lo = from;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The cut of `splitSlideTexts` for a body that changes a little at a time.
 * Only the pieces around what changed are cut again; the others keep their
 * strings from the last call, and the lists are made by copying the runs on
 * either side. Given where the edit lies, a key costs the slides it touched
 * and no pass over the text at all; otherwise the texts are compared first.
 */
function createSlideCutter(): (body: string | PatchedText, edit?: { prefix: number; suffix: number }) => SlideCut {
  // `seps`: where the separators start; `empties`: the segments (between
  // two separators) that hold only white space, which are no slide.
  let last: { body: PatchedText; seps: number[]; texts: string[]; empties: number[] } | null = null;
  const piece = (body: PatchedText, seps: readonly number[], k: number) =>
    body.slice(k === 0 ? 0 : seps[k - 1] + 4, k < seps.length ? seps[k] : body.length).trim();
  return (given, edit) => {
    const body = typeof given === "string" ? PatchedText.of(given) : given;
    if (!last) {
      const text = typeof given === "string" ? given : given.toString();
      const seps: number[] = [];
      separatorsIn(text, 0, text.length, seps);
      const texts: string[] = [];
      const empties: number[] = [];
      for (let k = 0; k <= seps.length; k++) {
        const t = piece(body, seps, k);
        if (t === "") empties.push(k);
        else texts.push(t);
      }
      last = { body, seps, texts, empties };
      return { texts, keptBefore: 0, keptAfter: 0 };
    }
    const old = last;
    const oldLen = old.body.length;
    const limit = Math.min(oldLen, body.length);
    let p: number;
    let s: number;
    if (edit) {
      p = Math.max(0, Math.min(edit.prefix, limit));
      s = Math.max(0, Math.min(edit.suffix, limit - p));
    } else {
      const before = old.body.toString();
      const now = body.toString();
      p = commonPrefix(before, now, limit);
      s = commonSuffix(before, now, limit - p);
    }
    const delta = body.length - oldLen;
    // A separator stays one when its line and the breaks around it lie
    // wholly in the unchanged start or the unchanged end.
    const kp = lowerBound(old.seps, p - 3);
    const j = Math.max(kp, lowerBound(old.seps, oldLen - s + 1, kp));
    const fresh: number[] = [];
    separatorsInPieces(body, kp > 0 ? old.seps[kp - 1] + 4 : 0, j < old.seps.length ? old.seps[j] + delta : body.length + 1, fresh);
    // The separators and the empty segments are the cutter's own: they are
    // patched in place (a new list of each cost more than the key's slide).
    const seps = old.seps;
    const sepsAfter = seps.length - j;
    if (delta !== 0) for (let k = j; k < seps.length; k++) seps[k] += delta;
    replaceRun(seps, kp, sepsAfter, fresh);
    // Segments kp..j of the last cut are replaced by kp..kp+fresh.length.
    const shift = fresh.length - (j - kp);
    const empties = old.empties;
    const e0 = lowerBound(empties, kp);
    const e1 = lowerBound(empties, j + 1, e0);
    const keptBefore = kp - e0;
    const keptAfter = sepsAfter - (empties.length - e1);
    const middle: string[] = [];
    const freshEmpties: number[] = [];
    for (let k = kp; k <= kp + fresh.length; k++) {
      const t = piece(body, seps, k);
      if (t === "") freshEmpties.push(k);
      else middle.push(t);
    }
    if (shift !== 0) for (let e = e1; e < empties.length; e++) empties[e] += shift;
    replaceRun(empties, e0, empties.length - e1, freshEmpties);
    const texts = withRunReplaced(old.texts, keptBefore, keptAfter, middle);
    last = { body, seps, texts, empties };
    return { texts, keptBefore, keptAfter };
  };
}

/**
 * `splitSlideTexts` for a body that changes a little at a time: the pieces
 * on either side of what changed keep their strings from the last call, so
 * a key costs one comparison of the texts and the work of the slides it
 * touched, not a new string for every slide of the deck.
 */
export function createSlideSplitter(): (body: string) => string[] {
  const cutter = createSlideCutter();
  return (body) => cutter(body).texts;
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
    converted = mdastToElements(deckMarkdown.parse(markdownText) as Root, directives.placeholders);
    if (bound?.heading && converted.title === "") {
      const named = mdastToElements(deckMarkdown.parse(bound.heading) as Root, []);
      converted = { ...converted, title: named.title, titleLevel: named.titleLevel };
    }
  } catch {
    // Input the Markdown stage cannot take (nesting deep enough to exhaust
    // the stack) is still shown, as plain text.
    converted = { title: "", titleLevel: 0, elements: content ? [textParagraph(shownPlainText(content))] : [] };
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

/** A slide's body drawn as plain text, for `reason`: what a reader that gave up on it shows. */
export function plainTextBody(raw: string, reason: PlainTextReason): SlideBody {
  return fallbackBody(raw, reason);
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
  /**
   * `edit`, when given, says where `text` differs from the text of the last
   * call: then only the slides around it are cut and looked at again.
   */
  parse(text: string, edit?: TextEdit): Deck;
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
    options?: { signal?: { aborted: boolean }; onSlice?: (done: Deck) => void; sliceMs?: number; edit?: TextEdit },
  ): Promise<Deck | null>;
  /** How many of the slides of `text` are not built yet. */
  unbuiltSlides(text: string, edit?: TextEdit): number;
  /** How many characters the slides of `text` not built yet hold together. */
  unbuiltLength(text: string, edit?: TextEdit): number;
  /**
   * What reading the slides of `text` not built yet would cost, in
   * characters of plain Markdown (`readingCost`): judged from their texts
   * before any of them is read.
   */
  unbuiltCost(text: string, edit?: TextEdit): number;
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
  let bodyCache = createTextMemo<SlideBody>();
  // Slides read while the maths typesetter was still loading hold their
  // inline maths as code: once it is there, every slide is read afresh.
  let builtUntypeset = false;
  const readAgainOnceTypeset = () => {
    if (!builtUntypeset || !typesetter()) return;
    builtUntypeset = false;
    lastSlideTexts = [];
    lastSlides = [];
    bodyCache = createTextMemo<SlideBody>();
  };
  const readBlock = createFrontMatterReader();
  const cutBody = createSlideCutter();

  // Asking how much is unbuilt and then parsing cuts the same text once.
  // `bodyStart` is where the body begins in `text`, known while the text
  // holds no CR (it is then its own normalized form); `after` is the texts
  // list the cut was made from, the one `keptBefore` and `keptAfter` refer to.
  let lastCut: {
    text: string;
    frontmatter: FrontMatter;
    bodyStart: number | null;
    /** The body, while `bodyStart` is known, as pieces the next edit is made from. */
    body: PatchedText | null;
    bom: boolean;
    cut: SlideCut;
    after: string[] | null;
    /** When the front matter is a stand-in for a block read elsewhere: the answers counted then. */
    provisional: number | null;
  } | null = null;

  // The body of `text` when `edit` leaves the front matter block and the
  // start of the body as they were, with the edit in the body's terms. Made
  // from the last body and what the edit put in, so the text itself is not
  // read: a text joined from pieces is not copied whole for a key.
  const editedBody = (text: string, edit: TextEdit | undefined) => {
    const prev = lastCut;
    if (!edit || !prev || prev.text !== edit.previous || prev.bodyStart === null || prev.body === null) return null;
    const bodyStart = prev.bodyStart;
    const { prefix, suffix } = edit;
    if (prefix < bodyStart || prefix === 0 || prefix + suffix > Math.min(text.length, prev.text.length)) return null;
    const inserted = edit.inserted ?? text.slice(prefix, text.length - suffix);
    if (inserted.length !== text.length - prefix - suffix || inserted.includes("\r")) return null;
    const body = prev.body.edited(prefix - bodyStart, suffix, inserted);
    // Without a block, a text that opens as one could gain its closing line anywhere.
    if (bodyStart === (prev.bom ? 1 : 0) && body.slice(0, 3) === "---") return null;
    return { body, bodyStart, bom: prev.bom, frontmatter: prev.frontmatter, provisional: prev.provisional, hint: { prefix: prefix - bodyStart, suffix } };
  };

  const cut = (text: string, edit?: TextEdit): { frontmatter: FrontMatter; texts: string[] } => {
    readAgainOnceTypeset();
    // A cut made while its block was read elsewhere is made again once an answer came.
    const stale = lastCut !== null && lastCut.provisional !== null && lastCut.provisional !== blockReadsAnswered();
    if (lastCut?.text !== text || stale) {
      const after = lastCut?.cut.texts ?? null;
      const known = stale ? null : editedBody(text, edit);
      if (known) {
        const { body, bodyStart, bom, frontmatter, provisional, hint } = known;
        lastCut = { text, frontmatter, bodyStart, body, bom, cut: cutBody(body, hint), after, provisional };
      } else {
        const source = typeof text === "string" ? normalizeLineEndings(text) : "";
        let frontmatter: FrontMatter = {};
        let body = source;
        const standIns = standInsHandedOut();
        try {
          ({ frontmatter, body } = splitFrontMatter(source, readBlock));
        } catch {
          // splitFrontMatter already treats bad YAML as no front matter; this
          // only guards the parse loop below from anything unforeseen.
        }
        const bodyStart = source === text ? text.length - body.length : null;
        lastCut = {
          text,
          frontmatter,
          bodyStart,
          body: bodyStart === null ? null : PatchedText.of(body),
          bom: source.startsWith(BOM),
          cut: cutBody(body),
          after,
          provisional: standInsHandedOut() !== standIns ? blockReadsAnswered() : null,
        };
      }
    }
    return { frontmatter: { ...lastCut.frontmatter }, texts: lastCut.cut.texts };
  };

  // The slides the last cut kept from the last deck built, when that deck is
  // the one the cut was made from: [first kept, count of the last kept].
  const keptOfLast = (): { before: number; after: number } | null => {
    const c = lastCut;
    if (!c || c.after === null || c.after !== lastSlideTexts) return null;
    return { before: c.cut.keptBefore, after: c.cut.keptAfter };
  };

  const slideAt = (texts: string[], i: number): Slide => {
    const raw = texts[i];
    if (lastSlideTexts[i] === raw && lastSlides[i]) return lastSlides[i];
    let cached = bodyCache.get(raw);
    if (!cached) {
      const untypeset = untypesetMaths();
      cached = safeBody(raw);
      if (untypesetMaths() !== untypeset) builtUntypeset = true;
      bodyCache.set(raw, cached);
    }
    return { ...cached, index: i };
  };

  // Each slide's text when it still has to be built, null when it is built:
  // one entry for every slide of the text.
  const unbuilt = (text: string, edit?: TextEdit): (string | null)[] => {
    const { texts } = cut(text, edit);
    return texts.map((t, i) => (lastSlideTexts[i] !== t && bodyCache.get(t) === undefined ? t : null));
  };

  // The texts still to build among the slides the last cut did not keep
  // from the last deck: the others are built, so a key looks at its own.
  const unbuiltChanged = (text: string, edit?: TextEdit): string[] => {
    const { texts } = cut(text, edit);
    const kept = keptOfLast();
    const from = kept ? kept.before : 0;
    const to = kept ? texts.length - kept.after : texts.length;
    const out: string[] = [];
    for (let i = from; i < to; i++) {
      const t = texts[i];
      if (lastSlideTexts[i] !== t && bodyCache.get(t) === undefined) out.push(t);
    }
    return out;
  };

  const keep = (texts: string[], slides: Slide[]) => {
    lastSlideTexts = texts;
    lastSlides = slides;
    bodyCache.settle(texts.length, () => texts.map((t, i) => [t, slides[i]] as const));
  };

  // The slides of the cut just made: the runs it kept are the last deck's
  // records, copied as runs, renumbered only when the count changed.
  const slidesOf = (texts: string[]): Slide[] => {
    const kept = keptOfLast();
    if (!kept) return texts.map((_, i) => slideAt(texts, i));
    const end = texts.length - kept.after;
    const middle: Slide[] = [];
    for (let i = kept.before; i < end; i++) middle.push(slideAt(texts, i));
    const out = withRunReplaced(lastSlides, kept.before, kept.after, middle);
    const renumbered = kept.after > 0 && out[end].index !== end;
    if (renumbered) {
      for (let k = end; k < out.length; k++) out[k] = { ...out[k], index: k };
    }
    // Renumbered records are new ones: only the first run is the last deck's then.
    recordSlideRuns(out, lastSlides, kept.before, renumbered ? 0 : kept.after);
    return out;
  };

  return {
    parse(text, edit) {
      const { frontmatter, texts } = cut(text, edit);
      const slides = slidesOf(texts);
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

    async parseElsewhere(text, build, { signal, onSlice, sliceMs, edit } = {}) {
      const { frontmatter, texts } = cut(text, edit);
      const need = unbuilt(text, edit);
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

    unbuiltSlides(text, edit) {
      return unbuiltChanged(text, edit).length;
    },

    unbuiltLength(text, edit) {
      return unbuiltChanged(text, edit).reduce((sum, t) => sum + t.length, 0);
    },

    unbuiltCost(text, edit) {
      return unbuiltChanged(text, edit).reduce((sum, t) => sum + readingCost(t), 0);
    },
  };
}

const sharedParser = createDeckParser();

/** Parses with one parser the whole page shares; a caller that parses often holds its own. */
export function parseDeck(text: string): Deck {
  return sharedParser.parse(text);
}
