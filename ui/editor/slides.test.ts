import { EditorState, Text } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { toggleSlideHidden } from "../app/strip/operations";
import { parseDeck } from "../deck";
import { findNext } from "./find";
import {
  currentSlideIndex,
  dividerLines,
  findFrontMatter,
  focusSegment,
  frontMatterField,
  markLinesField,
  scanMarkLines,
  scanMarkLinesOfText,
  scrollToSlide,
  slideMoveCommand,
  slideStarts,
} from "./slides";
import { StateTarget, showDoc, stateOf, targetOf } from "./testing/notation";
import { maxHighlightedLineLength } from "./textGuard";

const field = [markLinesField];

/** "^" marks where each slide starts. */
function startsOf(spec: string): { doc: string; starts: number[] } {
  const starts: number[] = [];
  let doc = "";
  for (const ch of spec) {
    if (ch === "^") starts.push(doc.length);
    else doc += ch;
  }
  return { doc, starts };
}

describe("slideStarts", () => {
  const cases: [string, string][] = [
    ["no front matter", "^# A\n---\n^# B\n---\n^# C"],
    ["front matter", "---\ntitle: x\n---\n^# A\n---\n^# B"],
    ["a body that begins with a separator", "---\nt: 1\n---\n---\n^# A\n---\n\n---\n^# B"],
    ["separators inside a fence still cut", "^```\n---\n^```"],
    ["a separator with a trailing blank does not cut", "^a\n--- \nb\n ---\nc"],
    ["four dashes do not cut", "^a\n----\nb"],
    ["an opening line without a closer is no front matter", "---\n^# A"],
    ["a closer that ends the text closes nothing", "---\n^a\n---"],
    ["two marker lines in a row are no front matter", "---\n---\n^a"],
    ["an empty front matter needs an empty line", "---\n\n---\n^a"],
    ["a separator at the end adds no slide", "^a\n---\n"],
    ["a separator ending the text", "^a\n---"],
    ["an empty deck", ""],
    ["blank slides only", "\n---\n  \n---\n"],
    ["front matter that cannot be read is slide text", "---\n^title: [unclosed\n---\n^# A"],
    ["front matter after a byte-order mark", "\uFEFF---\nt: 1\n---\n^# A\n---\n^# B"],
    ["unreadable front matter after a byte-order mark", "^\uFEFF---\nt: [\n---\n^# A"],
  ];
  it.each(cases)("%s", (_name, spec) => {
    const { doc, starts } = startsOf(spec);
    const state = EditorState.create({ doc, extensions: field });
    expect(slideStarts(state)).toEqual(starts);
    // Without the field the same answer comes from a scan of the text.
    expect(slideStarts(EditorState.create({ doc }))).toEqual(starts);
  });

  it("counts the slides the deck parser finds", () => {
    for (const doc of cases.map(([, spec]) => startsOf(spec).doc)) {
      expect(slideStarts(EditorState.create({ doc })).length, JSON.stringify(doc)).toBe(parseDeck(doc).slides.length);
    }
  });
});

describe("currentSlideIndex", () => {
  const cases: [string, number][] = [
    ["a|\n---\nb", 0],
    ["a\n|---\nb", 0],
    ["a\n---|\nb", 1],
    ["a\n---\n|b", 1],
    ["a\n---\nb\n---\nc|", 2],
    ["---\nt: 1\n---\n|a", 0],
    ["---\nt: 1\n---\na\n---\nb|", 1],
    ["---\nt: 1\n---\n---\n\n---\nb|", 0],
    ["a\n---\n\n---\n\n---\nb|", 1],
    ["---\nt|", 0],
    ["a\n```\n---\n|b\n```", 1],
    ["a\n--- \n|b", 0],
    ["|", 0],
    ["---\nt: [\n---\n|a", 1],
    ["---\nt: [|\n---\na", 0],
  ];
  it.each(cases)("%j is in slide %i", (spec, index) => {
    expect(currentSlideIndex(stateOf(spec, field))).toBe(index);
  });
});

