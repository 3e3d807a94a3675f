import { describe, expect, it } from "vitest";
import { parseDeck, splitFrontMatter, tryUpdateFrontMatter, updateFrontMatter } from "./index";

describe("splitFrontMatter", () => {
  // [name, text, front matter, body]
  const cases: [string, string, Record<string, unknown>, string][] = [
    ["mapping", "---\ntitle: Talk\n---\n# A", { title: "Talk" }, "# A"],
    ["core schema: dates stay text", "---\ndate: 2024-05-01\nn: 3\nf: 1.5\nb: true\nz: null\n---\nx", { date: "2024-05-01", n: 3, f: 1.5, b: true, z: null }, "x"],
    ["CR LF markers", "---\r\ntitle: T\r\n---\r\nbody\r\n", { title: "T" }, "body\n"],
    ["empty block needs an empty line", "---\n\n---\nbody", {}, "body"],
    ["two markers in a row are no block", "---\n---\nbody", {}, "---\n---\nbody"],
    ["closing marker at the very end closes nothing", "---\ntitle: T\n---", {}, "---\ntitle: T\n---"],
    ["not at the first character", "\n---\ntitle: T\n---\nx", {}, "\n---\ntitle: T\n---\nx"],
    ["no closing marker", "---\n# Slide\nmore", {}, "---\n# Slide\nmore"],
    ["comment-only block is an empty front matter", "---\n# Intro\n---\n# Next", {}, "# Next"],
    ["scalar document", "---\njust text\n---\nbody", {}, "body"],
    ["YAML error keeps the block as body", "---\ntitle: [unclosed\n---\nbody", {}, "---\ntitle: [unclosed\n---\nbody"],
    ["first closing line ends the block", "---\na: 1\n---\nb: 2\n---\nc", { a: 1 }, "b: 2\n---\nc"],
    ["byte-order mark before the block", "\uFEFF---\ntitle: T\n---\nbody", { title: "T" }, "body"],
  ];
  it.each(cases)("%s", (_name, text, frontmatter, body) => {
    expect(splitFrontMatter(text)).toEqual({ frontmatter, body });
  });

  it("a sequence document is the front matter as it is", () => {
    expect(splitFrontMatter("---\n- a\n- b\n---\nx").frontmatter).toEqual(["a", "b"]);
  });

  it("the lines of a broken block become the first slide", () => {
    const deck = parseDeck("---\ntitle: [x\n---\n# Real");
    expect(deck.frontmatter).toEqual({});
    expect(deck.slides.map((s) => s.raw)).toEqual(["title: [x", "# Real"]);
  });
});

describe("updateFrontMatter", () => {
  // [name, text, changes, result]
  const cases: [string, string, Record<string, unknown>, string][] = [
    ["adds a block to a deck without one", "# A\n", { title: "T" }, "---\ntitle: T\n---\n# A\n"],
    ["existing key keeps its place, new key goes last", "---\na: 1\ntitle: Old\nb: 2\n---\nx", { title: "New", theme: "dark" }, "---\na: 1\ntitle: New\nb: 2\ntheme: dark\n---\nx"],
    ["null and undefined delete", "---\ntitle: T\nauthor: A\nk: v\n---\nx", { title: null, author: undefined }, "---\nk: v\n---\nx"],
    ["deleting from a deck without a block adds none", "# A\n", { theme_overrides: null }, "# A\n"],
    ["deleting the last key leaves {}", "---\ntitle: T\n---\nx", { title: null }, "---\n{}\n---\nx"],
    ["empty block counts as a mapping", "---\n\n---\nx", { title: "T" }, "---\ntitle: T\n---\nx"],
    ["changes apply in order", "x", { a: 1, b: 2 }, "---\na: 1\nb: 2\n---\nx"],
    ["nested mapping in block style", "x", { theme_overrides: { colors: { primary: "#ff0000" } } }, '---\ntheme_overrides:\n  colors:\n    primary: "#ff0000"\n---\nx'],
    ["long strings are not folded", "x", { title: "word ".repeat(40).trim() }, `---\ntitle: ${"word ".repeat(40).trim()}\n---\nx`],
    ["double quotes where quoting is needed", "x", { title: "a: b", date: "2024-05-01" }, '---\ntitle: "a: b"\ndate: "2024-05-01"\n---\nx'],
    ["comments among the keys are dropped", "---\ntitle: T # trailing\n# mid\nk: v\n---\nx", { author: "A" }, "---\ntitle: T\nk: v\nauthor: A\n---\nx"],
    ["leading comment lines are kept", "---\n# note\n\ntitle: T\n---\nx", { author: "A" }, "---\n# note\ntitle: T\nauthor: A\n---\nx"],
    ["CR LF: new block in LF, body untouched", "---\r\ntitle: T\r\n---\r\nbody\r\nmore\r\n", { title: "U" }, "---\ntitle: U\n---\nbody\r\nmore\r\n"],
    ["YAML error: unchanged", "---\ntitle: [x\n---\nbody", { title: "T" }, "---\ntitle: [x\n---\nbody"],
    ["scalar block: unchanged", "---\nhello\n---\nbody", { title: "T" }, "---\nhello\n---\nbody"],
    ["sequence block: unchanged", "---\n- a\n---\nbody", { title: "T" }, "---\n- a\n---\nbody"],
    ["comment-only block keeps its lines", "---\n# Intro\n## Sub\n---\n# Next", { theme: "dark" }, "---\n# Intro\n## Sub\ntheme: dark\n---\n# Next"],
    ["comment-only block, emptied", "---\n# Intro\n---\n# Next", { theme: null }, "---\n# Intro\n{}\n---\n# Next"],
    ["byte-order mark stays in front", "\uFEFF---\ntitle: T\n---\nbody", { title: "U" }, "\uFEFF---\ntitle: U\n---\nbody"],
    ["byte-order mark, no block yet", "\uFEFF# A", { title: "T" }, "\uFEFF---\ntitle: T\n---\n# A"],
  ];
  it.each(cases)("%s", (_name, text, changes, result) => {
    expect(updateFrontMatter(text, changes)).toBe(result);
  });

  it("unknown keys survive a rewrite and read back the same", () => {
    const text = "---\ntitle: T\ncustom:\n  list: [1, 2]\n  flag: true\naspect_ratio: \"4:3\"\n---\n# A";
    const out = updateFrontMatter(text, { author: "Ann" });
    expect(splitFrontMatter(out).frontmatter).toEqual({
      title: "T",
      custom: { list: [1, 2], flag: true },
      aspect_ratio: "4:3",
      author: "Ann",
    });
  });

  it("a deck saved with a byte-order mark keeps one block", () => {
    const once = updateFrontMatter("\uFEFF---\ntitle: T\n---\n# A", { theme: "dark" });
    const twice = updateFrontMatter(once, { theme: "light" });
    expect(twice.startsWith("\uFEFF---\n")).toBe(true);
    expect(twice.slice(1).match(/^---$/gm)).toHaveLength(2);
    expect(parseDeck(twice).slides.map((s) => s.raw)).toEqual(["# A"]);
  });
});

