// Hostile and huge decks: whatever reaches the deck, the page's thread reads
// only what is known to be cheap, the rest is handed to the worker (or cut
// by its budget and shown as plain text), and the deck keeps its text whole.
import { afterEach, describe, expect, it, vi } from "vitest";

// What the page hands the YAML reader, counted in characters.
const yamlRead = vi.hoisted(() => ({ longest: 0 }));
vi.mock("js-yaml", async (original) => {
  const real = await original<typeof import("js-yaml")>();
  return {
    ...real,
    load: (text: string, options?: unknown) => {
      yamlRead.longest = Math.max(yamlRead.longest, text.length);
      return real.load(text, options as never);
    },
  };
});

import { blockReadArrived, blockReadPending, documentForPage, readElsewhereAbove, readLongBlockHere, readLongBlocksWith } from "../deck/frontmatter";
import { maxReadCharacters } from "../deck/guard";
import { createDeckParser, splitFrontMatter, type DeckParser, type TextEdit } from "../deck";
import { deckMarkdown, plainTextBody, slideBody, splitSlideTexts } from "../deck/parse";
import { readingPlace } from "./deckModel";
import { parseDocument } from "./derive";

const formula = Array.from({ length: 200 }, (_, k) => `\\frac{x_{${k}}^{2}}{\\alpha_{${k}}}`).join(" + ");
const slidesOf = (n: number, slide: (i: number) => string) => Array.from({ length: n }, (_, i) => slide(i)).join("\n---\n");
const flowchart = (i: number) =>
  `## Flow ${i}\n\n\`\`\`mermaid\nflowchart TD\n${Array.from({ length: 49 }, (_, k) => `  A${k}[Step ${k}] --> A${k + 1}[Step ${k + 1}]`).join("\n")}\n\`\`\``;
const markdownSlide = (i: number) => `## Part ${i}\n\n- one\n- two **bold**\n\n| a | b |\n|---|---|\n| ${i} | x |\n\n\`\`\`js\nlet x = ${i};\n\`\`\``;
const nested = `---\n${Array.from({ length: 2000 }, (_, i) => `${"  ".repeat(i)}a:`).join("\n")} deep\n---\n# One\n`;
const manyKeys = `---\ntitle: Keys\n${Array.from({ length: 100_000 }, (_, i) => `key${i}: value ${i}`).join("\n")}\n---\n# One\n`;
const millionLines = slidesOf(1000, (i) => `## Part ${i}\n\n${Array.from({ length: 1000 }, (_, k) => `line ${k} of part ${i}`).join("\n")}`);

// A key typed at `at`: the text after it and the edit the editor gives with it.
function typed(before: string, at: number, key = "x"): { text: string; edit: TextEdit } {
  return { text: before.slice(0, at) + key + before.slice(at), edit: { previous: before, prefix: at, suffix: before.length - at, inserted: key } };
}

// A paste of `pasted` at the end of `before`.
function pasted(before: string, piece: string): { text: string; edit: TextEdit } {
  return { text: before + piece, edit: { previous: before, prefix: before.length, suffix: 0, inserted: piece } };
}

interface Shape {
  name: string;
  /** The text before the change, when the change is an edit of an open deck. */
  before?: string;
  change(before: string): { text: string; edit?: TextEdit };
}

const shapes: Shape[] = [
  { name: "1,000 slides of one large displayed formula", change: () => ({ text: slidesOf(1000, (i) => `## F${i}\n\n$$\n${formula}\n$$`) }) },
  { name: "front matter of 100,000 keys", change: () => ({ text: manyKeys }) },
  { name: "a wide table", change: () => ({ text: `## Wide\n\n|${" c |".repeat(5000)}\n|${"---|".repeat(5000)}\n|${" 1 |".repeat(5000)}\n` }) },
  { name: "300 slides of 50-node flowcharts", change: () => ({ text: slidesOf(300, flowchart) }) },
  { name: "a key typed inside a block nested 2,000 levels", before: nested, change: (b) => typed(b, b.indexOf("a:", 2_000_000)) },
  { name: "a key typed inside a block of 100,000 keys", before: manyKeys, change: (b) => typed(b, b.indexOf("key50000")) },
  { name: "a paste of 1,500 Markdown slides", before: "# One\n\n- a point\n", change: (b) => pasted(b, `\n---\n${slidesOf(1500, markdownSlide)}\n`) },
  { name: "a key in a deck of a million lines", before: millionLines, change: (b) => typed(b, b.lastIndexOf("## Part")) },
  { name: "a key in a slide of one large formula", before: `# One\n\n$$\n${formula}\n$$\n`, change: (b) => typed(b, b.indexOf("\\frac")) },
];