describe("slide moves", () => {
  const cases: [string, Parameters<typeof slideMoveCommand>[0], string | null][] = [
    ["---\nt: 1\n---\n# A\n---\n# B\n---\n# C|", "first", "---\nt: 1\n---\n|# A\n---\n# B\n---\n# C"],
    ["---\nt: 1\n---\n# |A\n---\n# B\n---\n# C", "last", "---\nt: 1\n---\n# A\n---\n# B\n---\n|# C"],
    ["---\nt: 1\n---\n# |A\n---\n# B\n---\n# C", "next", "---\nt: 1\n---\n# A\n---\n|# B\n---\n# C"],
    ["---\nt: 1\n---\n# A\n---\n# B\n---\n# |C", "previous", "---\nt: 1\n---\n# A\n---\n|# B\n---\n# C"],
    ["---\nt|: 1\n---\n# A\n---\n# B\n---\n# C", "next", "---\nt: 1\n---\n# A\n---\n|# B\n---\n# C"],
    ["---\nt: 1\n---\n# |A\n---\n# B\n---\n# C", "previous", null],
    ["---\nt: 1\n---\n# A\n---\n# B\n---\n# |C", "next", null],
    ["a\n```\n---\n```|", "previous", "|a\n```\n---\n```"],
  ];
  it.each(cases)("%j, %s", (spec, move, expected) => {
    const target = targetOf(spec, field);
    const handled = slideMoveCommand(move)(target);
    expect(handled).toBe(expected !== null);
    expect(showDoc(target.state)).toBe(expected ?? spec);
  });

  it("scrollToSlide skips empty segments and falls back to slide 0", () => {
    const spec = "---\nt: 1\n---\n---\n\n---\n# A\n---\n# B|";
    const to = (index: number) => {
      const target = targetOf(spec, field);
      scrollToSlide(target, index);
      expect(target.focused).toBe(1);
      return showDoc(target.state);
    };
    expect(to(1)).toBe("---\nt: 1\n---\n---\n\n---\n# A\n---\n|# B");
    expect(to(0)).toBe("---\nt: 1\n---\n---\n\n---\n|# A\n---\n# B");
    expect(to(7)).toBe("---\nt: 1\n---\n---\n\n---\n|# A\n---\n# B");
    const empty = targetOf("---\nt: 1\n---\n|", field);
    scrollToSlide(empty, 3);
    expect(showDoc(empty.state)).toBe("---\nt: 1\n---\n|");
  });
});

describe("slide dividers", () => {
  const cases: [string, number[]][] = [
    ["a\n---\nb", [2]],
    ["---\na\n---\nb\n---\nc", [5]],
    ["---\nt: 1\n---\na\n---\nb\n```\n---\n```\n--- \nc\n~~~~\n---\n~~~\n---\nd", [5, 15]],
    ["a\n----\nb\n---x", []],
    ["---\nt: [\n---\na\n---\nb", [1, 3, 5]],
  ];
  it.each(cases)("%j marks lines %j", (doc, lines) => {
    const state = EditorState.create({ doc, extensions: field });
    expect(dividerLines(state).map((l) => state.doc.lineAt(l.from).number)).toEqual(lines);
  });
});

describe("focusSegment", () => {
  function dimmed(spec: string): number[] {
    const state = stateOf(spec, field);
    const seg = focusSegment(state);
    const out: number[] = [];
    if (!seg) return out;
    for (let n = 1; n <= state.doc.lines; n++) {
      const line = state.doc.line(n);
      if (line.to < seg.from || line.from > seg.to) out.push(n);
    }
    return out;
  }
  const cases: [string, number[]][] = [
    ["a\n---\nb|\n---\nc", [1, 2, 4, 5]],
    ["a|\n---\nb", [2, 3]],
    ["a\n---\n|b", [1, 2]],
    ["a\n|---\nb", []],
    ["a\n---|\nb", []],
    ["a\n--- \nb|", [1, 2]],
    ["---\nt|\n---\na", []],
    ["---\nt\n---\na|\n---\nb", [1, 2, 3, 5, 6]],
    ["---\nt\n---", []],
    ["a\n```\n---\n```|", [1, 2, 3]],
    ["---\nt: [\n---\na|\n---\nb", [1, 2, 3, 5, 6]],
    ["---\nt: [|\n---\na", [1, 3, 4]],
  ];
  it.each(cases)("%j dims lines %j", (spec, lines) => {
    expect(dimmed(spec)).toEqual(lines);
  });
});

