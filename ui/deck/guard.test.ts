import { describe, expect, it } from "vitest";
import { guardSlideText, maxBrackets, maxDelimiterRun, maxLineLength, maxNestingDepth, shownPlainText, SlowTexts } from "./guard";
import { parseDeck } from "./index";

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
