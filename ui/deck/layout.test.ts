import { describe, expect, it } from "vitest";
import {
  chooseLayout,
  countContentGroups,
  displayWidth,
  estimateLines,
  groupProgressBars,
  parseSlide,
  splitColumns,
} from "./index";
import type { LayoutName, ListItem, SlideElement } from "./index";

const items = (n: number, text = "item") =>
  Array.from({ length: n }, (_, i) => `- ${text} ${i}`).join("\n");

describe("chooseLayout through parseSlide", () => {
  // [name, slide Markdown, layout]
  const cases: [string, string, LayoutName][] = [
    ["level-1 title", "# Talk\n\nsubtitle", "title"],
    ["level-1 title beats a YouTube line", "# Talk\n!youtube[v](https://y/x)", "title"],
    ["YouTube", "## Watch\n!youtube[v](https://y/x)\nText", "media"],
    ["poll", "!poll[Vote](https://p/1)", "media"],
    ["column break", "## T\nleft\n|||\nright", "two-column"],
    ["a single video", "!video[Clip](c.mp4)", "media"],
    ["a video beside text is not media", "## T\n!video[Clip](c.mp4)\nText", "bsp"],
    ["code and diagrams only", "## T\n```js\nx\n```\n```mermaid\ngraph\n```", "code"],
    ["math only", "$$\na\n$$\n$$\nb\n$$", "math"],
    ["untitled single image", "![a](a.png)", "full-bleed"],
    ["untitled single quote", "> words", "quote"],
    ["untitled single callout is not a quote", "> [!note]\n> words", "title-content"],
    ["empty slide", "<!-- hidden -->", "blank"],
    ["level-2 title alone", "## Part two", "section"],
    ["level-3 title alone", "### Aside", "title-content"],
    ["title and one image", "## T\n![a](a.png)", "title-image"],
    ["title, image and text", "## T\n![a](a.png)\n\nText", "split"],
    ["title, progress bars and an image", "## T\n!progress[a](1)\n!progress[b](2)\n!progress[c](3)\n![i](i.png)", "split"],
    ["title, image and table", "## T\n![a](a.png)\n\n| a |\n|---|\n| 1 |", "title-content"],
    ["paragraph and code", "## T\nText\n```js\nx\n```", "bsp"],
    ["progress bars count as one group", "## T\n!progress[a](1)\n!progress[b](2)\n!progress[c](3)\n```\nx\n```", "bsp"],
    ["four images", "## T\n![a](a.png)\n\n![b](b.png)\n\n![c](c.png)\n\n![d](d.png)", "grid"],
    ["math with text never becomes bsp", "## T\n$$\nx\n$$\nText", "title-content"],
    ["eleven list items", `## T\n${items(11)}`, "two-column"],
    ["ten list items", `## T\n${items(10)}`, "title-content"],
    ["one long paragraph", `## T\n${"x".repeat(950)}`, "title-content"],
    ["two long paragraphs", `## T\n${"x".repeat(500)}\n\n${"x".repeat(500)}`, "two-column"],
    ["layout comment wins", "# Big\n<!-- layout: grid -->", "grid"],
    ["unknown layout name is kept", "<!-- layout: fancy -->\n# Big", "fancy" as LayoutName],
  ];
  it.each(cases)("%s", (_name, md, layout) => {
    expect(parseSlide(md, 0).layout).toBe(layout);
  });

  it("a single list or toc needs more than one item", () => {
    const list: SlideElement = { type: "list", ordered: false, items: [{ text: "x".repeat(2000), html: "", children: [] }] };
    expect(chooseLayout([list], 2, true)).toBe("title-content");
    const toc: SlideElement = { type: "toc", entries: Array.from({ length: 11 }, (_, i) => ({ title: `S${i}`, index: i })) };
    expect(chooseLayout([toc], 2, true)).toBe("two-column");
  });
});

