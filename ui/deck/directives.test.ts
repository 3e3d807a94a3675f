import { describe, expect, it } from "vitest";
import {
  extractBackground,
  extractDirectives,
  formatBackgroundLine,
  parseBackgroundLine,
  parseDeck,
  splitSpeakerNotes,
} from "./index";
import type { BackgroundImage } from "./index";

describe("background line", () => {
  const cases: [string, BackgroundImage | undefined][] = [
    ["![bg](a.png)", { src: "a.png", size: "cover" }],
    ["  ![bg](  a b.png  )  ", { src: "a b.png", size: "cover" }],
    ["![bg left fit](a.png)", { src: "a.png", side: "left", size: "contain" }],
    ["![bg RIGHT Contain](a.png)", { src: "a.png", side: "right", size: "contain" }],
    ["![bg left right](a.png)", { src: "a.png", side: "left", size: "cover" }],
    ["![bg leftish](a.png)", { src: "a.png", size: "cover" }],
    ["![bgx](a.png)", undefined],
    ["![bg](a.png) trailing", undefined],
    ["![bg]()", undefined],
    ["![background](a.png)", undefined],
  ];
  it.each(cases)("%j", (line, expected) => {
    expect(parseBackgroundLine(line)).toEqual(expected);
  });

  it.each<[BackgroundImage, string]>([
    [{ src: "a.png", size: "cover" }, "![bg](a.png)"],
    [{ src: "a.png", size: "contain" }, "![bg contain](a.png)"],
    [{ src: "a.png", side: "right", size: "contain" }, "![bg right contain](a.png)"],
    [{ src: "a.png", side: "left", size: "cover" }, "![bg left](a.png)"],
  ])("formats %j", (bg, line) => {
    expect(formatBackgroundLine(bg)).toBe(line);
    expect(parseBackgroundLine(line)).toEqual(bg);
  });

  it("removes every background line outside fences; the first counts", () => {
    const text = "![bg](one.png)\n# T\n```\n![bg](code.png)\n```\n![bg left](two.png)";
    expect(extractBackground(text)).toEqual({
      text: "# T\n```\n![bg](code.png)\n```",
      background: { src: "one.png", size: "cover" },
    });
  });
});

