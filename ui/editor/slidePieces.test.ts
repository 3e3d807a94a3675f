import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ensureSyntaxTree, Language, defineLanguageFacet } from "@codemirror/language";
import { EditorState, type Extension } from "@codemirror/state";
import { Parser, type Input, type PartialParse, type Tree, type TreeFragment } from "@lezer/common";
import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { markLinesField } from "./slides";
import { SlideSplittingParser, slideSpans } from "./slidePieces";
import { guardedMarkdown, markdownParseGuard, maxHighlightedLineLength } from "./textGuard";

const editorMarkdown = (): Extension => [markLinesField, guardedMarkdown(markdown({ base: markdownLanguage, extensions: [markdownParseGuard] }))];

function nodes(tree: Tree, { slides = true } = {}): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void ((slides || (n.name !== "Slide" && n.name !== "SlideGroup")) && out.push(`${n.name}@${n.from}-${n.to}`)) });
  return out;
}

function parsed(state: EditorState, upto = state.doc.length): Tree {
  const tree = ensureSyntaxTree(state, upto, 20_000);
  if (!tree) throw new Error("the parse did not end");
  return tree;
}

const fresh = (doc: string) => parsed(EditorState.create({ doc, extensions: editorMarkdown() }));

describe("the editor's parse, slide by slide", () => {
  it.each([
    ["no divider", [], 10, [{ from: 0, to: 10 }]],
    ["a divider inside", [4], 10, [{ from: 0, to: 4 }, { from: 4, to: 10 }]],
    ["a divider first", [0, 6], 10, [{ from: 0, to: 6 }, { from: 6, to: 10 }]],
    ["an empty text", [], 0, [{ from: 0, to: 0 }]],
  ])("slides of a text with %s", (_name, dividers, length, expected) => {
    expect(slideSpans(dividers, length)).toEqual(expected);
  });

  it("gives each slide the tree it has on its own, and no structure crosses a divider", () => {
    const slides = ["# One\n\ntext *a*\n", "---\n\n```js\nlet x = 1;\n", "---\n\n- item\n  - nested **b**\n", "---\nclosing\n"];
    const doc = slides.join("");
    const expected: string[] = ["Document@0-" + doc.length];
    let at = 0;
    for (const slide of slides) {
      for (const n of nodes(markdownLanguage.parser.parse(slide)).slice(1)) {
        const [name, range] = n.split("@");
        const [from, to] = range.split("-").map(Number);
        expected.push(`${name}@${from + at}-${to + at}`);
      }
      at += slide.length;
    }
    expect(nodes(fresh(doc), { slides: false })).toEqual(expected);
    const starts = slides.map((_, k) => slides.slice(0, k).join("").length);
    expect(nodes(fresh(doc)).filter((n) => n.startsWith("Slide@"))).toEqual(
      slides.map((slide, k) => `Slide@${starts[k]}-${starts[k] + slide.length}`),
    );
  });

  // Lines that make and break slides, code and containers when edited in.
  const piece = fc.constantFrom("# A", "## B", "- x", "  - y", "> q", "text *em*", "```", "~~~", "---", "--", "", " ", "| a | b |", "|---|---|");
  const docArb = fc.array(piece, { maxLength: 30 }).map((lines) => lines.join("\n"));
  const chars = fc.constantFrom("-", "\n", " ", "a", "*", "`", "---", "\n---\n", "```");
  const editArb = fc.tuple(fc.nat(), fc.nat(4), fc.array(chars, { maxLength: 3 }).map((c) => c.join("")), fc.option(fc.nat()));

  it("after any run of edits, parsed whole or stopped part way, the tree is the one a fresh parse gives", () => {
    fc.assert(
      fc.property(docArb, fc.array(editArb, { maxLength: 10 }), (doc, edits) => {
        let state = EditorState.create({ doc, extensions: editorMarkdown() });
        parsed(state);
        for (const [at, removed, insert, stop] of edits) {
          const from = at % (state.doc.length + 1);
          state = state.update({ changes: { from, to: Math.min(state.doc.length, from + removed), insert } }).state;
          // A parse stopped short of the end, as the editor's viewport asks, then carried on.
          if (stop !== null) parsed(state, stop % (state.doc.length + 1));
          expect(nodes(parsed(state))).toEqual(nodes(fresh(state.doc.toString())));
        }
      }),
      { numRuns: 300 },
    );
  });

  // On a busy machine the parse a key starts runs out of its few milliseconds
  // part way through a long deck, and the next key carries on from the part
  // taken: wherever the clock cuts it, the tree must come out as a fresh one.
  it("on a long deck whose parse the clock cuts at any point, each run of edits gives a fresh parse's tree", () => {
    const base = Array.from({ length: 1100 }, (_, i) => `## S${i}\n\n- p ${i}`).join("\n---\n");
    const bigEdit = fc.tuple(fc.nat(), fc.nat(40), fc.array(fc.oneof(chars, piece), { maxLength: 4 }).map((c) => c.join("\n")), fc.option(fc.nat()));
    let now = 0;
    let step = 0;
    const clock = vi.spyOn(Date, "now").mockImplementation(() => (now += step));
    // The tree asked for whole, with the clock still, so nothing is cut there.
    const whole = (state: EditorState, upto?: number) => {
      const kept = step;
      step = 0;
      try {
        return parsed(state, upto);
      } finally {
        step = kept;
      }
    };
    try {
      fc.assert(
        fc.property(fc.integer({ min: 1, max: 20 }), fc.array(bigEdit, { minLength: 1, maxLength: 12 }), (ms, edits) => {
          step = 0;
          let state = EditorState.create({ doc: base, extensions: editorMarkdown() });
          whole(state);
          step = ms;
          for (const [at, removed, insert, stop] of edits) {
            const from = at % (state.doc.length + 1);
            state = state.update({ changes: { from, to: Math.min(state.doc.length, from + removed), insert } }).state;
            if (stop !== null) whole(state, stop % (state.doc.length + 1));
          }
          step = 0;
          expect(nodes(parsed(state))).toEqual(nodes(fresh(state.doc.toString())));
        }),
        { numRuns: 30 },
      );
    } finally {
      clock.mockRestore();
    }
  }, 120_000);

  // Slides are grouped 32 at a time, and a key takes over the groups its
  // edit did not reach: an edit of the divider just after a group changes
  // where the slide after it starts, though no text of the group changed.
  it.each([
    ["a dash of the divider deleted", (at: number) => ({ from: at + 1, to: at + 2 })],
    ["the line break before it deleted", (at: number) => ({ from: at - 1, to: at })],
    ["text typed after its dashes", (at: number) => ({ from: at + 3, insert: "x" })],
    ["text typed before its dashes", (at: number) => ({ from: at, insert: "x" })],
    ["a divider typed before it", (at: number) => ({ from: at, insert: "---\n" })],
  ])("the divider after a group: %s gives the tree a fresh parse gives", (_name, change) => {
    const doc = Array.from({ length: 70 }, (_, i) => `## S${i}\n\n- p ${i}`).join("\n---\n");
    // Where slide 32, the first of the second group, starts.
    let at = -1;
    for (let k = 0; k < 32; k++) at = doc.indexOf("\n---\n", at + 1);
    let state = EditorState.create({ doc, extensions: editorMarkdown() });
    parsed(state);
    state = state.update({ changes: change(at + 1) }).state;
    expect(nodes(parsed(state))).toEqual(nodes(fresh(state.doc.toString())));
  });

  it.each([
    ["a slide that is one long line", (long: string) => long, (l: number) => [{ from: 0, insert: "x" }, { from: l + 1, insert: "y" }]],
    ["a long line between slides", (long: string) => `# a\n---\n${long}\n---\n*b*`, (l: number) => [{ from: 8, insert: "x" }, { from: 8 + l + 2, insert: "\n" }]],
    ["a divider typed after a long line", (long: string) => `${long}\n`, (l: number) => [{ from: l + 1, insert: "---\n# c" }, { from: 0, to: 5 }]],
  ])("%s: each edit gives the tree a fresh parse gives", (_name, make, edits) => {
    const long = "w".repeat(maxHighlightedLineLength + 10);
    let state = EditorState.create({ doc: make(long), extensions: editorMarkdown() });
    parsed(state);
    for (const change of edits(long.length)) {
      state = state.update({ changes: change }).state;
      expect(nodes(parsed(state))).toEqual(nodes(fresh(state.doc.toString())));
      // The long line itself is never parsed: no node but the containers spans it.
      const spans = nodes(parsed(state), { slides: false }).filter((n) => !n.startsWith("Document@"));
      const over = spans.filter((n) => {
        const [from, to] = n.split("@")[1].split("-").map(Number);
        return to - from > maxHighlightedLineLength;
      });
      expect(over).toEqual([]);
    }
  });

  it("an edit parses only the slide it changed", () => {
    let parses = 0;
    const inner = markdownLanguage.parser;
    class Counting extends Parser {
      createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
        parses++;
        return inner.createParse(input, fragments, ranges);
      }
    }
    const language = new Language(defineLanguageFacet(), new SlideSplittingParser(new Counting()), [], "markdown");
    const doc = Array.from({ length: 300 }, (_, i) => `## Slide ${i}\n\n- point ${i}\n`).join("\n---\n");
    // The editor parses in turns of a few milliseconds of the clock and
    // starts the slide it was in again after a pause, so on a busy machine a
    // slide is parsed twice. The count here is of the work, not the turns:
    // the clock stands still.
    const clock = vi.spyOn(Date, "now").mockReturnValue(0);
    try {
      let state = EditorState.create({ doc, extensions: [markLinesField, language] });
      parsed(state);
      expect(parses).toBe(300);
      const before = parsed(state);
      parses = 0;
      const at = doc.indexOf("point 150") + 5;
      state = state.update({ changes: { from: at, insert: "x" } }).state;
      const after = parsed(state);
      expect(parses).toBe(1);
      expect(nodes(after)).toEqual(nodes(before).map((n) => n.replace(/@(\d+)-(\d+)$/, (_m, f, t) => `@${+f > at ? +f + 1 : +f}-${+t >= at ? +t + 1 : +t}`)));
    } finally {
      clock.mockRestore();
    }
  });
});
