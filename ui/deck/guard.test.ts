import { describe, expect, it, vi } from "vitest";
import { contentLineBudget } from "../render/AutoFit";
import {
  guardSlideText,
  maxBrackets,
  maxDelimiterRun,
  maxLineLength,
  maxNestingDepth,
  maxReadCharacters,
  maxReadContentLines,
  readBound,
  shownPlainText,
  SlowTexts,
} from "./guard";
import { parseDeck, type Slide } from "./index";

const nestedByIndent = (levels: number) => Array.from({ length: levels }, (_, i) => `${"  ".repeat(i)}- item`).join("\n");

describe("slides past the reader's limits", () => {
  // [name, slide text, why it is plain text (null: read as Markdown)]
  const cases: [string, string, string | null][] = [
    ["10,000 nested block quotes", `${"> ".repeat(10_000)}deep`, "nesting"],
    ["10,000 quote markers without spaces", `${">".repeat(10_000)} deep`, "nesting"],
    ["a 10,000-level list on one line", `${"- ".repeat(10_000)}deep`, "nesting"],
    ["`> - ` 5,000 times", `${"> - ".repeat(5_000)}<b>deep</b>`, "nesting"],
    ["ordered lists inside quotes", `${"> 1. ".repeat(maxNestingDepth)}deep`, "nesting"],
    ["a list nested by indentation", nestedByIndent(maxNestingDepth + 5), "nesting"],
    ["a 50 MB line", "a".repeat(50_000_000), "line-length"],
    ["one line over the limit", `# T\n${"b".repeat(maxLineLength + 1)}`, "line-length"],
    ["a long run of emphasis markers", `${"*".repeat(5_000)}a${"*".repeat(5_000)}`, "nesting"],
    ["thousands of unclosed brackets", "[".repeat(maxBrackets + 1), "nesting"],
    ["100 nested quotes", `${"> ".repeat(maxNestingDepth)}deep`, null],
    ["a list nested 40 deep by indentation", nestedByIndent(40), null],
    ["a line at the limit", "c".repeat(maxLineLength), null],
    ["a thematic break of stars", "*".repeat(maxDelimiterRun), null],
    ["code indented far", `\`\`\`\n${" ".repeat(400)}x\n\`\`\``, null],
  ];
  it.each(cases)("%s", (_name, text, reason) => {
    expect(guardSlideText(text)).toBe(reason);
    // Long slides that pass the guard are also timed, which a busy machine
    // may fail; only the guarded ones are parsed here.
    if (reason) {
      const slide = parseDeck(text).slides[0];
      expect(slide.plainText).toBe(reason);
      expect(slide.elements).toHaveLength(1);
      expect(slide.elements[0].type).toBe("paragraph");
      const html = (slide.elements[0] as { html: string }).html;
      expect(html).not.toMatch(/<(?!br>)/);
      expect(html.length).toBeLessThan(30_000);
    }
  });

  it("the deep quote is still read as Markdown at the limit", () => {
    expect(parseDeck(`${"> ".repeat(maxNestingDepth)}deep`).slides[0].elements[0].type).toBe("blockquote");
  });

  it("a plain-text slide keeps its text, long lines and long texts cut for drawing", () => {
    const slide = parseDeck("> - ".repeat(5_000) + "<script>x</script>").slides[0];
    expect(slide.raw.endsWith("<script>x</script>")).toBe(true);
    expect(shownPlainText("short\ntext")).toBe("short\ntext");
    expect(shownPlainText("x".repeat(3000))).toBe(`${"x".repeat(2000)}…`);
    expect(shownPlainText("line\n".repeat(10_000)).endsWith("\n…")).toBe(true);
  });

  it("other slides of the deck are read as usual", () => {
    const deck = parseDeck(`# One\n\n---\n\n${"> ".repeat(10_000)}x\n\n---\n\n## Three\n\n- a`);
    expect(deck.slides.map((s) => s.plainText)).toEqual([undefined, "nesting", undefined]);
    expect(deck.slides[2].title).toBe("Three");
  });
});

