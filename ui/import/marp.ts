// Marp decks: their front matter keys, scoped comment directives and "bg"
// images mapped onto Wexa's deck format, with a list of what had no
// counterpart. Pure functions of the text.
import { CORE_SCHEMA, load } from "js-yaml";

export interface MarpConversion {
  markdown: string;
  /** What had to be dropped or simplified, in the order met. */
  dropped: string[];
}

/** Records an item as dropped and answers the marker comment for it. */
export type MarpDrop = (item: string) => string;

const FRONT_MATTER = /^---\r?\n(?:([\s\S]*?)\r?\n)?---(?:\r?\n|$)/;
const MARP_TRUE = /^\s*marp\s*:\s*true\s*$/;

const marker = (item: string) => `<!-- marp: dropped ${item} -->`;

export function isMarpDeck(text: string): boolean {
  const m = FRONT_MATTER.exec(text);
  if (!m) return false;
  return (m[1] ?? "").split(/\r?\n/).some((line) => MARP_TRUE.test(line));
}

function readMapping(yaml: string): Record<string, unknown> {
  try {
    const doc = load(yaml, { schema: CORE_SCHEMA });
    return doc && typeof doc === "object" && !Array.isArray(doc) ? (doc as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// An empty YAML value (`footer:`) stands for no text, not for the word null.
function valueText(v: unknown): string {
  if (typeof v === "string") return v.trim();
  if (v === null || v === undefined) return "";
  return String(v);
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
  for (const [key, v] of Object.entries(mapping)) {
    const s = valueText(v);
    if (key === "marp") continue;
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
      if (!/[\r\n]/.test(v)) kept.push(`${key}: ${JSON.stringify(v)}`);
    } else if (typeof v === "number" || typeof v === "boolean") {
      kept.push(`${key}: ${String(v)}`);
    }
  }

  const lines = [...kept];
  if (ratio) lines.push(`aspect_ratio: "${ratio}"`);
  if (footer !== null || slideNumber) {
    lines.push("theme_overrides:", "  footer:", "    show: true");
    if (footer !== null) lines.push(`    text: ${JSON.stringify(footer)}`);
    if (slideNumber) lines.push("    show_slide_number: true");
  }
  const frontMatter = lines.length ? `---\n${lines.join("\n")}\n---\n\n` : "";
  const markerBlock = markers.length ? `${markers.join("\n")}\n\n` : "";

  const drop: MarpDrop = (item) => {
    dropped.push(item);
    return marker(item);
  };
  const slides = splitMarpSlides(body).map((slide) => convertMarpSlide(slide, drop));
  const slidePart = slides.join("\n---\n").replace(/^(?:\r?\n)+/, "");
  return { markdown: frontMatter + markerBlock + slidePart, dropped };
}

const FENCE = /^(?:`{3,}|~{3,})/;

export function splitMarpSlides(body: string): string[] {
  const slides: string[] = [];
  let current: string[] = [];
  let inFence = false;
  for (const line of body.split(/\r?\n/)) {
    if (FENCE.test(line)) inFence = !inFence;
    else if (!inFence && line === "---") {
      slides.push(current.join("\n"));
      current = [];
      continue;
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

export function convertMarpSlide(slide: string, drop: MarpDrop): string {
  let hadBackground = false;
  const lines: string[] = [];
  for (const line of slide.split("\n")) {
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
    if (c) notes.push(c);
    return "";
  });

  text = text.replace(/\n{3,}/g, "\n\n").trim();
  if (notes.length) text += `\n\n???\n${notes.join("\n")}`;
  return `${text}\n`;
}
