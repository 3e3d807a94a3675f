// Which words of the deck text are spell-checked: prose only, never front
// matter, code, maths, the deck's element lines, addresses, alt texts, link
// targets or HTML tags.

export interface Token {
  from: number;
  to: number;
  word: string;
}

const excludedSpans = [
  /`[^`]*`/g, // inline code
  /https?:\/\/\S*/g, // web addresses
  /!\[[^\]]*\]/g, // image alt texts
  /\]\([^)]*\)/g, // link targets
  /<[^>]*>/g, // HTML tags
  // TeX: display maths on one line, and inline maths whose dollars hug their
  // content (so that "$5 and $10" stays prose).
  /\$\$[^$]+\$\$/g,
  /\$(?!\s)[^$]*[^\s$]\$(?!\d)|\$[^\s$]\$(?!\d)/g,
  /\[![A-Za-z][A-Za-z0-9_-]*\][+-]?/g, // a callout's marker; its title is prose
];

// Lines the deck turns into elements (a contents list, a reference, media,
// a poll, a progress bar): their words are the deck's syntax and addresses.
const elementLine = /^!(?:toc$|ref\[|youtube\[|video\[|poll\[|progress\[)/;

// A word begins with a letter and runs on over letters, combining marks
// (decomposed accents), apostrophes and hyphens. The context menu's lookup
// uses the same runs, so every marked word gets its help.
const wordRun = /\p{L}[\p{L}\p{M}'-]*/gu;
const fenceOpen = /^(`{3,}|~{3,})/;

function spansOf(line: string): Array<[number, number]> {
  const spans: Array<[number, number]> = [];
  for (const re of excludedSpans) {
    re.lastIndex = 0;
    for (let m = re.exec(line); m; m = re.exec(line)) spans.push([m.index, m.index + m[0].length]);
  }
  return spans;
}

/**
 * Lines longer than this are not checked: a regular expression over a line
 * of megabytes costs the engine a copy of it, and such a line is no prose.
 */
export const maxSpellCheckedLine = 100_000;

export function spellTokens(text: string): Token[] {
  return spellTokensOfLines(text.split("\n"));
}

/** The tokens of a text given as its lines. */
export function spellTokensOfLines(lines: readonly string[]): Token[] {
  const tokens: Token[] = [];
  let offset = 0;
  let i = 0;
  if (lines[0] === "---") {
    offset += lines[0].length + 1;
    for (i = 1; i < lines.length; i++) {
      offset += lines[i].length + 1;
      if (lines[i] === "---" || lines[i] === "...") {
        i++;
        break;
      }
    }
  }
  let fence: string | null = null;
  let inMathBlock = false;
  for (; i < lines.length; offset += lines[i].length + 1, i++) {
    const line = lines[i];
    if (line.length > maxSpellCheckedLine) {
      // Only its first characters are read, to keep track of fences.
      const head = line.slice(0, 3);
      if (head === "```" || head === "~~~") fence = fence === null ? head[0] : fence === head[0] ? null : fence;
      continue;
    }
    const open = fenceOpen.exec(line);
    if (open) {
      const ch = open[1][0];
      if (fence === null) fence = ch;
      else if (fence === ch) fence = null;
      continue;
    }
    if (fence !== null) continue;
    const trimmed = line.trim();
    // A display-maths block over several lines: from a line that opens with
    // "$$" and does not close it, to the next line holding "$$".
    if (inMathBlock) {
      if (trimmed.includes("$$")) inMathBlock = false;
      continue;
    }
    if (trimmed.startsWith("$$") && !trimmed.slice(2).includes("$$")) {
      inMathBlock = true;
      continue;
    }
    if (elementLine.test(trimmed)) continue;
    const spans = spansOf(line);
    wordRun.lastIndex = 0;
    for (let m = wordRun.exec(line); m; m = wordRun.exec(line)) {
      const start = m.index;
      const end = start + m[0].length;
      if (spans.some(([a, b]) => start < b && a < end)) continue;
      const word = m[0].replace(/['-]+$/, "");
      if ([...word].length < 2) continue;
      tokens.push({ from: offset + start, to: offset + start + word.length, word });
    }
  }
  return tokens;
}

/** The word under a position of a line starting at `base`, for the context menu: the checker's word that holds it. */
export function wordAtText(text: string, base: number, pos: number): Token | null {
  const at = pos - base;
  wordRun.lastIndex = 0;
  for (let m = wordRun.exec(text); m; m = wordRun.exec(text)) {
    if (m.index > at) break;
    if (at > m.index + m[0].length) continue;
    const word = m[0].replace(/['-]+$/, "");
    if ([...word].length < 2) return null;
    return { from: base + m.index, to: base + m.index + word.length, word };
  }
  return null;
}
