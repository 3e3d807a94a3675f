// Marp decks: their front matter keys, scoped comment directives and "bg"
// images mapped onto Wexa's deck format, with a list of what had no
// counterpart. Pure functions of the text.
import { CORE_SCHEMA, load } from "js-yaml";
import { frontMatterValueText } from "../deck/valueText";
import { escapeNotes, yamlQuoted } from "./deckText";

export interface MarpConversion {
  markdown: string;
  /** What had to be dropped or simplified, in the order met. */
  dropped: string[];
}

/** Records an item as dropped and answers the marker comment for it. */
export type MarpDrop = (item: string) => string;

const FRONT_MATTER = /^---\r?\n(?:([\s\S]*?)\r?\n)?---(?:\r?\n|$)/;
const MARP_TRUE = /^\s*marp\s*:\s*true\s*$/;

// A marker is one comment on one line, whatever the dropped value held: its
// line breaks and dashes could otherwise end the comment or start a slide.
const marker = (item: string) =>
  `<!-- marp: dropped ${item.replace(/\s+/g, " ").replace(/-(?=-)/g, "- ").slice(0, 200)} -->`;

export function isMarpDeck(text: string): boolean {
  const m = FRONT_MATTER.exec(text);
  // One search answers for nearly every block: cutting one of megabytes into
  // lines to look at each cost tens of milliseconds as a deck opened.
  if (!m?.[1]?.includes("marp")) return false;
  return m[1].split(/\r?\n/).some((line) => MARP_TRUE.test(line));
}

