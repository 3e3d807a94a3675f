import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { classifyLine, dividerLines, FENCE, markLinesField } from "./slides";
import { spellTokensOfLines } from "./spellTokens";
import {
  guardedMarkdown,
  guardedSpecialChars,
  longLinesField,
  longLinesOfText,
  markdownParseGuard,
  maxHighlightedLineLength,
  maxHighlightedSpaceRun,
  rangesOutside,
} from "./textGuard";

// YAML nested this deep in block style, read as a slide's paragraph.
const deepYaml = (levels: number) => Array.from({ length: levels }, (_, i) => `${"  ".repeat(i)}a:`).join("\n");

const guarded = () => guardedMarkdown(markdown({ base: markdownLanguage, extensions: [markdownParseGuard] }));
const plain = () => markdown({ base: markdownLanguage });

/** The whole syntax tree, parsed to the end; the parse must end well within the limit. */
function treeOf(doc: string, language: Extension = guarded()) {
  const state = EditorState.create({ doc, extensions: language });
  const tree = ensureSyntaxTree(state, state.doc.length, 20_000);
  if (!tree) throw new Error("the parse did not end");
  return { state, tree };
}

function countNodes(doc: string, names: string[]): number {
  let n = 0;
  treeOf(doc).tree.iterate({ enter: (node) => void (names.includes(node.name) && n++) });
  return n;
}

const long = "a".repeat(maxHighlightedLineLength + 1);

describe("the guarded Markdown parse", () => {
  it.each([
    ["10,000 nested quotes", `${"> ".repeat(10_000)}deep\n`, ["Blockquote"], 100],
    ["a 10,000-level list on one line", `${"- ".repeat(10_000)}deep\n`, ["ListItem"], 100],
    ["`> - ` 5,000 times", `${"> - ".repeat(5_000)}deep\n`, ["Blockquote", "ListItem"], 100],
    ["100 quotes, the most that are followed", `${"> ".repeat(100)}*deep*\n`, ["Blockquote", "Emphasis"], 101],
    ["a line too long to read", `${long} *x*\n`, ["Paragraph", "Emphasis"], 0],
    // Each run of white space past the limit costs the parser its square.
    ["YAML nested 2,000 levels", `${deepYaml(2000)} *x*\n`, ["Emphasis"], 0],
    ["a run of white space past the limit", `a${" ".repeat(maxHighlightedSpaceRun + 1)}*x*\n`, ["Emphasis"], 0],
    ["a run of white space at the limit", `a${"\t".repeat(maxHighlightedSpaceRun)}*x*\n`, ["Emphasis"], 1],
  ])("%s: the structure is followed only to the limit", (_name, doc, names, count) => {
    expect(countNodes(doc, names)).toBe(count);
    expect(treeOf(doc).tree.length).toBe(doc.length);
  });

  it.each([
    ["a deck", "---\ntitle: T\n---\n# One\n\n> quoted *em*\n\n---\n\n- a **b**\n  - nested `code`\n\n```js\nlet x = 1;\n```\n"],
    ["a table", "| a | b |\n|---|---|\n| *x* | y |\n"],
    ["a long paragraph", `${"word ".repeat(10_000)}**end**\n`],
    ["nesting at the limit", `${"> - ".repeat(50)}deep *x*\n`],
  ])("%s is parsed as without the guard", (_name, doc) => {
    expect(treeOf(doc).tree.toString()).toBe(treeOf(doc, plain()).tree.toString());
  });

  it.each([
    ["before a long line", `# Head *a*\n${long}\n`],
    ["after a long line", `${long}\n# Head *a*\n`],
    ["between long lines", `${long}\n\n- item **b**\n${long}\n`],
  ])("the text %s keeps its highlighting", (_name, doc) => {
    const short = doc.split(long).join("");
    const names = (d: string, lang?: Extension) => {
      const out: string[] = [];
      treeOf(d, lang).tree.iterate({ enter: (n) => void (n.name !== "Paragraph" && n.name !== "Document" && out.push(n.name)) });
      return out;
    };
    expect(names(doc)).toEqual(names(short, plain()));
  });

  it.each([
    ["typing at the end of a long line", `${long}\nx`, { changes: { from: long.length, insert: "zz" } }],
    ["typing at the start of the line after a long line", `${long}\n`, { changes: { from: long.length + 1, insert: "x" } }],
    ["typing at the end of the line before a long line", `# a\n${long}\n`, { changes: { from: 3, insert: "x" } }],
    ["breaking a long line into short ones", `${long}\n*x*`, { changes: { from: 50_000, insert: "\n\n" } }],
    ["joining short lines into a long one", `# a\n${"b".repeat(60_000)}\n${"c".repeat(60_000)}\n*x*`, { changes: { from: 60_004, to: 60_005 } }],
    ["deleting a long line", `# a\n${long}\n*x*`, { changes: { from: 4, to: 5 + long.length } }],
    ["pasting a long line", "# a\n\n*x*", { changes: { from: 4, insert: long } }],
    ["typing under YAML nested 300 levels", `${deepYaml(300)}\n\n# One\n`, { changes: { from: deepYaml(300).length + 2, insert: "x" } }],
    ["indenting a line past the run limit", "# a\nb *x*\n", { changes: { from: 4, insert: " ".repeat(maxHighlightedSpaceRun + 1) } }],
  ])("after %s the tree is the one a fresh parse gives", (_name, doc, change) => {
    let { state } = treeOf(doc);
    state = state.update(change).state;
    const again = ensureSyntaxTree(state, state.doc.length, 20_000);
    expect(again?.toString()).toBe(treeOf(state.doc.toString()).tree.toString());
    expect(state.field(longLinesField)).toEqual(EditorState.create({ doc: state.doc, extensions: longLinesField }).field(longLinesField));
  });

  it.each([
    ["one long line", long],
    ["a line just short enough", "b".repeat(maxHighlightedLineLength)],
    ["long lines first, last and side by side", `${long}\n\n${long}\n${long}\nx\n${long}`],
    ["a long line after short ones", `# a\n\n${long}\n`],
    ["a long line past many short ones, and one ending the text", `${"ab\n".repeat(40_000)}${long}\n${"c\n".repeat(10)}${long}`],
    ["a line at the limit, then one past it ending the text", `x\n${"b".repeat(maxHighlightedLineLength)}\n${"b".repeat(maxHighlightedLineLength + 1)}`],
    ["YAML nested 500 levels, between long lines", `${long}\n${deepYaml(500)}\n${long}`],
    ["runs of white space at the limit and past it", `${" ".repeat(maxHighlightedSpaceRun)}a\nb${" ".repeat(maxHighlightedSpaceRun + 1)}\n\n${"\t".repeat(999)}`],
  ])("the long lines of %s are found the same in the string as in the document's lines", (_name, doc) => {
    expect(longLinesOfText(doc)).toEqual(EditorState.create({ doc, extensions: longLinesField }).field(longLinesField));
  });

  it.each([
    ["no lines", [{ from: 0, to: 10 }], [], [{ from: 0, to: 10 }]],
    ["a line inside", [{ from: 0, to: 10 }], [{ from: 3, to: 5 }], [{ from: 0, to: 3 }, { from: 5, to: 10 }]],
    ["a line at the start", [{ from: 0, to: 10 }], [{ from: 0, to: 4 }], [{ from: 4, to: 10 }]],
    ["the whole range", [{ from: 0, to: 10 }], [{ from: 0, to: 10 }], []],
    ["two ranges", [{ from: 0, to: 4 }, { from: 6, to: 10 }], [{ from: 2, to: 8 }], [{ from: 0, to: 2 }, { from: 8, to: 10 }]],
  ])("the text read around %s", (_name, ranges, lines, expected) => {
    expect(rangesOutside(ranges, lines)).toEqual(expected);
  });
});

