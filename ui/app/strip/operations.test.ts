import { describe, expect, it } from "vitest";
import { parseDeck } from "../../deck";
import {
  backgroundReference,
  clearSlideBackground,
  countSlides,
  deleteSlide,
  duplicateSlide,
  moveSlide,
  setSlideBackground,
  toggleSlideHidden,
  type SlideEdit,
} from "./operations";

// Deck texts are written on one line with "|" for a line end.
const d = (s: string) => s.replace(/\|/g, "\n");
const u = (s: string) => s.replace(/\n/g, "|");

const ABC = "# A|---|# B|---|# C";
const GAP = "# A|---|---|# B|---|# C"; // an empty segment before B
const FM = "---|title: T|---|# A|---|# B";

type Op = (text: string) => SlideEdit | null;
const move = (from: number, to: number): Op => (t) => moveSlide(t, from, to);
const dup = (p: number): Op => (t) => duplicateSlide(t, p);
const del = (p: number): Op => (t) => deleteSlide(t, p);
const hide = (p: number): Op => (t) => toggleSlideHidden(t, p);
const setBg = (p: number, ref: string): Op => (t) => setSlideBackground(t, p, ref);
const clearBg = (p: number): Op => (t) => clearSlideBackground(t, p);

// [name, deck, operation, text afterwards (null: nothing happens), current slide afterwards]
const cases: [string, string, Op, string | null, number | undefined][] = [
  ["move last to first", ABC, move(2, 0), "# C||---||# A||---||# B|", 0],
  ["move first to last", ABC, move(0, 2), "# B||---||# C||---||# A|", 2],
  ["move down one", ABC, move(0, 1), "# B||---||# A||---||# C|", 1],
  ["move keeps front matter", FM, move(1, 0), "---|title: T|---|# B||---||# A|", 0],
  ["move after an empty segment", GAP, move(1, 0), "# B||---||# A||---||# C|", 0],
  ["move normalises the body", "  # A  |||---|# B|---|||# C||", move(2, 1), "# A||---||# C||---||# B|", 1],
  ["move onto itself", ABC, move(1, 1), null, undefined],
  ["move out of range", ABC, move(0, 3), null, undefined],
  ["duplicate", ABC, dup(1), "# A||---||# B||---||# B||---||# C|", 2],
  ["duplicate after an empty segment", GAP, dup(1), "# A||---||# B||---||# B||---||# C|", 2],
  ["duplicate out of range", ABC, dup(-1), null, undefined],
  ["delete the last of three", ABC, del(2), "# A||---||# B|", 1],
  ["delete the first", ABC, del(0), "# B||---||# C|", 0],
  ["delete after an empty segment", GAP, del(1), "# A||---||# C|", 1],
  ["delete the only slide", "# A", del(0), null, undefined],
  ["hide the first slide", ABC, hide(0), "<!-- hidden -->|# A|---|# B|---|# C", undefined],
  ["hide a middle slide", ABC, hide(1), "# A|---|<!-- hidden -->|# B|---|# C", undefined],
  ["hide after a blank line", "# A|---||# B", hide(1), "# A|---||<!-- hidden -->|# B", undefined],
  ["hide after an empty segment", GAP, hide(1), "# A|---|---|<!-- hidden -->|# B|---|# C", undefined],
  ["hide an indented first line", "# A|---|    code", hide(1), "# A|---|<!-- hidden -->|    code", undefined],
  ["show removes the line", "# A|---|<!-- hidden -->|# B", hide(1), "# A|---|# B", undefined],
  ["show removes blanks around", "# A|---| \t<!--hidden--> |# B", hide(1), "# A|---|# B", undefined],
  ["show removes only the first", "<!-- hidden -->|<!-- hidden -->|# A", hide(0), "<!-- hidden -->|# A", undefined],
  ["show keeps a shared line", "# B <!-- hidden -->|text", hide(0), "# B|text", undefined],
  ["show keeps words apart", "one <!-- hidden --> two", hide(0), "one two", undefined],
  ["hide within front matter deck", FM, hide(0), "---|title: T|---|<!-- hidden -->|# A|---|# B", undefined],
  ["hide out of range", ABC, hide(3), null, undefined],
  ["set a background", ABC, setBg(1, "assets/x.png"), "# A|---|![bg](assets/x.png)||# B|---|# C", 1],
  ["set below the hidden mark", "# A|---|<!-- hidden -->|# B", setBg(1, "x.png"), "# A|---|<!-- hidden -->|![bg](x.png)||# B", 1],
  ["set on a lone hidden mark", "<!-- hidden -->|", setBg(0, "x.png"), "<!-- hidden -->|![bg](x.png)|", 0],
  ["set after an empty segment", GAP, setBg(1, "n.png"), "# A|---|---|![bg](n.png)||# B|---|# C", 1],
  ["replace keeps side, size, indent", "# A|---|  ![bg left contain](old.png)|# B", setBg(1, "new.png"), "# A|---|  ![bg left contain](new.png)|# B", 1],
  ["replace reads fit as contain", "![bg right fit](old.png)|# A", setBg(0, "n.png"), "![bg right contain](n.png)|# A", 0],
  ["replace drops later lines", "# A|![bg](a.png)|text|![bg](b.png)", setBg(0, "n.png"), "# A|![bg](n.png)|text", 0],
  ["fenced line left alone", "# A|---|```|![bg](code.png)|```", setBg(1, "n.png"), "# A|---|![bg](n.png)||```|![bg](code.png)|```", 1],
  ["fenced line left, outer replaced", "~~~~|![bg](code.png)|~~~~|![bg](a.png)", setBg(0, "n.png"), "~~~~|![bg](code.png)|~~~~|![bg](n.png)", 0],
  ["clear a background", "# A|---|![bg](a.png)|# B", clearBg(1), "# A|---|# B", 1],
  ["clear keeps fenced lines", "```|![bg](a.png)|```|![bg left](b.png)", clearBg(0), "```|![bg](a.png)|```", 0],
  ["clear without a background", ABC, clearBg(0), ABC, 0],
  ["set out of range", ABC, setBg(5, "n.png"), null, undefined],
];