function readMapping(yaml: string): Record<string, unknown> {
  try {
    const doc = load(yaml, { schema: CORE_SCHEMA });
    return doc && typeof doc === "object" && !Array.isArray(doc) ? (doc as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// An empty YAML value (`footer:`) stands for no text, not for the word null;
// a list or mapping is cut short, never joined out in full.
function valueText(v: unknown): string {
  return typeof v === "string" ? v.trim() : frontMatterValueText(v);
}

const RECORDED_WITH_VALUE = new Set(["theme", "header", "backgroundColor", "color", "backgroundImage"]);

export function convertMarpDeck(text: string): MarpConversion {
  const dropped: string[] = [];
  const markers: string[] = [];
  const fm = FRONT_MATTER.exec(text);
  const body = fm ? text.slice(fm[0].length) : text;
  const mapping = fm ? readMapping(fm[1] ?? "") : {};

  const kept: string[] = [];
  let ratio: string | null = null;
  let footer: string | null = null;
  let slideNumber = false;
  const dropWithMarker = (item: string) => {
    dropped.push(item);
    markers.push(marker(item));
  };
  const entries = Object.entries(mapping);
  const writes = (key: string) =>
    (key === "aspect_ratio" && entries.some(([k, v]) => k === "size" && (valueText(v) === "4:3" || valueText(v) === "16:9"))) ||
    (key === "theme_overrides" && entries.some(([k, v]) => k === "footer" || (k === "paginate" && (v === true || valueText(v) === "true"))));
  for (const [key, v] of entries) {
    const s = valueText(v);
    if (key === "marp" || key === "headingDivider") continue;
    // A key the conversion writes itself would be given twice, and a block
    // with a duplicate key does not read at all.
    if (writes(key)) {
      dropWithMarker(key);
      continue;
    }
    if (key === "size") {
      if (s === "4:3" || s === "16:9") ratio = s;
      else dropWithMarker(`size:${s}`);
    } else if (key === "paginate") {
      if (v === true || s === "true") slideNumber = true;
    } else if (key === "footer") {
      footer = s;
    } else if (key === "style") {
      dropWithMarker("style");
    } else if (RECORDED_WITH_VALUE.has(key)) {
      dropWithMarker(`${key}:${s}`);
    } else if (typeof v === "string") {
      if (!/[\r\n]/.test(v)) kept.push(`${yamlKey(key)}: ${yamlQuoted(v)}`);
    } else if (typeof v === "number" || typeof v === "boolean") {
      kept.push(`${yamlKey(key)}: ${String(v)}`);
    }
  }

  const lines = [...kept];
  if (ratio) lines.push(`aspect_ratio: "${ratio}"`);
  if (footer !== null || slideNumber) {
    lines.push("theme_overrides:", "  footer:", "    show: true");
    if (footer !== null) lines.push(`    text: ${yamlQuoted(footer)}`);
    if (slideNumber) lines.push("    show_slide_number: true");
  }
  const frontMatter = lines.length ? `---\n${lines.join("\n")}\n---\n\n` : "";
  const markerBlock = markers.length ? `${markers.join("\n")}\n\n` : "";

  const drop: MarpDrop = (item) => {
    dropped.push(item);
    return marker(item);
  };
  const slides = splitMarpSlides(body, headingDivider(mapping.headingDivider, body)).map((slide) => convertMarpSlide(slide, drop));
  const slidePart = slides.join("\n---\n").replace(/^(?:\r?\n)+/, "");
  return { markdown: frontMatter + markerBlock + slidePart, dropped };
}

const FENCE = /^(?:`{3,}|~{3,})/;
// Marp ends a slide at a ruler of three or more dashes.
const MARP_SEPARATOR = /^-{3,}[ \t]*$/;
const ATX_HEADING = /^(#{1,6})(?:[ \t]|$)/;
const HEADING_DIVIDER = /<!--\s*headingDivider\s*:([^\n]*?)-->/g;

/** A key as YAML reads it back as that key and nothing more. */
function yamlKey(key: string): string {
  return /^[A-Za-z_][A-Za-z0-9_-]*$/.test(key) ? key : yamlQuoted(key);
}

/** Levels the deck's `headingDivider` directive splits at: the front matter's, or the last one in the body. */
export function headingDivider(frontMatterValue: unknown, body: string): Set<number> {
  let value: unknown = frontMatterValue;
  let inFence = false;
  for (const line of body.split(/\r?\n/)) {
    if (FENCE.test(line.trim())) inFence = !inFence;
    if (inFence) continue;
    for (const m of line.matchAll(HEADING_DIVIDER)) {
      try {
        value = load(m[1], { schema: CORE_SCHEMA });
      } catch {
        // An unreadable directive changes nothing.
      }
    }
  }
  const levels = new Set<number>();
  const ok = (n: unknown): n is number => typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= 6;
  if (ok(value)) for (let l = 1; l <= value; l++) levels.add(l);
  else if (Array.isArray(value)) for (const l of value) if (ok(l)) levels.add(l);
  return levels;
}

/** Whether a comment is still open at the end of `line`. */
function commentOpenAfter(line: string, open: boolean): boolean {
  let at = 0;
  for (;;) {
    if (open) {
      const end = line.indexOf("-->", at);
      if (end < 0) return true;
      open = false;
      at = end + 3;
    } else {
      const start = line.indexOf("<!--", at);
      if (start < 0) return false;
      open = true;
      at = start + 4;
    }
  }
}

/**
 * The deck's slides: cut at dash rulers outside fences and, with
 * `headingLevels`, before every heading of those levels that does not
 * already begin its slide.
 */
export function splitMarpSlides(body: string, headingLevels: ReadonlySet<number> = new Set()): string[] {
  const slides: string[] = [];
  let current: string[] = [];
  let inFence = false;
  // A ruler inside a comment that runs over several lines is part of it.
  let inComment = false;
  for (const line of body.split(/\r?\n/)) {
    const wasInComment = inComment;
    if (!inFence) inComment = commentOpenAfter(line, inComment);
    if (wasInComment) {
      current.push(line);
      continue;
    }
    if (FENCE.test(line)) inFence = !inFence;
    else if (!inFence && MARP_SEPARATOR.test(line)) {
      slides.push(current.join("\n"));
      current = [];
      continue;
    } else if (!inFence && headingLevels.size) {
      const h = ATX_HEADING.exec(line);
      if (h && headingLevels.has(h[1].length) && current.some((l) => l.trim() && !/^<!--[\s\S]*-->$/.test(l.trim()))) {
        slides.push(current.join("\n"));
        current = [];
      }
    }
    current.push(line);
  }
  slides.push(current.join("\n"));
  return slides;
}

const BG_LINE = /^!\[bg([^\]]*)\]\(([^\s)]*)(?:\s+(?:"[^"]*"|'[^']*'))?\)\s*$/;
const BG_SIZING = /fit|cover|\d%|:\s*\d/;
const SIZE_KEYWORD = /(^|\s)[wh]:\d+%?(?=\s|$)/g;
const COMMENT = /<!--([\s\S]*?)-->/g;
const CLASS_DIRECTIVE = /^_class:\s*([\s\S]*)$/;
const GLOBAL_DIRECTIVE = /^(?:_|(?:paginate|theme|header|backgroundColor|color|backgroundImage)\b)/;
const KEPT_COMMENT = /^(?:layout\s*:|hidden$|marp: dropped)/;
// Marp's directive names: a comment of `name: value` lines with one of them
// sets up the slides and is never a speaker note.
const MARP_DIRECTIVES = new Set([
  "theme", "style", "headingDivider", "lang", "math", "size", "title", "author", "description", "image",
  "keywords", "url", "marp", "paginate", "header", "footer", "class", "backgroundColor", "backgroundImage",
  "backgroundPosition", "backgroundRepeat", "backgroundSize", "color", "transition",
]);
const DIRECTIVE_LINE = /^(_?)([A-Za-z][\w-]*)\s*:/;

/** The directive names of a comment made only of `name: value` lines naming Marp directives, else null. */
function directiveKeys(c: string): string[] | null {
  const lines = c.split("\n").map((l) => l.trim()).filter(Boolean);
  const keys: string[] = [];
  for (const line of lines) {
    const m = DIRECTIVE_LINE.exec(line);
    if (!m || !MARP_DIRECTIVES.has(m[2])) return null;
    keys.push(m[1] + m[2]);
  }
  return keys.length ? keys : null;
}

interface Segment {
  fence: boolean;
  lines: string[];
}

/** The slide's lines cut into runs outside and inside fences (the fence lines go with their inside). */
function segments(slide: string): Segment[] {
  const out: Segment[] = [];
  let inFence = false;
  for (const line of slide.split("\n")) {
    const isFence = FENCE.test(line.trim());
    if (inFence) {
      out[out.length - 1].lines.push(line);
      if (isFence) inFence = false;
    } else if (isFence) {
      out.push({ fence: true, lines: [line] });
      inFence = true;
    } else if (out.length && !out[out.length - 1].fence) {
      out[out.length - 1].lines.push(line);
    } else {
      out.push({ fence: false, lines: [line] });
    }
  }
  return out;
}

/**
 * Code as the deck keeps it: a line of exactly three dashes would end the
 * slide even inside a fence, so it gets a trailing space, which the code
 * block shows the same.
 */
function keepFencedCode(lines: string[]): string[] {
  return lines.map((line, i) => (i > 0 && line === "---" ? "--- " : line));
}

export function convertMarpSlide(slide: string, drop: MarpDrop): string {
  // Fenced code is set aside while the slide's own lines are converted: a
  // comment, a "bg" image or a size keyword in a code sample is code.
  const fences: string[] = [];
  const held = segments(slide)
    .map((seg) => {
      if (!seg.fence) return seg.lines.join("\n");
      fences.push(keepFencedCode(seg.lines).join("\n"));
      return `\u0000${fences.length - 1}\u0000`;
    })
    .join("\n");

  let hadBackground = false;
  const lines: string[] = [];
  for (const line of held.split("\n")) {
    const bg = BG_LINE.exec(line);
    if (!bg) {
      lines.push(line);
      continue;
    }
    const options = bg[1];
    if (BG_SIZING.test(options)) drop("bg-sizing");
    if (hadBackground) {
      lines.push(drop("bg-extra"));
      continue;
    }
    hadBackground = true;
    const layout = /\b(?:left|right)\b/.test(options) ? "split" : "full-bleed";
    lines.push(`<!-- layout:${layout} -->`, `![](${bg[2]})`);
  }
  let text = lines.join("\n");

  text = text.replace(/!\[([^\]]*)\]\(/g, (whole, alt: string) => {
    const stripped = alt.replace(SIZE_KEYWORD, "$1");
    if (stripped === alt) return whole;
    drop("image-size");
    return `![${stripped.replace(/\s+/g, " ").trim()}](`;
  });

  const notes: string[] = [];
  text = text.replace(COMMENT, (whole, content: string) => {
    const c = content.trim();
    const cls = CLASS_DIRECTIVE.exec(c);
    if (cls) {
      const names = cls[1].split(/\s+/).filter(Boolean);
      if (names.includes("lead")) return "<!-- layout:title -->";
      drop(`_class:${names.join(" ")}`);
      return "";
    }
    if (GLOBAL_DIRECTIVE.test(c)) {
      drop(/^[^\s:]*/.exec(c)![0]);
      return "";
    }
    if (KEPT_COMMENT.test(c)) return whole;
    const keys = directiveKeys(c);
    if (keys) {
      // The heading divider has been turned into slide breaks already.
      for (const key of keys) if (key !== "headingDivider") drop(key);
      return "";
    }
    // A note is shown as text; the deck's own line syntax in it is broken.
    if (c) notes.push(escapeNotes(c.replace(/\u0000(\d+)\u0000/g, (_m, i: string) => fences[Number(i)])));
    return "";
  });

  text = text.replace(/\n{3,}/g, "\n\n").trim();
  text = text.replace(/\u0000(\d+)\u0000/g, (_m, i: string) => fences[Number(i)]);
  if (notes.length) text += `\n\n???\n${notes.join("\n")}`;
  return `${text}\n`;
}
