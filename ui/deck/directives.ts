// The line syntax that runs before the Markdown parser: background lines,
// layout and hidden comments, element lines, references and speaker notes.
import { neutralizeScriptUrl } from "./html";
import type { BackgroundImage, SlideElement } from "./types";

const BACKGROUND = /^!\[bg(\s[^\]]*)?\]\( *([^)]+?) *\)\s*$/;
const LAYOUT_ANYWHERE = /<!--[ \t]*layout:[ \t]*(\S+?)[ \t]*-->/;
const LAYOUT_LINE = /^<!--[ \t]*layout:/;
const LAYOUT_LINE_REST = /^<!--[ \t]*layout:[\s\S]*?-->([\s\S]*)$/;
const HIDDEN_ANYWHERE = /<!--[ \t]*hidden[ \t]*-->/;
const HIDDEN_LINE = /^<!--[ \t]*hidden[ \t]*-->$/;
const YOUTUBE = /^!youtube\[([^\]]*)\]\(([^)]*)\)$/;
const VIDEO = /^!video\[([^\]]*)\]\(([^)]*)\)$/;
const POLL = /^!poll\[([^\]]*)\]\(([^)]*)\)$/;
const PROGRESS = /^!progress\[([^\]]*)\]\((\d+(?:\.\d+)?)\)$/;
const REF = /^!ref\[([^\]]*)\]$/;
const DISPLAY_MATH = /^\$\$([\s\S]+)\$\$$/;

export const COLUMN_BREAK_COMMENT = "<!-- column-break -->";

export function placeholderComment(n: number): string {
  return `<!-- wexa-el:${n} -->`;
}

function isFence(trimmed: string): boolean {
  return trimmed.startsWith("```") || trimmed.startsWith("~~~");
}

export function parseBackgroundLine(line: string): BackgroundImage | undefined {
  const m = BACKGROUND.exec(line.trim());
  if (!m) return undefined;
  const words = (m[1] ?? "").toLowerCase().split(/\s+/).filter(Boolean);
  const bg: BackgroundImage = { src: m[2].trim(), size: "cover" };
  if (words.includes("left")) bg.side = "left";
  else if (words.includes("right")) bg.side = "right";
  if (words.includes("contain") || words.includes("fit")) bg.size = "contain";
  return bg;
}

export function formatBackgroundLine(bg: BackgroundImage): string {
  let out = "![bg";
  if (bg.side) out += ` ${bg.side}`;
  if (bg.size === "contain") out += " contain";
  return `${out}](${bg.src})`;
}

/** Removes every background line outside fences; the first one counts. */
export function extractBackground(text: string): { text: string; background?: BackgroundImage } {
  const kept: string[] = [];
  let inFence = false;
  let background: BackgroundImage | undefined;
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (isFence(trimmed)) {
      inFence = !inFence;
      kept.push(line);
      continue;
    }
    if (!inFence) {
      const bg = parseBackgroundLine(trimmed);
      if (bg) {
        background ??= bg;
        continue;
      }
    }
    kept.push(line);
  }
  const out: { text: string; background?: BackgroundImage } = { text: kept.join("\n").trim() };
  if (background) out.background = background;
  return out;
}

export interface Directives {
  text: string;
  layoutOverride?: string;
  hidden: boolean;
  references: string[];
  /** Element N stands where `<!-- wexa-el:N -->` was written. */
  placeholders: SlideElement[];
}

/** The layout, hidden and element-line passes over one slide's text. */
export function extractDirectives(body: string): Directives {
  const layout = LAYOUT_ANYWHERE.exec(body);
  const hidden = HIDDEN_ANYWHERE.test(body);
  const references: string[] = [];
  const placeholders: SlideElement[] = [];
  const out: string[] = [];
  let inFence = false;

  const place = (el: SlideElement) => {
    out.push(placeholderComment(placeholders.length));
    placeholders.push(el);
  };

  for (const line of body.split("\n")) {
    const t = line.trim();
    if (isFence(t)) {
      inFence = !inFence;
      out.push(line);
      continue;
    }
    if (inFence) {
      out.push(line);
      continue;
    }
    let m: RegExpExecArray | null;
    if (t === "|||") out.push(COLUMN_BREAK_COMMENT);
    else if ((m = YOUTUBE.exec(t))) place({ type: "youtube", label: m[1], url: neutralizeScriptUrl(m[2]) });
    else if ((m = VIDEO.exec(t))) place({ type: "video", label: m[1], src: neutralizeScriptUrl(m[2]) });
    else if ((m = POLL.exec(t))) place({ type: "poll", label: m[1], url: neutralizeScriptUrl(m[2]) });
    else if ((m = PROGRESS.exec(t))) place({ type: "progress", label: m[1], value: Number(m[2]) });
    else if ((m = REF.exec(t))) {
      if (m[1].trim() !== "") references.push(m[1]);
    } else if (t === "!toc") place({ type: "toc", entries: [] });
    else if (LAYOUT_LINE.test(t)) {
      // Text written after the comment on the same line is the author's
      // content, not part of the directive.
      const rest = LAYOUT_LINE_REST.exec(t)?.[1].trim();
      if (rest) out.push(rest);
    } else if (HIDDEN_LINE.test(t)) {
      // the marker itself carries no content
    } else if ((m = DISPLAY_MATH.exec(t))) out.push("$$", m[1], "$$");
    else out.push(line);
  }

  const result: Directives = { text: out.join("\n").trim(), hidden, references, placeholders };
  if (layout) result.layoutOverride = layout[1];
  return result;
}

/** Everything after the first `???` line outside a backtick fence is notes. */
export function splitSpeakerNotes(text: string): { content: string; notes: string } {
  const lines = text.split("\n");
  let inFence = false;
  for (let i = 0; i < lines.length; i++) {
    const t = lines[i].trim();
    if (t.startsWith("```")) inFence = !inFence;
    else if (!inFence && t === "???") {
      return {
        content: lines.slice(0, i).join("\n").trim(),
        notes: lines.slice(i + 1).join("\n").trim(),
      };
    }
  }
  return { content: text.trim(), notes: "" };
}
