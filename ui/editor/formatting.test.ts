import { describe, expect, it } from "vitest";
import {
  applyFormat,
  boldCommand,
  dedentLine,
  indentLine,
  inlineCodeCommand,
  insertSnippet,
  italicCommand,
  setHeadingCommand,
  strikethroughCommand,
  tableMarkdown,
  tableTemplate,
  toggleLinePrefixCommand,
  underlineCommand,
  wrapSelection,
  type FormatCommand,
} from "./formatting";
import { showDoc, targetOf } from "./testing/notation";

function run(spec: string, command: FormatCommand): { result: string; handled: boolean; focused: number } {
  const target = targetOf(spec);
  const handled = command(target);
  return { result: showDoc(target.state), handled, focused: target.focused };
}

const bold = boldCommand;
const italic = italicCommand;
const underline = underlineCommand;
const strike = strikethroughCommand;
const code = inlineCodeCommand;

describe("toggleWrapCommand", () => {
  const cases: [string, string, FormatCommand, string][] = [
    // selection inside one line
    ["bold wraps a word and keeps it selected", "one [two] three", bold, "one **[two]** three"],
    ["bold again unwraps", "one **[two]** three", bold, "one [two] three"],
    ["bold on a selection holding its asterisks unwraps", "one [**two**] three", bold, "one [two] three"],
    ["italic inside bold gives three asterisks", "**[bold]**", italic, "***[bold]***"],
    ["italic again gives two", "***[bold]***", italic, "**[bold]**"],
    ["bold inside italic gives three asterisks", "*[it]*", bold, "***[it]***"],
    ["bold inside bold-italic leaves italic", "***[it]***", bold, "*[it]*"],
    ["italic on a selected bold text wraps it", "[**b**]", italic, "*[**b**]*"],
    ["strikethrough wraps", "a [b] c", strike, "a ~~[b]~~ c"],
    ["strikethrough between its markers unwraps", "a ~~[b]~~ c", strike, "a [b] c"],
    ["underline wraps with tags", "[b]", underline, "<u>[b]</u>"],
    ["underline between its tags unwraps", "<u>[b]</u>", underline, "[b]"],
    // selection over several lines
    ["bold wraps each non-blank line", "[a\n\nb]", bold, "**[a**\n\n**b]**"],
    ["bold again unwraps each line", "[**a**\n\n**b**]", bold, "[a\n\nb]"],
    ["a selection ending at a line start leaves that line", "[a\nb\n]c", bold, "**[a**\n**b**\n]c"],
    ["only the lines not wrapped yet get markers", "[**a**\nb]", bold, "[**a**\n**b]**"],
    // cursor, asterisk pairs
    ["bold inside bold text unwraps", "x **b|old** y", bold, "x b|old y"],
    ["italic inside bold text adds a third asterisk", "**b|old**", italic, "***b|old***"],
    ["italic inside bold-italic text removes one", "***b|old***", italic, "**b|old**"],
    ["italic inside italic text unwraps", "*it|al*", italic, "it|al"],
    ["the cursor at an opening run stays at the run", "|**b**", bold, "|b"],
    ["a cursor outside every pair inserts the placeholder", "**a** b|", bold, "**a** b**[bold text]**"],
    // cursor, plain pairs
    ["strikethrough around the cursor is removed", "x ~~ab|c~~ y", strike, "x ab|c y"],
    ["code around the cursor is removed", "`co|de`", code, "co|de"],
    ["code with no marker inserts the placeholder", "a|b", code, "a`[code]`b"],
    ["underline between its tags is removed", "<u>ab|c</u>", underline, "ab|c"],
    ["underline in plain text inserts the placeholder", "a|b", underline, "a<u>[underlined text]</u>b"],
    ["italic placeholder", "|", italic, "*[italic text]*"],
    ["strikethrough placeholder", "|", strike, "~~[strikethrough text]~~"],
    // the cursor never lands past the text it was in
    ["underline with the cursor after the closing tag", "<u>a</u> b|", underline, "a b|"],
    ["strikethrough with the cursor inside the closing marker", "~~a~|~", strike, "a|"],
    ["bold with the cursor inside the closing run", "**a*|*", bold, "a|"],
  ];
  it.each(cases)("%s", (_name, input, command, expected) => {
    const { result, handled, focused } = run(input, command);
    expect(result).toBe(expected);
    expect(handled).toBe(true);
    expect(focused).toBe(1);
  });
});