describe("slides that ran over their time budget", () => {
  const slow = `# Slow\n${"[a](b) ".repeat(3000)}`;
  // [name, text typed next, still skipped]
  const cases: [string, string, boolean][] = [
    ["the same text", slow, true],
    ["a key typed at the end", `${slow}x`, true],
    ["a word deleted", slow.slice(0, -10), true],
    ["most of it deleted", slow.slice(0, slow.length / 3), false],
    ["another slide", `# Other\n${"[a](b) ".repeat(3000)}`, false],
  ];
  it.each(cases)("%s", (_name, next, skipped) => {
    const seen = new SlowTexts();
    seen.remember(slow);
    expect(seen.likelySlow(next)).toBe(skipped);
  });
});

describe("slides read in part", () => {
  const lines = (n: number, line: (i: number) => string) => Array.from({ length: n }, (_, i) => line(i)).join("\n");
  const manyItems = lines(20_000, (i) => `- item ${i}`);

  // [name, slide text, what the slide read shows]
  const cases: [string, string, (slide: Slide) => void][] = [
    [
      "20,000 list items",
      `## List\n\n${manyItems}`,
      (s) => {
        expect(s.title).toBe("List");
        const items = (s.elements[0] as { items: { text: string }[] }).items;
        expect(items[0].text).toBe("item 0");
        expect(items.length).toBeGreaterThan(contentLineBudget);
        expect(items.length).toBeLessThanOrEqual(maxReadContentLines);
      },
    ],
    [
      "a table of 20,000 rows",
      `## Table\n\n| a | b |\n|---|---|\n${lines(20_000, (i) => `| ${i} | row ${i} |`)}`,
      (s) => {
        const table = s.elements[0] as { headers: string[]; rows: string[][] };
        expect(table.headers).toEqual(["a", "b"]);
        expect(table.rows[0]).toEqual(["0", "row 0"]);
        expect(table.rows.length).toBeGreaterThan(contentLineBudget);
        expect(table.rows.length).toBeLessThanOrEqual(maxReadContentLines);
      },
    ],
    [
      "a code block of 20,000 lines",
      `\`\`\`js\n${lines(20_000, (i) => `line(${i});`)}\n\`\`\``,
      (s) => {
        const code = s.elements[0] as { type: string; value: string };
        expect(code.type).toBe("code");
        expect(code.value.startsWith("line(0);\nline(1);")).toBe(true);
        expect(code.value.split("\n").length).toBeGreaterThan(contentLineBudget);
      },
    ],
    ["a heading after the part read still names the slide", `${manyItems}\n\n## Named late`, (s) => {
      expect([s.title, s.titleLevel]).toEqual(["Named late", 2]);
    }],
    ["notes and directives after the part read still count", `${manyItems}\n\n<!-- layout: split -->\n!ref[Source]\n\n???\nThe notes`, (s) => {
      expect(s.speakerNotes).toBe("The notes");
      expect(s.layout).toBe("split");
      expect(s.references).toEqual(["Source"]);
    }],
  ];
  it.each(cases)("%s", (_name, text, check) => {
    const deck = parseDeck(`# Before\n\n---\n\n${text}\n\n---\n\n# After`);
    expect(deck.slides.map((s) => s.title)).toEqual(["Before", expect.any(String), "After"]);
    const slide = deck.slides[1];
    // The text is kept whole; only what is drawn is read.
    expect(slide.raw).toBe(text);
    expect(slide.plainText).toBeUndefined();
    check(slide);
  }, 60_000);

  it("judges a slide read in part by the clock as long as the part read, not its whole text", () => {
    // Every reading of the clock a second later: any parse looks slow.
    let t = 0;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => (t += 1000));
    try {
      const [cut, whole] = parseDeck(`## Cut\n\n${manyItems}\n\n---\n\n## Whole\n\n${"word ".repeat(3000)}`).slides;
      expect(cut.plainText).toBeUndefined();
      expect(whole.plainText).toBe("time");
    } finally {
      clock.mockRestore();
    }
  });

  // [name, slide text, whether it is read in part]
  const bounds: [string, string, boolean][] = [
    ["items up to the bound", lines(maxReadContentLines, () => "- a"), false],
    ["one item past the bound", lines(maxReadContentLines + 1, () => "- a"), true],
    ["paragraphs apart", lines(20_000, (i) => `p ${i}\n`), true],
    ["a numbered list", lines(20_000, (i) => `${i + 1}. a`), true],
    ["quoted list items", lines(20_000, () => "> - a"), true],
    ["an open code fence", `~~~\n${lines(20_000, () => "x")}`, true],
    // Lines that may draw nothing, or join the line before, are never counted.
    ["one paragraph of 20,000 lines", lines(20_000, (i) => `word${i}`), false],
    ["numbers that continue a paragraph", `text\n${lines(20_000, () => "2. a")}`, false],
    ["link definitions", lines(20_000, (i) => `[l${i}]: https://example.com/${i}`), false],
    ["one block of markup", `<div>\n${lines(20_000, () => "- a")}\n</div>`, false],
    ["a diagram", `\`\`\`mermaid\n${lines(20_000, (i) => `A${i} --> B`)}\n\`\`\``, false],
    ["items inside a closed fence, then text", `\`\`\`\n${lines(50, () => "- a")}\n\`\`\`\n\nend`, false],
  ];
  it.each(bounds)("%s", (_name, text, cut) => {
    // The rule for lines alone: these texts are long enough for the bound on characters too.
    const bound = readBound(text, maxReadContentLines, Infinity);
    expect(bound !== null).toBe(cut);
    // The part read ends at a line's end.
    if (bound) expect(text[bound.end - 1]).toBe("\n");
  });
});