describe("updateFrontMatter on blocks with anchors and aliases", () => {
  // Ten levels of ten aliases each: 10^10 leaves if written out.
  const laughs = ["l0: &l0 [x, x, x, x, x, x, x, x, x, x]"]
    .concat(Array.from({ length: 9 }, (_, i) => `l${i + 1}: &l${i + 1} [${Array(10).fill(`*l${i}`).join(", ")}]`))
    .join("\n");
  // [name, text, changes, result]
  const cases: [string, string, Record<string, unknown>, string][] = [
    ["cyclic alias, nothing to change: untouched", "---\nloop: &a [*a]\n---\nx", { theme_overrides: null }, "---\nloop: &a [*a]\n---\nx"],
    ["cyclic alias, one key rewritten in place", "---\nloop: &a [*a]\ntitle: Old\n# kept\n---\nx", { title: "New" }, "---\nloop: &a [*a]\ntitle: New\n# kept\n---\nx"],
    ["nested aliases, nothing to change: untouched", `---\n${laughs}\n---\nx`, { theme_overrides: null, theme: undefined }, `---\n${laughs}\n---\nx`],
    ["nested aliases, a new key goes last", `---\n${laughs}\n---\nx`, { theme: "dark" }, `---\n${laughs}\ntheme: dark\n---\nx`],
    ["same value again: untouched", "---\nbase: &b {a: 1}\ntheme_overrides: {colors: {primary: \"#ff0000\"}}\nuse: *b\n---\nx", { theme_overrides: { colors: { primary: "#ff0000" } } }, "---\nbase: &b {a: 1}\ntheme_overrides: {colors: {primary: \"#ff0000\"}}\nuse: *b\n---\nx"],
    ["a multi-line entry is replaced whole", "---\nbase: &b [1]\ntheme_overrides:\n  colors:\n    primary: \"#000000\"\n\nuse: *b\n---\nx", { theme_overrides: { logo_opacity: 0.5 } }, "---\nbase: &b [1]\ntheme_overrides:\n  logo_opacity: 0.5\n\nuse: *b\n---\nx"],
    ["deleting a key keeps the rest", "---\na: &x [1]\nb: *x\ntheme: dark\n---\nx", { theme: null }, "---\na: &x [1]\nb: *x\n---\nx"],
    ["CR LF lines stay CR LF", "---\r\na: &x 1\r\nb: *x\r\ntitle: T\r\n---\r\nbody", { title: "U" }, "---\r\na: &x 1\r\nb: *x\r\ntitle: U\r\n---\r\nbody"],
    ["an anchor on a changed key that others use: whole block, values kept", "---\ntitle: &t Talk\nsub: *t\n---\nx", { title: "New" }, "---\ntitle: New\nsub: Talk\n---\nx"],
  ];
  it.each(cases)("%s", (_name, text, changes, result) => {
    expect(updateFrontMatter(text, changes)).toBe(result);
  });

  it("refuses a rewrite that would write a shared value out hundreds of times", () => {
    const text = `---\ntitle: &s ${"x".repeat(1000)}\nlist: [${Array(200).fill("*s").join(", ")}]\n---\nx`;
    expect(tryUpdateFrontMatter(text, { title: "New" })).toBeNull();
    expect(updateFrontMatter(text, { title: "New" })).toBe(text);
  });
});
