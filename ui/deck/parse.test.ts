import fc from "fast-check";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { createDeckParser, loadTypesetter, parseDeck, typesetter } from "./index";
import { createSlideSplitter, deckStartOf, splitSlideTexts } from "./parse";
import type { LayoutName, SlideElement } from "./index";

const raws = (text: string) => parseDeck(text).slides.map((s) => s.raw);

describe("slide cutting", () => {
  it.each<[string, string, string[]]>([
    ["separator lines", "a\n---\nb", ["a", "b"]],
    ["two separators and one at the end", "a\n---\n---\nb\n---\n", ["a", "b"]],
    ["four dashes, trailing or leading spaces do not cut", "a\n----\nb\n--- \nc\n ---\nd", ["a\n----\nb\n--- \nc\n ---\nd"]],
    ["a separator inside a code fence still cuts", "```\nx\n---\ny\n```", ["```\nx", "y\n```"]],
    ["under a paragraph line it cuts instead of making a heading", "Title\n---\nBody", ["Title", "Body"]],
    ["first line --- with no closing marker", "---\n# A", ["# A"]],
    ["CR LF and lone CR", "a\r\n---\r\nb\r---\rc", ["a", "b", "c"]],
    ["blank text", "  \n\n ", []],
    ["pieces are trimmed", "\n\n  a  \n\n---\n b", ["a", "b"]],
  ])("%s", (_name, text, expected) => {
    expect(raws(text)).toEqual(expected);
  });

  it("indexes count kept slides, hidden ones included", () => {
    const deck = parseDeck("---\ntitle: T\n---\n\n---\na\n---\n<!-- hidden -->\nb\n---\nc");
    expect(deck.slides.map((s) => [s.index, s.hidden])).toEqual([
      [0, false],
      [1, true],
      [2, false],
    ]);
    expect(deck.frontmatter).toEqual({ title: "T" });
  });
});

describe("the start of a deck still being read", () => {
  // Wherever the read has got to, the start's slides are the whole deck's
  // first ones, each whole, and no more than asked for.
  // Name, text, and the slides beyond those asked for that a block which
  // does not read makes (its lines are then a slide of the deck).
  it.each([
    ["slides under a block", "---\ntitle: T\n---\n# One\n\n- a\n---\n## Two\ntext\n---\n## Three\n", 0],
    ["no block, blank slides and a separator at the very start", "---\n# A\n---\n\n---\n## B\n--- \nstill B\n---\nC", 0],
    ["a block that does not read as YAML", "---\ntitle: [\n---\n# A\n---\n# B\n", 1],
    ["CR LF line ends and a byte-order mark", "\uFEFF---\r\ntitle: T\r\n---\r\n# A\r\n---\r\n# B\r\n---\r\n# C", 0],
    ["a heading underlined with dashes and a fence holding ---", "Title\n---\nBody\n```\nx\n---\ny\n```\n---\nlast", 0],
  ])("%s", (_, text, extra) => {
    const whole = parseDeck(text).slides;
    for (const slides of [1, 2, 8]) {
      for (let read = 0; read <= text.length; read++) {
        const start = deckStartOf(text.slice(0, read), slides);
        if (start === null) continue;
        const got = createDeckParser().parse(start).slides;
        expect(got.length).toBeGreaterThan(0);
        expect(got.length).toBeLessThanOrEqual(slides + extra);
        expect(got, `${slides} slides from ${read} characters`).toEqual(whole.slice(0, got.length));
      }
      // All of the text read: every slide but the last is known whole.
      expect(createDeckParser().parse(deckStartOf(text, slides) ?? "").slides.length).toBe(Math.min(slides + extra, whole.length - 1));
    }
  });

  it.each([
    ["a block not closed yet", "---\ntitle: T\n---"],
    ["a block not closed yet, with a separator-like line in it", "---\ntitle: T\nbody\n"],
    ["one slide, its closing line not read", "# A\n\n- a\n---"],
    ["nothing but blank slides", "\n---\n  \n---\n"],
  ])("knows nothing from %s", (_, start) => {
    expect(deckStartOf(start, 8)).toBeNull();
  });
});