describe("slides of megabytes in long lines", () => {
  const words = (n: number, from: number) => Array.from({ length: n }, (_, k) => ["plan", "the", "slides", "well"][(from + k) % 4]).join(" ");
  const paragraph = (lines: number) => Array.from({ length: lines }, (_, i) => words(400, i)).join("\n");
  // [name, slide text, how the part read ends: at a line's start, or within the one line]
  const cases: [string, string, "line" | "within"][] = [
    ["a paragraph of 500 lines of 400 words", `# Prose\n\n${paragraph(500)}`, "line"],
    ["a paragraph of 2,000 lines of 400 words", `# Prose\n\n${paragraph(2000)}`, "line"],
    ["a code block of 2,000 lines of 2,000 characters", `# Code\n\n\`\`\`\n${Array.from({ length: 2000 }, (_, i) => String(i % 10).repeat(2000)).join("\n")}\n\`\`\``, "line"],
    // What a front matter nested that deep is drawn as: its text, slide 1.
    ["YAML nested 2,000 levels in block style", Array.from({ length: 2000 }, (_, i) => `${"  ".repeat(i)}a:`).join("\n"), "line"],
    ["one line just under the line length bound", "x".repeat(maxLineLength - 1), "within"],
    ["a surrogate pair across the bound", `${"x".repeat(maxReadCharacters - 1)}😀${"x".repeat(1000)}`, "within"],
  ];
  it.each(cases)("%s: what is read and drawn is bounded", (_name, text, ends) => {
    const bound = readBound(text);
    expect(bound).not.toBeNull();
    expect(bound!.end).toBeLessThanOrEqual(maxReadCharacters);
    expect(bound!.end).toBeGreaterThanOrEqual(maxReadCharacters / 2);
    if (ends === "line") expect(text[bound!.end - 1]).toBe("\n");
    // A character is never split.
    expect(text.charCodeAt(bound!.end - 1) & 0xfc00).not.toBe(0xd800);

    // The clock stands still: what is checked is the bound on what is read,
    // not whether a busy machine reads it within the time budget.
    const clock = vi.spyOn(performance, "now").mockReturnValue(0);
    let slide: Slide;
    try {
      slide = parseDeck(`# Before\n\n---\n\n${text}\n\n---\n\n# After`).slides[1];
    } finally {
      clock.mockRestore();
    }
    expect(slide.raw).toBe(text);
    expect(slide.plainText).toBeUndefined();
    // The elements hold each text they draw a few times over, never the megabytes.
    expect(JSON.stringify(slide.elements).length).toBeLessThan(maxReadCharacters * 3);
  }, 60_000);

  it("reads a slide under the bound whole", () => {
    expect(readBound(`# Short\n\n${"word ".repeat(maxReadCharacters / 5 - 10)}`)).toBeNull();
  });
});
