// Which words of the deck text are spell-checked: prose only, never front
// matter, code, addresses, alt texts, link targets or HTML tags.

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
];

const wordRun = /\p{L}[\p{L}'-]*/gu;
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

const asciiWordChar = /[A-Za-z'-]/;

/** The word under a document position, for the context menu; only ASCII letters count. */
export function wordAtText(text: string, base: number, pos: number): Token | null {
  let from = pos - base;
  let to = pos - base;
  while (from > 0 && asciiWordChar.test(text[from - 1])) from--;
  while (to < text.length && asciiWordChar.test(text[to])) to++;
  while (from < to && /['"-]/.test(text[from])) from++;
  while (to > from && /['"-]/.test(text[to - 1])) to--;
  if (to - from < 2) return null;
  return { from: base + from, to: base + to, word: text.slice(from, to) };
}
