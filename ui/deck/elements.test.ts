import { beforeAll, describe, expect, it } from "vitest";
import { loadTypesetter, parseSlide } from "./index";
import type { SlideElement } from "./index";

const elementsOf = (md: string) => parseSlide(md, 0).elements;

// Cases here show typeset maths: the typesetter, loaded on demand, is there first.
beforeAll(() => loadTypesetter());

describe("title", () => {
  it.each<[string, string, number]>([
    ["# Hello", "Hello", 1],
    ["# \n## Agenda", "Agenda", 2],
    ["Text\n\n### Late *title*", "Late title", 3],
    ["No heading", "", 0],
    ["#", "", 1],
  ])("%j", (md, title, level) => {
    const s = parseSlide(md, 0);
    expect([s.title, s.titleLevel]).toEqual([title, level]);
  });
});

describe("element conversion", () => {
  // [name, slide Markdown, elements]
  const cases: [string, string, SlideElement[]][] = [
    ["second heading becomes a paragraph", "## A\n\n## B *c*", [{ type: "paragraph", text: "B c", html: "<h2>B <em>c</em></h2>" }]],
    ["paragraph with inline markup", "**b** _i_ ~~s~~ `c<d>` [l](https://x.y/a)", [
      { type: "paragraph", text: "b i s c<d> l", html: '<strong>b</strong> <em>i</em> <del>s</del> <code>c&lt;d&gt;</code> <a href="https://x.y/a">l</a>' },
    ]],
    ["soft line break becomes <br>", "one\ntwo", [{ type: "paragraph", text: "one\ntwo", html: "one<br>two" }]],
    ["hard break", "one  \ntwo", [{ type: "paragraph", text: "onetwo", html: "one<br>two" }]],
    ["image alone keeps its src as written", '![Alt](img/a.png "40%")', [{ type: "image", src: "img/a.png", alt: "Alt", title: "40%" }]],
    ["image without alt or title", "![](a.png)", [{ type: "image", src: "a.png", alt: "" }]],
    ["paragraph, image, paragraph", "Before\n![i](a.png)\nAfter", [
      { type: "paragraph", text: "Before", html: "Before" },
      { type: "image", src: "a.png", alt: "i" },
      { type: "paragraph", text: "After", html: "After" },
    ]],
    ["blank runs between images are dropped", "![a](a.png) ![b](b.png)", [
      { type: "image", src: "a.png", alt: "a" },
      { type: "image", src: "b.png", alt: "b" },
    ]],
    ["underline tags vanish, their text stays", "<u>word</u>", [{ type: "paragraph", text: "<u>word</u>", html: "word" }]],
    ["unordered list with nesting; deeper content dropped", "- one\n  - inner\n  ```\n  code\n  ```\n- [x] two\n\n  more", [
      { type: "list", ordered: false, items: [
        { text: "one", html: "one", children: [{ text: "inner", html: "inner", children: [] }] },
        { text: "two more", html: "two more", children: [] },
      ] },
    ]],
    ["ordered list drops its start number", "3. a\n4. b", [{ type: "list", ordered: true, items: [
      { text: "a", html: "a", children: [] }, { text: "b", html: "b", children: [] },
    ] }]],
    ["image in a list item goes through safeUrl", "- ![x](rel.png) ![y](https://h/y.png)", [{ type: "list", ordered: false, items: [
      { text: "x y", html: '<img src="#" alt="x" /> <img src="https://h/y.png" alt="y" />', children: [] },
    ] }]],
    ["code and mermaid", "```js\nlet a\n```\n\n```mermaid\ngraph TD\n```\n\n    indented", [
      { type: "code", lang: "js", value: "let a" },
      { type: "mermaid", value: "graph TD" },
      { type: "code", lang: "", value: "indented" },
    ]],
    ["Mermaid in capitals is code", "```Mermaid\nx\n```", [{ type: "code", lang: "Mermaid", value: "x" }]],
    ["math block", "$$\nx^2\n$$", [{ type: "math", value: "x^2", display: true }]],
    ["one-line display math spans first to last $$", "$$a$$ $$b$$", [{ type: "math", value: "a$$ $$b", display: true }]],
    ["table alignment", "| a | b | c |\n|:--|--:|:-:|\n| *1* | 2 | 3 |", [
      { type: "table", headers: ["a", "b", "c"], rows: [["<em>1</em>", "2", "3"]], align: ["left", "right", "center"] },
    ]],
    ["table without colons", "| a | b |\n|---|---|\n| 1 | 2 |", [{ type: "table", headers: ["a", "b"], rows: [["1", "2"]], align: [null, null] }]],
    ["column-break comment, rule tags and thematic break", "<!-- column-break -->\n\n<hr />\n\n***\n\n<div>x</div>", [
      { type: "column-break" },
      { type: "paragraph", text: "", html: "<hr>" },
      { type: "paragraph", text: "", html: "<hr>" },
    ]],
    ["placeholder without an element vanishes", "<!-- wexa-el:7 -->", []],
    ["definitions are dropped", "[a]: https://x.y\n\n[^1]: note", []],
    ["plain quote", "> one\n>\n> - two", [{ type: "blockquote", text: "onetwo", html: "<p>one</p><ul><li>two</li></ul>" }]],
    ["quote with attribution", "> Be brief.\n> — Ada Lovelace", [{ type: "blockquote", text: "Be brief.", html: "<p>Be brief.</p>", attribution: "Ada Lovelace" }]],
    ["en dash attribution", "> Quote\n>   –  Name  ", [{ type: "blockquote", text: "Quote", html: "<p>Quote</p>", attribution: "Name" }]],
    ["two paragraphs get no attribution", "> One\n>\n> Two\n> -Name", [{ type: "blockquote", text: "OneTwo\n-Name", html: "<p>One</p><p>Two<br>-Name</p>" }]],
    ["callout, marker only", "> [!warning]", [{ type: "blockquote", text: "", html: "", calloutType: "warning", title: "Warning" }]],
    ["callout with title and body", "> [!TIP] Use it\n> body **b**", [{ type: "blockquote", text: "body b", html: "<p>body <strong>b</strong></p>", calloutType: "tip", title: "Use it" }]],
    ["callout, unknown name", "> [!custom] My title\n>\n> Text", [{ type: "blockquote", text: "Text", html: "<p>Text</p>", calloutType: "note", title: "My title" }]],
    ["callout alias with fold sign", "> [!faq]- Why?", [{ type: "blockquote", text: "", html: "", calloutType: "info", title: "Why?" }]],
    ["callout title from the name as written", "> [!hint]", [{ type: "blockquote", text: "", html: "", calloutType: "tip", title: "Hint" }]],
    ["callout capitals kept in the title", "> [!WARNING]", [{ type: "blockquote", text: "", html: "", calloutType: "warning", title: "WARNING" }]],
    ["callout marker followed by markup", "> [!note] **Bold**", [{ type: "blockquote", text: "Bold", html: "<p><strong>Bold</strong></p>", calloutType: "note", title: "Note" }]],
    ["not a callout: marker must come first", "> x [!note]", [{ type: "blockquote", text: "x [!note]", html: "<p>x [!note]</p>" }]],
  ];
  it.each(cases)("%s", (_name, md, expected) => {
    expect(elementsOf(md)).toEqual(expected);
  });

  it("inline math is typeset; broken TeX shows KaTeX's error", () => {
    const [ok] = elementsOf("$x^2$") as { html: string }[];
    expect(ok.html).toContain('class="katex"');
    const [bad] = elementsOf("$\\frac{$") as { html: string }[];
    expect(bad.html).toContain("katex-error");
  });

  it("element lines land where they were written", () => {
    expect(elementsOf("A\n!progress[P](5)\nB").map((e) => e.type)).toEqual(["paragraph", "progress", "paragraph"]);
  });
});

describe("background image", () => {
  it.each<[string, string, string[], Record<string, string> | undefined]>([
    ["![bg](a.png)", "full-bleed", ["image"], undefined],
    ["![bg contain](a.png)\n# T", "title", [], { src: "a.png", size: "contain" }],
    ["![bg left](a.png)\n## T\nText", "split", ["image", "paragraph"], undefined],
    ["![bg right](a.png)\n<!-- layout: code -->\n## T\nText", "split", ["paragraph", "image"], undefined],
  ])("%j", (md, layout, types, backgroundImage) => {
    const s = parseSlide(md, 0);
    expect(s.layout).toBe(layout);
    expect(s.elements.map((e) => e.type)).toEqual(types);
    expect(s.backgroundImage).toEqual(backgroundImage);
  });
});