describe("slide operations", () => {
  it.each(cases)("%s", (_name, deck, op, text, current) => {
    const edit = op(d(deck));
    if (text === null) {
      expect(edit).toBeNull();
      return;
    }
    expect(u(edit!.text)).toBe(text);
    expect(edit!.currentSlide).toBe(current);
  });

  it.each([ABC, GAP, FM, "# A|---||# B", "  # A|---|\t# B  |", "---|title: [|---|# A", "---||---|# A|---|# B"])(
    "hiding twice gives %s back, and the deck model sees the slide hidden in between",
    (deck) => {
      const text = d(deck);
      const count = parseDeck(text).slides.length;
      expect(countSlides(text)).toBe(count);
      // What the deck model shows of an unreadable block is no slide to write into.
      const first = deck.startsWith("---|title: [|") ? 1 : 0;
      if (first > 0) expect(toggleSlideHidden(text, 0)).toBeNull();
      for (let p = first; p < count; p++) {
        const hidden = toggleSlideHidden(text, p)!.text;
        expect(parseDeck(hidden).slides.map((s) => s.hidden)).toEqual(
          Array.from({ length: count }, (_, i) => i === p),
        );
        expect(toggleSlideHidden(hidden, p)!.text).toBe(text);
      }
    },
  );

  it("reads a deck whose front matter block cannot be parsed as slides, as the deck model does", () => {
    const text = d("---|title: [|---|# A");
    expect(parseDeck(text).slides.map((s) => s.raw)).toEqual(["title: [", "# A"]);
    expect(u(deleteSlide(text, 0)!.text)).toBe("# A|");
  });

  describe("a front matter block is written back byte for byte, readable or not", () => {
    // [kind, block, line end of the whole deck]
    const blocks: [string, string, string][] = [
      ["unreadable", "---|title: [unclosed|---|", "\n"],
      ["unreadable, CR LF", "---|title: [unclosed|---|", "\r\n"],
      ["unreadable, after a byte-order mark", "\uFEFF---|title: [unclosed|---|", "\n"],
      ["empty", "---||---|", "\n"],
      ["readable", "---|title: T|theme: dark|---|", "\n"],
      ["readable, CR LF", "---|title: T|---|", "\r\n"],
    ];
    const body = "# Alpha|---|# Beta|---|# Gamma|";
    // Positions count what the deck model shows, so an unreadable block's line is slide 0 there.
    const ops: [string, (at: (p: number) => number) => Op][] = [
      ["move up by the menu", (at) => move(at(1), at(0))],
      ["move by a drag", (at) => move(at(0), at(2))],
      ["duplicate", (at) => dup(at(1))],
      ["delete", (at) => del(at(2))],
      ["hide", (at) => hide(at(1))],
      ["show", (at) => (t) => hide(at(1))(hide(at(1))(t)!.text)],
      ["set a background", (at) => setBg(at(0), "x.png")],
      ["clear a background", (at) => (t) => clearBg(at(0))(setBg(at(0), "x.png")(t)!.text)],
    ];
    const cases = blocks.flatMap(([kind, block, eol]) => ops.map(([name, op]) => [kind, name, block, eol, op] as const));
    it.each(cases)("%s block, %s", (_kind, _name, block, eol, op) => {
      const lines = (t: string) => t.replace(/\|/g, eol);
      const text = lines(block + body);
      const before = parseDeck(text);
      const offset = countSlides(text) - 3;
      const edit = op((p) => p + offset)(text);
      expect(edit).not.toBeNull();
      expect(edit!.text.startsWith(lines(block))).toBe(true);
      if (eol === "\r\n") expect(edit!.text.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
      const after = parseDeck(edit!.text);
      expect(after.frontmatter).toEqual(before.frontmatter);
      if (offset > 0) expect(after.slides[0].raw).toBe(before.slides[0].raw);
    });

    it("keeps an unreadable block where it is: nothing moves into it or out of it", () => {
      const text = d("---|title: [|---|# A|---|# B");
      expect(moveSlide(text, 1, 0)).toBeNull();
      expect(moveSlide(text, 0, 2)).toBeNull();
      expect(duplicateSlide(text, 0)).toBeNull();
      expect(setSlideBackground(text, 0, "x.png")).toBeNull();
      expect(u(moveSlide(text, 2, 1)!.text)).toBe("---|title: [|---|# B||---||# A|");
      expect(moveSlide(text, 2, 1)!.currentSlide).toBe(1);
    });

    it("mending the YAML after a move makes the block front matter again", () => {
      const moved = moveSlide(d("---|title: [unclosed|---|# A|---|# B|---|# C"), 2, 1)!.text;
      const mended = moved.replace("[unclosed", "[closed]");
      expect(parseDeck(mended).frontmatter).toEqual({ title: ["closed"] });
      expect(parseDeck(mended).slides.map((s) => s.raw)).toEqual(["# B", "# A", "# C"]);
    });

    it("rebuilds a CR LF deck with CR LF", () => {
      const text = "---\r\ntitle: T\r\n---\r\n# A\r\n---\r\n# B\r\n";
      expect(moveSlide(text, 1, 0)!.text).toBe("---\r\ntitle: T\r\n---\r\n# B\r\n\r\n---\r\n\r\n# A\r\n");
      expect(deleteSlide("# A\r\n---\r\n# B", 0)!.text).toBe("# B\r\n");
    });
  });

  it("keeps CR LF line ends in place", () => {
    const text = "# A\r\n---\r\n# B\r\n";
    expect(toggleSlideHidden(text, 1)!.text).toBe("# A\r\n---\r\n<!-- hidden -->\r\n# B\r\n");
    expect(setSlideBackground(text, 1, "x.png")!.text).toBe("# A\r\n---\r\n![bg](x.png)\r\n\r\n# B\r\n");
  });

  it("encodes what would end a background line early", () => {
    expect(backgroundReference("assets/a b (1).png")).toBe("assets/a%20b%20%281%29.png");
    expect(backgroundReference("assets/x\n---\ny.png")).toBe("assets/x%0A---%0Ay.png");
    expect(backgroundReference("assets/a%20b.png")).toBe("assets/a%20b.png");
  });
});