describe("record reuse", () => {
  const deck = ["# One", "## Two\n\n- a", "## Three\n\n$x$", "## Four"];
  const join = (slides: string[]) => `---\ntitle: T\n---\n${slides.join("\n\n---\n\n")}`;

  it("editing one slide keeps every other record the same object", () => {
    const before = parseDeck(join(deck)).slides;
    const edited = [...deck];
    edited[1] = "## Two\n\n- ab";
    const after = parseDeck(join(edited)).slides;
    expect(after.map((s, i) => s === before[i])).toEqual([true, false, true, true]);
    expect(after[1].elements).toEqual([
      { type: "list", ordered: false, items: [{ text: "ab", html: "ab", children: [] }] },
    ]);
  });

  it("a front matter change alone keeps all records", () => {
    const before = parseDeck(join(deck)).slides;
    const after = parseDeck(join(deck).replace("title: T", "title: U")).slides;
    expect(after.every((s, i) => s === before[i])).toBe(true);
  });

  it("inserting a slide rebuilds the ones below with their new index", () => {
    const before = parseDeck(join(deck)).slides;
    const after = parseDeck(join(["# One", "## New", ...deck.slice(1)])).slides;
    expect(after.map((s, i) => s === before[i])).toEqual([true, false, false, false, false]);
    expect(after.slice(2).map((s) => [s.index, s.title])).toEqual([
      [2, "Two"],
      [3, "Three"],
      [4, "Four"],
    ]);
    // A moved slide is a new record holding the same content.
    expect(after[2].elements).toBe(before[1].elements);
  });

  it("the same text twice is two records with their own index", () => {
    const slides = parseDeck("# A\n---\n# A").slides;
    expect(slides[0]).not.toBe(slides[1]);
    expect(slides.map((s) => s.index)).toEqual([0, 1]);
  });
});

describe("hostile text", () => {
  const hostile: [string, string][] = [
    ["1 MB of ||| on one line", "|||".repeat(350_000)],
    ["column breaks on their own lines", "|||\n".repeat(20_000)],
    ["control characters", "\u0000\u0001\u0007\b\u001b[31m\u007f\u0085\uFFFE\uFFFF\uD800 \uDFFF\u2028\u2029"],
    ["deeply nested quotes", `${">".repeat(10_000)} x`],
    ["deeply nested lists", `${"- ".repeat(1_000)}x`],
    ["deep emphasis", `${"*".repeat(2_000)}a${"*".repeat(2_000)}`],
    ["unbalanced brackets", `${"[".repeat(5_000)}${"](".repeat(5_000)}`],
    ["deep TeX", `$${"{".repeat(5_000)}x${"}".repeat(5_000)}$`],
    ["open fences and comments", "```\n<!--\n~~~\n$$\n???\n"],
    ["YAML alias bomb", `---\na: &a ["x","x"]\nb: &b [*a,*a,*a,*a]\nc: &c [*b,*b,*b,*b]\nd: [*c,*c,*c,*c]\n---\n# A`],
  ];
  it.each(hostile)("%s", (_name, text) => {
    const deck = parseDeck(text);
    expect(Array.isArray(deck.slides)).toBe(true);
    for (const s of deck.slides) expect(typeof s.layout).toBe("string");
  }, 120_000);

  // Pieces of the deck syntax, so random text exercises the parser's paths
  // rather than only plain words.
  const pieces = [
    "---", "\n", "\r\n", "\r", " ", "\t", "|||", "```", "~~~", "$$", "$", "???", "!toc", "!ref[", "]", "(", ")",
    "!youtube[", "!video[", "!poll[", "!progress[", "50", "![bg left](", "![", "<!--", "-->", " layout:", " hidden",
    ">", "> [!", "note", "- ", "1. ", "* ", "_", "~~", "|", ":-:", "#", "## ", "<u>", "</u>", "<script>", "&#106;",
    "javascript:", "https://", "x", "\\", "\u0000", "\uFEFF", "\uD800", "日本", "\\frac{", "}", "{",
  ];
  const deckText = fc.array(fc.constantFrom(...pieces), { maxLength: 300 }).map((a) => a.join(""));

  it("parseDeck accepts any text", () => {
    fc.assert(
      fc.property(fc.oneof(deckText, fc.string({ unit: "binary", maxLength: 500 })), (text) => {
        const deck = parseDeck(text);
        for (const [i, s] of deck.slides.entries()) {
          expect(s.index).toBe(i);
          expect(s.raw).toBe(s.raw.trim());
        }
      }),
      { numRuns: 300 },
    );
  }, 120_000);
});

