// The exports write a drawn slide out as markup and an HTML parser reads it
// back. Markup the parser would rebuild (a block closing an open paragraph,
// say) loses the rules written for the original tree, so every layout and
// element view must come back from a parse with the same element tree.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadTypesetter, parseSlide } from "../deck";
import { serializeElement } from "../export/markup";
import { SlideFrame } from "./SlideFrame";
import { mount, type Mounted } from "./testing";

vi.mock("../shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

/** The element tree as one line: names, namespaces and classes, no text or other attributes. */
function tree(el: Element): string {
  const ns = el.namespaceURI === "http://www.w3.org/1999/xhtml" ? "" : `{${el.namespaceURI}}`;
  const cls = el.getAttribute("class");
  const kids = [...el.children].map(tree).join(",");
  return `${ns}${el.localName}${cls ? `.${cls.trim().split(/\s+/).join(".")}` : ""}${kids ? `(${kids})` : ""}`;
}

function reparsed(markup: string): Element {
  const doc = new DOMParser().parseFromString(`<!DOCTYPE html><html><head></head><body>${markup}</body></html>`, "text/html");
  return doc.body.firstElementChild!;
}

let mounted: Mounted | undefined;
beforeAll(() => loadTypesetter());
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

describe("a drawn slide reads back from its markup unchanged", () => {
  it.each<[string, string, string?]>([
    ["title with a ## subtitle", "# Deck\n\n## Subtitle", ".sl-title__subtitle > h2"],
    ["title with a ### subtitle and a byline", "# Deck\n\n### Small caps\n\nBy **me**", ".sl-title__subtitle > h3"],
    ["title with a body", "# Deck\n\n## Sub\n\n- one\n- two\n\n![p](https://x.example/p.png)", ".sl-title__body .sl-list"],
    [
      "lists with inline markup",
      "## L\n\n- **bold** and *em* and `code`\n- [link](https://x.example) ~~gone~~\n  - nested $x^2$\n\n1. first\n2. second",
      ".sl-list > li > span > strong",
    ],
    ["a heading and a rule under the title", "## T\n\n### Part\n\ntext\n\n---\n\nmore", ".sl-para > h3"],
    ["two columns around a break", "## Two\n\n- a\n- b\n\n<!-- column-break -->\n\n1. c\n2. d", ".sl-two-col__col"],
    ["two balanced columns of an ordered list", `## Steps\n\n${Array.from({ length: 11 }, (_, i) => `${i + 1}. Step`).join("\n")}`, "ol[start]"],
    ["quote", "> To be or not\n>\n> — Someone", ".sl-quote__text"],
    ["quote with paragraphs and a list", "## Q\n\n> one\n>\n> - a\n> - b\n\ntext", ".sl-blockquote"],
    ["callout", "## C\n\n> [!warning] Careful\n> Hot **surface**\n>\n> - a", ".sl-callout__body"],
    ["progress", "## P\n\n!progress[Build](70)\n!progress[Test](30)\n\n```js\nx()\n```", ".sl-progress__fill"],
    ["table", "## T\n\n| a | b |\n|:-|-:|\n| **1** | `2` |\n| 3 | [4](https://x.example) |", ".sl-table td"],
    ["code", "## Code\n\n```ts\nconst x: number = 1;\n```", ".sl-code__block pre > code"],
    ["code beside text", "## Code\n\nSee:\n\n```\nplain\n```", ".sl-code-inline pre"],
    ["display maths", "## M\n\n$$\n\\frac{a}{b}\n$$", ".sl-math--display .katex"],
    ["maths in a paragraph", "## M\n\nWhere $e^{i\\pi}$ is known\n\n- and $x$", ".sl-para .katex"],
    ["section", "## Part two", ".sl-section__text"],
    ["video", "## V\n\n!video[Clip](https://x.example/c.webm)", ".sl-video__player"],
    ["youtube and poll", "## M\n\n!youtube[Talk](https://youtu.be/abc)\n\n!poll[Vote](https://x.example/poll)", ".sl-poll__qr svg"],
    ["diagram", "## D\n\n```mermaid\ngraph TD; A-->B\n```", "[data-mermaid-src]"],
    ["split with a picture", "## S\n\n![p](https://x.example/p.png)\n\n- a\n- b", ".sl-split__left img"],
    ["a picture alone", "![p](https://x.example/p.png)", ".sl-img-cover"],
    ["grid", "## G\n\n![a](https://x.example/a.png)\n\n![b](https://x.example/b.png)\n\n```\nc\n```\n\n| x |\n|-|\n| 1 |", ".sl-grid__cell"],
    ["a background picture behind text", "## Heading\n\n![bg](https://x.example/photo.jpg)\n\n- one", ".sl-content-area--bg"],
    ["contents", "## Contents\n\n!toc", ".sl-para, .sl-list--toc"],
  ])("%s", (_name, markdown, shows) => {
    mounted = mount(<SlideFrame slide={parseSlide(markdown, 0)} slideNumber={1} totalSlides={1} />);
    const frame = mounted.host.querySelector(".slide-frame")!;
    if (shows) expect(frame.querySelector(shows)).not.toBeNull();
    expect(tree(reparsed(serializeElement(frame)))).toBe(tree(frame));
  });
});