describe("markLinesField", () => {
  const lineArb = fc.constantFrom("---", "--- ", " ---", "----", "```", "~~~ js", "a", "", "  ", "t: [");
  const docArb = fc.array(lineArb, { maxLength: 12 }).map((ls) => ls.join("\n"));
  const editArb = fc.record({
    at: fc.nat(),
    len: fc.nat({ max: 8 }),
    insert: fc.constantFrom("", "-", "---", "\n", "\n---\n", "`", "a\nb", "---\n", " ", "a", "["),
  });

  it("stays equal to a full scan through any sequence of edits", () => {
    fc.assert(
      fc.property(docArb, fc.array(editArb, { maxLength: 6 }), (doc, edits) => {
        let state = EditorState.create({ doc, extensions: field });
        for (const e of edits) {
          const from = e.at % (state.doc.length + 1);
          const to = Math.min(state.doc.length, from + e.len);
          state = state.update({ changes: { from, to, insert: e.insert } }).state;
          expect(state.field(markLinesField)).toEqual(scanMarkLines(state.doc));
          expect(state.field(frontMatterField)).toEqual(findFrontMatter(state.doc, scanMarkLines(state.doc)));
        }
      }),
      { numRuns: 400 },
    );
  });

  it("is found the same from the text's string as from its lines", () => {
    const pieceArb = fc.constantFrom("---", "--", "-", "```", "~~~", "`", "~", " ", "\t", "\u00a0", "a", "|", "\n", "\n\n");
    const textArb = fc.array(pieceArb, { maxLength: 40 }).map((ps) => ps.join(""));
    fc.assert(
      fc.property(textArb, (text) => {
        expect(scanMarkLinesOfText(text)).toEqual(scanMarkLines(Text.of(text.split("\n"))));
      }),
      { numRuns: 1000 },
    );
    // Lines too long to highlight are known by their first characters only.
    const long = "x".repeat(maxHighlightedLineLength);
    for (const text of [`a\n---${long}\nb`, `\`\`\`${long}---\n---`, `~~~${long}\n\n---\n`, `${long}---`]) {
      expect(scanMarkLinesOfText(text)).toEqual(scanMarkLines(Text.of(text.split("\n"))));
    }
  });

  it("handles several changes in one transaction", () => {
    let state = EditorState.create({ doc: "a\n---\nb\n---\nc\n```", extensions: field });
    state = state.update({
      changes: [
        { from: 0, insert: "---\n" },
        { from: 3, to: 5, insert: "-" },
        { from: 11, insert: "~~~\n" },
      ],
    }).state;
    expect(state.field(markLinesField)).toEqual(scanMarkLines(state.doc));
  });
});

describe("the editor's slide and the deck's slide", () => {
  // The deck reads a block it cannot parse as slide text, so there the
  // editor's slide under the cursor is one further on than after a block
  // it can read.
  const decks: [string, string][] = [
    ["unreadable front matter", "---\ntitle: [unclosed\n---\n# Alpha\n---\n# Beta\n---\n# Gamma\n"],
    ["empty front matter", "---\n\n---\n# Alpha\n---\n# Beta\n---\n# Gamma\n"],
    ["front matter", "---\ntitle: Talk\n---\n# Alpha\n---\n# Beta\n---\n# Gamma\n"],
    ["no front matter", "# Alpha\n---\n# Beta\n---\n# Gamma\n"],
    ["unreadable front matter after a byte-order mark", "\uFEFF---\nt: [\n---\n# Alpha\n---\n# Beta\n---\n# Gamma\n"],
  ];
  const names = ["Alpha", "Beta", "Gamma"];
  const slideOf = (text: string, name: string) => parseDeck(text).slides.findIndex((s) => s.raw.includes(name));

  it.each(decks)("%s", (_label, text) => {
    for (const name of names) {
      const index = slideOf(text, name);
      expect(index).toBeGreaterThanOrEqual(0);
      const at = text.indexOf(name) + 2;
      const state = EditorState.create({ doc: text, selection: { anchor: at }, extensions: field });
      // The status bar and the strip show the slide the cursor is in.
      expect(currentSlideIndex(state), name).toBe(index);
      // The hide shortcut marks that slide.
      const hidden = parseDeck(toggleSlideHidden(text, currentSlideIndex(state))!.text).slides;
      expect(hidden.filter((s) => s.hidden).map((s) => s.raw), name).toEqual([expect.stringContaining(name)]);
      // A click on its thumbnail, or find's jump to its number, brings the editor to it.
      const clicked = new StateTarget(EditorState.create({ doc: text, extensions: field }));
      scrollToSlide(clicked, index);
      expect(text.slice(clicked.state.selection.main.head).startsWith(`# ${name}`), name).toBe(true);
      // Finding its text lands in it.
      const found = new StateTarget(EditorState.create({ doc: text, extensions: field }));
      findNext(found, name);
      expect(currentSlideIndex(found.state), name).toBe(index);
    }
  });
});