describe("estimates", () => {
  it.each<[string, number]>([
    ["abc", 3],
    ["日本語", 6],
    ["한국", 4],
    ["𠀀", 2],
    ["ｱ", 1],
    ["", 0],
  ])("displayWidth(%j)", (text, width) => {
    expect(displayWidth(text)).toBe(width);
  });

  const p = (text: string, html = text): SlideElement => ({ type: "paragraph", text, html });
  it.each<[string, SlideElement[], number]>([
    ["short paragraph", [p("hi")], 1],
    ["91 characters", [p("x".repeat(91))], 2],
    ["lines counted apart, empty ones dropped", [p("a\n\nb\n")], 2],
    ["CJK paragraph of 460 characters", [p("中".repeat(460))], 11],
    ["rule paragraph", [p("", "<hr>")], 0],
    ["heading paragraph by its text", [p("Heading", "<h2>Heading</h2>")], 1],
    ["nested list items", [{ type: "list", ordered: false, items: [{ text: "x".repeat(71), html: "", children: [{ text: "y", html: "", children: [] }] }] }], 3],
    ["toc entries", [{ type: "toc", entries: [{ title: "a", index: 0 }, { title: "x".repeat(140), index: 1 }] }], 3],
    ["other elements", [{ type: "code", lang: "", value: "x\n".repeat(50) }, { type: "progress", label: "", value: 1 }], 4],
  ])("estimateLines: %s", (_name, elements, lines) => {
    expect(estimateLines(elements)).toBe(lines);
  });
});

describe("grouping and columns", () => {
  const bar = (label: string): SlideElement => ({ type: "progress", label, value: 1 });
  const para = (text: string): SlideElement => ({ type: "paragraph", text, html: text });

  it("consecutive progress bars form one group", () => {
    const els = [bar("a"), bar("b"), para("x"), bar("c"), para("y"), para("z")];
    expect(groupProgressBars(els).map((g) => g.map((e) => ("label" in e ? e.label : e.type)))).toEqual([
      ["a", "b"],
      ["paragraph"],
      ["c"],
      ["paragraph"],
      ["paragraph"],
    ]);
    expect(countContentGroups(els)).toBe(5);
  });

  const sized = (lines: number) => para(Array.from({ length: lines }, () => "line").join("\n"));
  it.each<[number[], number]>([
    [[10, 1, 1], 1],
    [[1, 1, 10], 3],
    [[1, 1, 1, 1], 2],
    [[], 0],
  ])("balanced split of %j keeps %i on the left", (sizes, left) => {
    const [l, r] = splitColumns(sizes.map(sized));
    expect([l.length, r.length]).toEqual([left, sizes.length - left]);
  });

  it("a single list splits by items, both halves keep the flag, an ordered second half counts on", () => {
    const item = (t: string): ListItem => ({ text: t, html: t, children: [] });
    const items = ["a", "b", "c", "d"].map(item);
    expect(splitColumns([{ type: "list", ordered: true, items }])).toEqual([
      [{ type: "list", ordered: true, items: [item("a"), item("b")] }],
      [{ type: "list", ordered: true, items: [item("c"), item("d")], numberStart: 2 }],
    ]);
    expect(splitColumns([{ type: "list", ordered: false, items }])).toEqual([
      [{ type: "list", ordered: false, items: [item("a"), item("b")] }],
      [{ type: "list", ordered: false, items: [item("c"), item("d")] }],
    ]);
  });

  it("eleven numbered steps read 1-6 and 7-11", () => {
    const steps = Array.from({ length: 11 }, (_, i) => `${i + 1}. Step ${i + 1}`).join("\n");
    const slide = parseSlide(`## Eleven steps\n\n${steps}`, 0);
    expect(slide.layout).toBe("two-column");
    const [[left], [right]] = splitColumns(slide.elements);
    expect(left).toMatchObject({ type: "list", ordered: true });
    expect(left.type === "list" && left.items.length).toBe(6);
    expect(left.type === "list" && left.numberStart).toBeUndefined();
    expect(right).toMatchObject({ type: "list", ordered: true, numberStart: 6 });
  });

  it("a single toc splits by entries and the second half numbers on", () => {
    const entries = [0, 1, 2].map((i) => ({ title: `S${i}`, index: i }));
    expect(splitColumns([{ type: "toc", entries }])).toEqual([
      [{ type: "toc", entries: entries.slice(0, 2) }],
      [{ type: "toc", entries: entries.slice(2), numberStart: 2 }],
    ]);
  });
});