describe("sample deck", () => {
  const examples = join(dirname(fileURLToPath(import.meta.url)), "../../examples");
  const text = readFileSync(join(examples, "sample-deck.md"), "utf8");
  const deck = parseDeck(text);

  it("shows every automatic layout", () => {
    const automatic = deck.slides.filter((s) => s.layoutOverride === undefined).map((s) => s.layout);
    const all: LayoutName[] = [
      "title", "section", "title-content", "title-image", "split", "full-bleed", "quote",
      "two-column", "bsp", "grid", "media", "code", "math", "blank",
    ];
    expect(new Set(automatic)).toEqual(new Set(all));
  });

  it("uses every element kind", () => {
    const kinds = new Set<SlideElement["type"]>(deck.slides.flatMap((s) => s.elements.map((e) => e.type)));
    expect([...kinds].sort()).toEqual(
      ["blockquote", "code", "column-break", "image", "list", "math", "mermaid", "paragraph", "poll", "progress", "table", "toc", "video", "youtube"],
    );
    const quotes = deck.slides.flatMap((s) => s.elements).filter((e) => e.type === "blockquote");
    expect(quotes.some((q) => q.calloutType)).toBe(true);
    expect(quotes.some((q) => q.attribution)).toBe(true);
  });

  it("names only media that exist beside it", () => {
    const refs = new Set(text.match(/assets\/[^\s)"']+/g));
    expect(refs.size).toBeGreaterThan(0);
    for (const ref of refs) expect(() => readFileSync(join(examples, ref))).not.toThrow();
  });
});

describe("a parser that reuses slides", () => {
  const piece = fc.constantFrom("# A", "## B", "- x", "text", "$x$", "```", "~~~", "<!-- hidden -->", "![bg](a.png)", "???", "---", "", " ");
  const docArb = fc.array(piece, { maxLength: 40 }).map((lines) => lines.join("\n"));
  // An edit: replace the text between two places with some lines.
  const editArb = fc.tuple(fc.nat(), fc.nat(), fc.array(piece, { maxLength: 4 }).map((l) => l.join("\n")));
  const applyEdit = (text: string, [a, b, insert]: [number, number, string]) => {
    const from = Math.min(a, b) % (text.length + 1);
    const to = Math.min(text.length, from + (Math.max(a, b) % 12));
    return text.slice(0, from) + insert + text.slice(to);
  };
  const frontArb = fc.constantFrom("", "---\ntitle: T\n---\n", "---\ntitle: [\n---\n", "---\naspect_ratio: 4:3\n---\n");

  it("gives the deck a fresh parse gives, after any run of edits, whole or in slices", async () => {
    await fc.assert(
      fc.asyncProperty(frontArb, docArb, fc.array(editArb, { maxLength: 6 }), fc.boolean(), async (front, doc, edits, sliced) => {
        const parser = createDeckParser();
        let text = front + doc;
        parser.parse(text);
        for (const edit of edits) {
          text = applyEdit(text, edit);
          const reused = sliced ? await parser.parseInSlices(text, { sliceMs: 0 }) : parser.parse(text);
          expect(reused).toEqual(createDeckParser().parse(text));
        }
      }),
      { numRuns: 200 },
    );
  }, 120_000);

  it("cuts as a fresh cut does, after any run of edits down to single characters next to the separators", () => {
    const chars = fc.constantFrom("-", "\n", " ", "a", "---", "\n---\n");
    const charEdit = fc.tuple(fc.nat(), fc.nat(3), fc.array(chars, { maxLength: 3 }).map((c) => c.join("")));
    // Slides of thousands of characters on either side, so that texts are compared block by block.
    const long = `${"word ".repeat(1000)}\n---\n${"more ".repeat(1000)}\n`;
    fc.assert(
      fc.property(docArb, fc.array(charEdit, { maxLength: 12 }), fc.boolean(), (doc, edits, padded) => {
        const split = createSlideSplitter();
        let text = padded ? long + doc + long : doc;
        split(text);
        for (const [at, removed, insert] of edits) {
          const from = at % (text.length + 1);
          text = text.slice(0, from) + insert + text.slice(Math.min(text.length, from + removed));
          expect(split(text)).toEqual(splitSlideTexts(text));
        }
      }),
      { numRuns: 500 },
    );
  });

  it("told where each edit lies, gives the deck a fresh parse gives, also when told less than changed", () => {
    const crPiece = fc.constantFrom("# A", "- x", "text", "---", "", " ", "\r", "\r\n---\r\n");
    const crDoc = fc.array(fc.oneof(piece, crPiece), { maxLength: 30 }).map((lines) => lines.join("\n"));
    const front = fc.constantFrom("", "\uFEFF", "---\ntitle: T\n---\n", "\uFEFF---\ntitle: T\n---\n", "---\r\ntitle: T\r\n---\r\n", "---\ntitle: [\n---\n", "---\ntitle: open\n");
    const crEdit = fc.tuple(fc.nat(), fc.nat(), fc.array(fc.oneof(piece, crPiece), { maxLength: 4 }).map((l) => l.join("\n")));
    // How much of the unchanged start and end the parser is told of.
    const told = fc.tuple(fc.nat(3), fc.nat(3));
    // Whether the edit also hands over what lies between, as the editor does.
    fc.assert(
      fc.property(front, crDoc, fc.array(fc.tuple(crEdit, told, fc.boolean()), { maxLength: 8 }), (head, doc, edits) => {
        const parser = createDeckParser();
        let text = head + doc;
        parser.parse(text);
        for (const [[a, b, insert], [lessBefore, lessAfter], handed] of edits) {
          const from = Math.min(a, b) % (text.length + 1);
          const to = Math.min(text.length, from + (Math.max(a, b) % 12));
          const previous = text;
          text = text.slice(0, from) + insert + text.slice(to);
          const prefix = Math.max(0, from - lessBefore);
          const suffix = Math.max(0, previous.length - to - lessAfter);
          const edit = { previous, prefix, suffix, ...(handed ? { inserted: text.slice(prefix, text.length - suffix) } : {}) };
          expect(parser.parse(text, edit)).toEqual(createDeckParser().parse(text));
        }
      }),
      { numRuns: 500 },
    );
  });

  it("told where a key went, hands back every other slide's record as it was", () => {
    const parser = createDeckParser();
    const slides = Array.from({ length: 200 }, (_, i) => `## Slide ${i}\n\n- point ${i}`);
    const text = `---\ntitle: T\n---\n${slides.join("\n---\n")}`;
    const before = parser.parse(text).slides;
    const at = text.indexOf("point 100") + 5;
    const typed = text.slice(0, at) + "x" + text.slice(at);
    const after = parser.parse(typed, { previous: text, prefix: at, suffix: text.length - at }).slides;
    expect(after.filter((s, i) => s !== before[i]).map((s) => s.index)).toEqual([100]);
    // A new divider renumbers the slides after it, and only those.
    const split = typed.slice(0, at) + "\n---\n" + typed.slice(at);
    const renumbered = parser.parse(split, { previous: typed, prefix: at, suffix: typed.length - at }).slides;
    expect(renumbered).toHaveLength(201);
    expect(renumbered.slice(0, 100).every((s, i) => s === after[i])).toBe(true);
    expect(renumbered.slice(102).every((s, i) => s.index === i + 102 && s.elements === after[i + 101].elements)).toBe(true);
  });

  it("after many keys in one slide, slides that then move are still not built again", () => {
    const parser = createDeckParser();
    const rest = Array.from({ length: 50 }, (_, i) => `## Slide ${i}\n\n- point ${i}`).join("\n---\n");
    let typed = "";
    let deck = parser.parse(`# Typed\n---\n${rest}`);
    const before = deck.slides;
    // Enough keys to clear the texts typed past more than once.
    for (let k = 0; k < 400; k++) deck = parser.parse(`# Typed ${(typed += "x")}\n---\n${rest}`);
    const moved = parser.parse(`# New first\n---\n# Typed ${typed}\n---\n${rest}`);
    expect(moved.slides.slice(2).every((s, i) => s.elements === before[i + 1].elements && s.index === i + 2)).toBe(true);
  });

  it("cuts a sliced parse's first slice to its own length, and the later ones to theirs", async () => {
    const text = Array.from({ length: 6 }, (_, i) => `# S${i}`).join("\n---\n");
    const seen: number[] = [];
    const deck = await createDeckParser().parseInSlices(text, {
      firstSliceMs: 0,
      sliceMs: 60_000,
      onSlice: (done) => seen.push(done.slides.length),
    });
    expect(seen).toEqual([1]);
    expect(deck?.slides.map((s) => s.title)).toEqual(["S0", "S1", "S2", "S3", "S4", "S5"]);
  });

  it.each([
    ["fast slides", 60_000, [4]],
    ["a slice's time spent before then", 0, [1, 2, 3, 4, 5]],
  ])("a sliced parse's first slice builds a screen of slides, unless %s", async (_, sliceMs, expected) => {
    const text = Array.from({ length: 6 }, (_, i) => `# S${i}`).join("\n---\n");
    const seen: number[] = [];
    const deck = await createDeckParser().parseInSlices(text, {
      firstSliceMs: 0,
      firstSlides: 4,
      sliceMs,
      onSlice: (done) => seen.push(done.slides.length),
    });
    expect(seen).toEqual(expected);
    expect(deck?.slides).toHaveLength(6);
  });

  it("stops a sliced parse when told, and keeps what the last finished parse built", async () => {
    const parser = createDeckParser();
    const text = "# A\n---\n# B\n---\n# C";
    const first = parser.parse(text);
    const signal = { aborted: false };
    const seen: number[] = [];
    const other = parser.parseInSlices("# X\n---\n# Y\n---\n# Z", {
      sliceMs: 0,
      signal,
      onSlice: (done) => {
        seen.push(done.slides.length);
        signal.aborted = true;
      },
    });
    expect(await other).toBeNull();
    expect(seen).toEqual([1]);
    expect(parser.unbuiltSlides(text)).toBe(0);
    // The slide built before the stop is not built again.
    expect(parser.unbuiltSlides("# X\n---\n# Y\n---\n# Z")).toBe(2);
    expect(parser.unbuiltLength(text)).toBe(0);
    expect(parser.unbuiltLength("# X\n---\n# Y\n---\n# Z")).toBeGreaterThanOrEqual("# Y# Z".length);
    expect(parser.unbuiltLength("# X\n---\n# Y\n---\n# Z")).toBeLessThan("# X\n---\n# Y\n---\n# Z".length - 3);
    expect(parser.parse(text).slides.every((s, i) => s === first.slides[i])).toBe(true);
  });
});

describe("a parser and the maths typesetter", () => {
  // Last in this file: the typesetter stays loaded once it is.
  it("reads the slides it read before the typesetter was there again once it is, and the others as they were", async () => {
    expect(typesetter()).toBeNull();
    const parser = createDeckParser();
    const text = "# Maths\n\n$x^2$\n\n---\n\n# Plain";
    const before = parser.parse(text);
    expect(before.slides[0].elements).toMatchObject([{ type: "paragraph", html: "<code>x^2</code>" }]);
    await loadTypesetter();
    const after = parser.parse(text);
    expect(JSON.stringify(after.slides[0].elements)).toContain('class=\\"katex\\"');
    expect(after).toEqual(createDeckParser().parse(text));
    // Read again, the deck stays as it is.
    expect(parser.parse(text).slides[0]).toBe(after.slides[0]);
  });
});