describe("setHeadingCommand", () => {
  const cases: [string, number, string][] = [
    ["# T|itle", 2, "## T|itle"],
    ["## T|itle", 2, "T|itle"],
    ["Tit|le", 2, "## Tit|le"],
    ["###### x|", 1, "# x|"],
    ["[Title]", 1, "# |Title"],
    ["#|# x", 2, "|x"],
    ["####### x|", 1, "# ####### x|"],
    ["#x|", 3, "### #x|"],
    ["a\n## b|", 3, "a\n### b|"],
  ];
  it.each(cases)("%j at level %i gives %j", (input, level, expected) => {
    const { result, handled, focused } = run(input, setHeadingCommand(level));
    expect(result).toBe(expected);
    expect(handled).toBe(true);
    expect(focused).toBe(0);
  });
});

describe("toggleLinePrefixCommand", () => {
  const cases: [string, string, string][] = [
    ["- it|em", "1. ", "1. it|em"],
    ["> qu|ote", "> ", "qu|ote"],
    ["item|", "- ", "- item|"],
    ["- item|", "- ", "item|"],
    ["12. it|em", "- ", "- it|em"],
    ["1. it|em", "1. ", "it|em"],
    ["1|0. item", "- ", "|- item"],
    ["- it|em", "> ", "> it|em"],
  ];
  it.each(cases)("%j with %j gives %j", (input, prefix, expected) => {
    const { result, handled, focused } = run(input, toggleLinePrefixCommand(prefix));
    expect(result).toBe(expected);
    expect(handled).toBe(true);
    expect(focused).toBe(1);
  });
});

describe("indentLine and dedentLine", () => {
  const cases: [string, FormatCommand, string, boolean][] = [
    ["a|b", indentLine, "  a|b", true],
    ["x\n[a]b", indentLine, "x\n  |ab", true],
    ["  a|b", dedentLine, "a|b", true],
    [" a|b", dedentLine, "a|b", true],
    ["   |ab", dedentLine, " |ab", true],
    [" | ab", dedentLine, "|ab", true],
    ["\ta|b", dedentLine, "\ta|b", false],
    ["a|b", dedentLine, "a|b", false],
  ];
  it.each(cases)("%j gives %j", (input, command, expected, handled) => {
    const r = run(input, command);
    expect(r.result).toBe(expected);
    expect(r.handled).toBe(handled);
    expect(r.focused).toBe(handled ? 1 : 0);
  });
});

describe("snippets", () => {
  it("insertSnippet replaces the selection and places the cursor by the offset", () => {
    const target = targetOf("a[bc]d");
    insertSnippet(target, "XYZ", 1);
    expect(showDoc(target.state)).toBe("aX|YZd");
    expect(target.focused).toBe(1);
  });

  it.each([
    ["a|b", "a([text])b"],
    ["[ab] c", "(ab)| c"],
  ])("wrapSelection on %j gives %j and never unwraps", (input, expected) => {
    const target = targetOf(input);
    wrapSelection(target, "(", ")", "text");
    expect(showDoc(target.state)).toBe(expected);
    expect(target.focused).toBe(1);
  });

  it("a three-by-three table is a header, a separator and two body lines", () => {
    expect(tableMarkdown(3, 3).split("\n")).toEqual([
      "| Header 1 | Header 2 | Header 3 |",
      "| ------ | ------ | ------ |",
      "| Cell   | Cell   | Cell   |",
      "| Cell   | Cell   | Cell   |",
    ]);
    const target = targetOf("x\n");
    tableTemplate(target, 2, 1);
    expect(target.state.doc.toString()).toBe("x\n| Header 1 |\n| ------ |\n| Cell   |");
    expect(target.state.selection.main.head).toBe(4);
  });
});

describe("applyFormat", () => {
  const cases: [string, Parameters<typeof applyFormat>[1], string][] = [
    ["one [two]", { type: "bold" }, "one **[two]**"],
    ["one [two]", { type: "italic" }, "one *[two]*"],
    ["one [two]", { type: "underline" }, "one <u>[two]</u>"],
    ["one [two]", { type: "strikethrough" }, "one ~~[two]~~"],
    ["one [two]", { type: "code" }, "one `[two]`"],
    ["it|em", { type: "ul" }, "- it|em"],
    ["it|em", { type: "ol" }, "1. it|em"],
    ["it|em", { type: "blockquote" }, "> it|em"],
    ["it|em", { type: "heading", level: 3 }, "### it|em"],
    ["a[b]c", { type: "hr" }, "a\n---\n|bc"],
  ];
  it.each(cases)("%j with %j gives %j", (input, action, expected) => {
    const target = targetOf(input);
    applyFormat(target, action);
    expect(showDoc(target.state)).toBe(expected);
  });
});