describe("other readers of a long line", () => {
  it.each([
    ["a long line is no divider", long, 0],
    ["a long line of dashes is no divider", `---${" ".repeat(maxHighlightedLineLength)}`, 0],
    ["a long line may open a fence", `\`\`\`${long}`, FENCE],
  ])("%s", (_name, line, kind) => {
    expect(classifyLine(line)).toBe(kind);
  });

  it("a deck with pathological slides keeps its dividers", () => {
    const doc = ["# A", "---", `${"> ".repeat(10_000)}deep`, "---", long, "---", "```", long, "```", "---", "# B"].join("\n");
    const state = EditorState.create({ doc, extensions: markLinesField });
    const lines = dividerLines(state).map((l) => state.doc.lineAt(l.from).number);
    expect(lines).toEqual([2, 4, 6, 10]);
  });

  it("spelling skips a long line and checks the prose around it", () => {
    const tokens = spellTokensOfLines(["Hello", `wrold ${long}`, "again", `\`\`\`${long}`, "qzx", "```", "after"]);
    expect(tokens.map((t) => t.word)).toEqual(["Hello", "again", "after"]);
  });

  const marks = (view: EditorView) => view.contentDOM.querySelectorAll(".cm-specialChar").length;
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("special characters are marked except while a long line exists", async () => {
    const doc = "zero\u200bwidth\n";
    const view = new EditorView({ state: EditorState.create({ doc, extensions: guardedSpecialChars(longLinesOfText(doc)) }) });
    expect(marks(view)).toBe(1);
    view.dispatch({ changes: { from: doc.length, insert: long } });
    await settle();
    expect(marks(view)).toBe(0);
    view.dispatch({ changes: { from: doc.length, to: view.state.doc.length } });
    await settle();
    expect(marks(view)).toBe(1);
    view.destroy();
  });
});