describe("directive lines", () => {
  // [name, slide text, text handed to Markdown]
  const lines: [string, string, string][] = [
    ["column break", "a\n|||\nb", "a\n<!-- column-break -->\nb"],
    ["indented element line, placeholder unindented", "   !toc", "<!-- wexa-el:0 -->"],
    ["element lines share one counter", "!youtube[a](u)\n!poll[b](p)\n!toc", "<!-- wexa-el:0 -->\n<!-- wexa-el:1 -->\n<!-- wexa-el:2 -->"],
    ["list marker: plain text", "- !toc", "- !toc"],
    ["quote marker: plain text", "> !video[a](b)", "> !video[a](b)"],
    ["table pipe: plain text", "| !toc |", "| !toc |"],
    ["something after the element: plain text", "!youtube[a](b) more", "!youtube[a](b) more"],
    ["progress with a sign: plain text", "!progress[Done](-5)", "!progress[Done](-5)"],
    ["progress with a percent sign: plain text", "!progress[Done](50%)", "!progress[Done](50%)"],
    ["progress with an exponent: plain text", "!progress[Done](1e2)", "!progress[Done](1e2)"],
    ["reference line removed", "a\n!ref[Source]\nb", "a\nb"],
    ["layout comment line removed", "<!-- layout: grid -->\n# T", "# T"],
    ["text after the layout comment stays", "<!-- layout: quote --> Hello", "Hello"],
    ["layout-looking line without a name is removed", "<!-- layout: -->\nx", "x"],
    ["hidden comment line removed", "<!--hidden-->\nx", "x"],
    ["hidden comment with text after stays", "<!-- hidden --> x", "<!-- hidden --> x"],
    ["one-line display math", "$$E=mc^2$$", "$$\nE=mc^2\n$$"],
    ["display math takes first to last $$", "$$a$$ $$b$$", "$$\na$$ $$b\n$$"],
    ["bare $$ is a math fence", "$$\nx\n$$", "$$\nx\n$$"],
    ["$$$$ is too short to be math", "$$$$", "$$$$"],
    ["lines inside a fence are never special", "```\n|||\n!toc\n!ref[x]\n$$a$$\n<!-- layout: grid -->\n```", "```\n|||\n!toc\n!ref[x]\n$$a$$\n<!-- layout: grid -->\n```"],
    ["tilde fences count too", "~~~\n|||\n~~~", "~~~\n|||\n~~~"],
    ["other lines keep their indentation", "  text\n|||", "text\n<!-- column-break -->"],
  ];
  it.each(lines)("%s", (_name, input, output) => {
    expect(extractDirectives(input).text).toBe(output);
  });

  it("builds the placeholder elements", () => {
    const d = extractDirectives(
      "!youtube[Talk](https://youtu.be/x)\n!video[](clip.mp4)\n!poll[Vote]()\n!progress[Done](150)\n!progress[Half](12.5)\n!toc",
    );
    expect(d.placeholders).toEqual([
      { type: "youtube", label: "Talk", url: "https://youtu.be/x" },
      { type: "video", label: "", src: "clip.mp4" },
      { type: "poll", label: "Vote", url: "" },
      { type: "progress", label: "Done", value: 150 },
      { type: "progress", label: "Half", value: 12.5 },
      { type: "toc", entries: [] },
    ]);
  });

  it.each<[string, string[]]>([
    ["!ref[  ]", []],
    ["!ref[ Source ]", [" Source "]],
    ["!ref[a]\n!ref[b]", ["a", "b"]],
    ["```\n!ref[a]\n```", []],
  ])("references of %j", (text, refs) => {
    expect(extractDirectives(text).references).toEqual(refs);
  });

  it.each<[string, string | undefined, boolean]>([
    ["<!-- layout: two-column -->", "two-column", false],
    ["<!--layout:grid-->", "grid", false],
    ["```\n<!-- layout: code -->\n```", "code", false],
    ["Text <!-- layout: bsp --> inline\n<!-- layout: grid -->", "bsp", false],
    ["<!-- layout: a b -->", undefined, false],
    ["<!-- hidden -->", undefined, true],
    ["```\n<!-- hidden -->\n```", undefined, true],
  ])("layout and hidden of %j", (text, layout, hidden) => {
    const d = extractDirectives(text);
    expect(d.layoutOverride).toBe(layout);
    expect(d.hidden).toBe(hidden);
  });

  it("a layout comment inside a fence sets the layout and stays in the code", () => {
    const [slide] = parseDeck("```html\n<!-- layout: two-column -->\n```").slides;
    expect(slide.layout).toBe("two-column");
    expect(slide.elements).toEqual([{ type: "code", lang: "html", value: "<!-- layout: two-column -->" }]);
  });
});

describe("speaker notes", () => {
  it.each<[string, string, string]>([
    ["a\n???\nb", "a", "b"],
    ["a\n  ???  \n\n b \n???\nc", "a", "b \n???\nc"],
    ["no notes", "no notes", ""],
    ["```\n???\n```\nx", "```\n???\n```\nx", ""],
    ["~~~\n???\n~~~", "~~~", "~~~"],
  ])("%j", (text, content, notes) => {
    expect(splitSpeakerNotes(text)).toEqual({ content, notes });
  });

  it("lines after the notes marker have already been processed", () => {
    const [slide] = parseDeck("# T\n???\nSay this\n!ref[Later]\n<!-- layout: quote -->\n<!-- hidden -->\n!toc").slides;
    expect(slide.speakerNotes).toBe("Say this\n<!-- wexa-el:0 -->");
    expect(slide.references).toEqual(["Later"]);
    expect(slide.layout).toBe("quote");
    expect(slide.hidden).toBe(true);
    expect(slide.elements).toEqual([]);
  });
});
