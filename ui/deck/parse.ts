import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { extractBackground, extractDirectives, splitSpeakerNotes } from "./directives";
import { mdastToElements } from "./elements";
import { normalizeLineEndings, splitFrontMatter } from "./frontmatter";
import {
  guardSlideText,
  minTimedSlideLength,
  shownPlainText,
  slideParseBudgetMs,
  SlowTexts,
  type PlainTextReason,
} from "./guard";
import { escapeHtml, neutralizeScriptUrl } from "./html";
import { chooseLayout } from "./layout";
import type { Deck, Slide, SlideElement } from "./types";

// Only the parse step runs; the plugins contribute their syntax extensions.
const markdown = unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();

type SlideBody = Omit<Slide, "index">;

// Previous call's slides, for handing back the very same records.
let lastSlideTexts: string[] = [];
let lastSlides: Slide[] = [];
// Everything about a slide but its index depends on its text alone, so a
// slide that only moved is rebuilt from here without parsing it again.
let bodyCache = new Map<string, SlideBody>();
const slowTexts = new SlowTexts();

/** Cuts the body at every line that is exactly `---`; blank pieces go. */
export function splitSlideTexts(body: string): string[] {
  const texts: string[] = [];
  let piece: string[] = [];
  const flush = () => {
    const t = piece.join("\n").trim();
    if (t !== "") texts.push(t);
    piece = [];
  };
  for (const line of body.split("\n")) {
    if (line === "---") flush();
    else piece.push(line);
  }
  flush();
  return texts;
}

function textParagraph(text: string): SlideElement {
  return { type: "paragraph", text, html: escapeHtml(text).replace(/\n/g, "<br>") };
}

function buildSlideBody(raw: string): SlideBody {
  const bg = extractBackground(raw);
  const directives = extractDirectives(bg.text);
  const { content, notes } = splitSpeakerNotes(directives.text);

  let converted: { title: string; titleLevel: number; elements: SlideElement[] };
  try {
    converted = mdastToElements(markdown.parse(content) as Root, directives.placeholders);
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
  let body: SlideBody;
  try {
    body = buildSlideBody(raw);
  } catch {
    body = fallbackBody(raw);
  }
  if (raw.length < minTimedSlideLength || performance.now() - started <= slideParseBudgetMs) return body;
  slowTexts.remember(raw);
  return fallbackBody(raw, "time");
}

export function parseSlide(raw: string, index: number): Slide {
  return { index, ...safeBody(raw) };
}

export function parseDeck(text: string): Deck {
  const source = typeof text === "string" ? normalizeLineEndings(text) : "";
  let frontmatter: Deck["frontmatter"] = {};
  let body = source;
  try {
    ({ frontmatter, body } = splitFrontMatter(source));
  } catch {
    // splitFrontMatter already treats bad YAML as no front matter; this
    // only guards the parse loop below from anything unforeseen.
  }
  const texts = splitSlideTexts(body);
  const nextCache = new Map<string, SlideBody>();
  const slides = texts.map((raw, i): Slide => {
    if (lastSlideTexts[i] === raw && lastSlides[i]) {
      nextCache.set(raw, lastSlides[i]);
      return lastSlides[i];
    }
    let cached = nextCache.get(raw) ?? bodyCache.get(raw);
    if (!cached) cached = safeBody(raw);
    nextCache.set(raw, cached);
    return { ...cached, index: i };
  });
  lastSlideTexts = texts;
  lastSlides = slides;
  bodyCache = nextCache;
  return { slides, frontmatter };
}