// The page's own reading of `text`, where the place says it reads it: the
// characters it hands the Markdown stage, and the deck it gives.
function readOnPage(parser: DeckParser, text: string, edit?: TextEdit) {
  const spy = vi.spyOn(deckMarkdown, "parse");
  try {
    const deck = parseDocument(text, parser, edit);
    const markdown = spy.mock.calls.reduce((sum, [file]) => sum + String(file).length, 0);
    return { deck, markdown };
  } finally {
    spy.mockRestore();
  }
}

// What the worker builds: every slide of the text, by the same reader.
async function readElsewhere(parser: DeckParser, text: string, edit?: TextEdit) {
  const build = async function* (texts: readonly string[]) {
    yield structuredClone(texts.map(slideBody));
  };
  return parser.parseElsewhere(text, build, { edit });
}

describe("a hostile deck on the page's thread", () => {
  afterEach(() => {
    readLongBlocksWith(null);
    yamlRead.longest = 0;
  });

  it.each(shapes)("$name: the page reads only what is cheap, and the deck keeps its text whole", async ({ before, change }) => {
    const asked: string[] = [];
    readLongBlocksWith((yaml) => asked.push(yaml));
    const parser = createDeckParser();
    if (before !== undefined) {
      // The open deck, its slides built already (quickly, as plain text: only the change is looked at here).
      await parser.parseElsewhere(before, async function* (texts) {
        yield texts.map((t) => plainTextBody(t, "time"));
      });
      // The open deck's long block came back from the worker.
      for (const yaml of asked.splice(0)) blockReadArrived(yaml, documentForPage(readLongBlockHere(yaml)));
    }
    yamlRead.longest = 0;
    const { text, edit } = change(before ?? "");
    const place = readingPlace(parser, text, { edit, fresh: before === undefined });
    let slides;
    if (place === "elsewhere") {
      slides = (await readElsewhere(parser, text, edit))!.slides;
    } else {
      const { deck, markdown } = readOnPage(parser, text, edit);
      // The Markdown stage is handed at most a slide's bound and the cheap edit's own slide.
      expect(markdown).toBeLessThanOrEqual(maxReadCharacters + 10_000);
      slides = deck.slides;
    }
    // No long block is read here: it went to the worker.
    expect(yamlRead.longest).toBeLessThanOrEqual(readElsewhereAbove);
    // Every slide of the text is in the deck, as its text stands.
    const { body } = splitFrontMatter(text);
    expect(slides.map((s) => s.raw)).toEqual(splitSlideTexts(body));
  });

  it("shows a long block's values once its read elsewhere is in, and keeps them while a key in it is read", () => {
    const asked: string[] = [];
    readLongBlocksWith((yaml) => asked.push(yaml));
    const parser = createDeckParser();
    // A block no other case has had read.
    const deck = manyKeys.replace("title: Keys", "title: Fresh");
    const first = parser.parse(deck);
    // Meanwhile it stands in with the last long block's values, or none.
    expect(first.frontmatter.title).not.toBe("Fresh");
    expect(asked).toHaveLength(1);
    const yaml = asked[0];
    expect(blockReadPending(yaml)).toBe(true);
    blockReadArrived(yaml, documentForPage(readLongBlockHere(yaml)));
    yamlRead.longest = 0;
    // Only the keys the program reads cross to the page.
    expect(parser.parse(deck).frontmatter).toEqual({ title: "Fresh" });
    // A key in its first line, the one that holds the title, as well.
    const { text, edit } = typed(deck, deck.indexOf("Fresh"));
    expect(parser.parse(text, edit).frontmatter).toEqual({ title: "Fresh" });
    expect(asked).toHaveLength(2);
    // Another deck's long block does not stand in with this one's values.
    expect(parser.parse(manyKeys.replace("title: Keys", "author: Else").slice(0, 200_000) + "\n---\n# Two\n").frontmatter.title).toBeUndefined();
    expect(yamlRead.longest).toBeLessThanOrEqual(readElsewhereAbove);
  });

  it("keeps a long block that does not read as slide text while a key typed in it is read", () => {
    const asked: string[] = [];
    readLongBlocksWith((yaml) => asked.push(yaml));
    const parser = createDeckParser();
    // Nested deeper than the YAML reader goes: the block is no front matter, its lines a slide.
    const deck = nested.replace("deep", "deeper");
    parser.parse(deck);
    blockReadArrived(asked[0], documentForPage(readLongBlockHere(asked[0])));
    expect(parser.parse(deck).slides).toHaveLength(2);
    const { text, edit } = typed(deck, deck.indexOf("a:", 2_000_000));
    expect(parser.parse(text, edit).slides).toHaveLength(2);
    expect(asked).toHaveLength(2);
  });

  it("shows a slide of a formula too long to typeset as plain text, without typesetting it", () => {
    const body = slideBody(`## F\n\n$$\n${formula}${formula}\n$$`);
    expect(body.plainText).toBe("maths");
    expect(body.raw).toContain(formula);
  });
});
