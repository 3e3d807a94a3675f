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
  const reader = new SpellTokenReader(lines);
  reader.read(lines.length);
  return reader.tokens;
}

/**
 * Reads a text's tokens a part at a time: each `read` goes on where the last
 * one stopped, and the tokens found so far are in `tokens`, in order.
 */
export class SpellTokenReader {
  readonly tokens: Token[] = [];
  /** The next line to read; all lines are read when it reaches their count. */
  line = 0;
  /** The document position where `line` starts. */
  private offset = 0;
  private fence: string | null = null;
  private inMathBlock = false;

  constructor(private readonly lines: readonly string[]) {
    // The front matter holds no prose.
    if (lines[0] !== "---") return;
    this.offset = lines[0].length + 1;
    for (this.line = 1; this.line < lines.length; this.line++) {
      this.offset += lines[this.line].length + 1;
      if (lines[this.line] === "---" || lines[this.line] === "...") {
        this.line++;
        break;
      }
    }
  }

  get done(): boolean {
    return this.line >= this.lines.length;
  }

  /**
   * Reads on up to the line `until` (not included). Lines before `wordsFrom`
   * only have their fences and maths followed, their words are not read.
   */
  read(until: number, wordsFrom = 0): void {
    const { lines, tokens } = this;
    const end = Math.min(until, lines.length);
    for (; this.line < end; this.offset += lines[this.line].length + 1, this.line++) {
      const line = lines[this.line];
      if (line.length > maxSpellCheckedLine) {
        // Only its first characters are read, to keep track of fences.
        const head = line.slice(0, 3);
        if (head === "```" || head === "~~~") this.fence = this.fence === null ? head[0] : this.fence === head[0] ? null : this.fence;
        continue;
      }
      const open = fenceOpen.exec(line);
      if (open) {
        const ch = open[1][0];
        if (this.fence === null) this.fence = ch;
        else if (this.fence === ch) this.fence = null;
        continue;
      }
      if (this.fence !== null) continue;
      const trimmed = line.trim();
      // A display-maths block over several lines: from a line that opens with
      // "$$" and does not close it, to the next line holding "$$".
      if (this.inMathBlock) {
        if (trimmed.includes("$$")) this.inMathBlock = false;
        continue;
      }
      if (trimmed.startsWith("$$") && !trimmed.slice(2).includes("$$")) {
        this.inMathBlock = true;
        continue;
      }
      if (this.line < wordsFrom) continue;
      if (elementLine.test(trimmed)) continue;
      const spans = spansOf(line);
      const offset = this.offset;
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
  }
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
