// Deck text through the whole drawing path: parsed, its media resolved for
// a saved and an unsaved deck, drawn by the slide frame. Whatever the text,
// the page ends up with no event attribute and no address that runs script.
import { createElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { parseDeck, type Slide } from "../deck";
import { htmlSrcs, rewriteHtmlSrcs } from "./mediaPaths";
import { resolveSlides } from "./mediaPreload";
import { SlideFrame } from "./SlideFrame";
import { mount, type Mounted } from "./testing";

vi.mock("../shell", () => ({
  openUrl: vi.fn(() => Promise.resolve()),
  invoke: vi.fn(() => Promise.reject(new Error("no bridge"))),
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
}));
vi.mock("mermaid", () => ({
  default: { initialize: vi.fn(), render: vi.fn(() => Promise.resolve({ svg: "<svg></svg>" })) },
}));

const ADDRESS_ATTRS = new Set(["href", "xlink:href", "src", "srcset", "action", "formaction", "poster", "data", "background"]);
const SCRIPT_URL = /^(?:javascript|vbscript|livescript):|^data:(?:text\/html|application\/xhtml|image\/svg)/i;

/** Every problem found below `root`: event attributes, script elements, script addresses. */
function problems(root: Element): string[] {
  const found: string[] = [];
  for (const el of root.querySelectorAll("script, iframe, object, embed, base, meta, form")) found.push(`<${el.localName}>`);
  for (const el of root.querySelectorAll("*")) {
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on")) found.push(`${el.localName} ${name}`);
      const value = attr.value.replace(/[\u0000-\u0020]+/g, "");
      if (ADDRESS_ATTRS.has(name) && SCRIPT_URL.test(value)) found.push(`${el.localName} ${name}=${attr.value}`);
    }
  }
  return found;
}

let mounted: Mounted[] = [];
afterEach(() => {
  mounted.forEach((m) => m.unmount());
  mounted = [];
});

function drawAll(slides: readonly Slide[]): Mounted {
  const m = mount(slides.map((slide, i) => createElement(SlideFrame, { key: i, slide, slideNumber: i + 1, totalSlides: slides.length })));
  mounted.push(m);
  return m;
}

// A link address that ends in `src=` followed by another attribute's quote:
// a rewrite that read markup as text would have taken the link text for
// attributes of the tag.
const HANDLER_IN_LINK_TEXT = "[x onmouseover=alert(1) y](https://a.example/?src=) [b](https://b.example/)";

describe("deck text drawn after its media are resolved", () => {
  const decks: [string, string][] = [
    ["link text read as attributes of a link tag", `## T\n\n${HANDLER_IN_LINK_TEXT}`],
    ["the same in a list item", `## T\n\n- ${HANDLER_IN_LINK_TEXT}`],
    ["the same in a nested list item", `## T\n\n- a\n  - ${HANDLER_IN_LINK_TEXT}`],
    ["text that reads like an attribute", '## T\n\nsrc="x onerror=alert(1) " [l](https://a.example/) <b>'],
    ["an image address ending in src=", "## T\n\n- ![a](https://a.example/?src=) ![b onerror=alert(1) c](https://b.example/i.png)"],
    ["a percent-encoded quote in a local path", "## T\n\n- ![a](assets/x%22%20onerror%3D%22alert(1).png) item"],
    ["an encoded tag in a local path", "## T\n\n- ![a](x%22%3E%3Cimg%20src%3Dy%20onerror%3Dalert(1)%3E.png) item"],
    ["an entity-encoded quote in a local path", "## T\n\n- ![a](https://a.example/&amp;quot;%20onerror=alert(1).png) item"],
    ["a local image that is only an image", "![a](x%22%20onerror%3D%22alert(1).png)"],
    ["an encoded script scheme as a relative path", "## T\n\n![a](javascript%3Aalert(1))\n\n!video[v](javascript%3Aalert(1))"],
    ["a background whose path breaks out of url()", '<!-- bg: x%22)%3Bbackground%3Aurl(javascript%3Aalert(1)).png -->\n## T\n\ntext'],
    ["a background with a script scheme", "<!-- bg: javascript:alert(1) -->\n## T\n\ntext"],
    ["embeds with encoded schemes", "## T\n\n!video[v](&#106;avascript:alert(1))\n\n!youtube[y](JaVaScRiPt:alert(1))\n\n!poll[p](data:text/html,x)"],
    ["a table of contents with hostile titles", '# <img src=x onerror=alert(1)>\n\n---\n\n## "><svg onload=alert(1)>\n\n[TOC]'],
    ["references and notes", "## T\n\n!ref <img src=x onerror=alert(1)>\n\n???\n<script>alert(1)</script>"],
  ];

  it.each(decks)("%s", (_name, text) => {
    const slides = parseDeck(text).slides;
    for (const folder of ["", "/home/u/talk"]) {
      const dataUrls = new Map([["/home/u/talk/assets/x\" onerror=\"alert(1).png", "data:image/png;base64,AAAA"]]);
      const m = drawAll(resolveSlides(slides, folder, dataUrls));
      expect(problems(m.host), `folder ${JSON.stringify(folder)}`).toEqual([]);
    }
  });

  it("keeps the link text as text and both links as links", () => {
    const [slide] = resolveSlides(parseDeck(`## T\n\n${HANDLER_IN_LINK_TEXT}`).slides, "", new Map());
    const m = drawAll([slide]);
    const links = [...m.host.querySelectorAll(".sl-para a")];
    expect(links.map((a) => [a.getAttribute("href"), a.textContent])).toEqual([
      ["https://a.example/?src=", "x onmouseover=alert(1) y"],
      ["https://b.example/", "b"],
    ]);
  });
});

describe("rewriteHtmlSrcs reads markup as the page's parser does", () => {
  const map = new Map([["/d/a.png", "data:image/png;base64,AAAA"]]);
  it.each<[string, string, string[]]>([
    ["a src attribute", '<img src="a.png" alt="">', ["data:image/png;base64,AAAA"]],
    ["src= inside another attribute", '<a href="https://x/?src=">t</a> <a href="https://y/">b</a>', []],
    ["src= in text", 'src="a.png" <b>x</b> <i title="y">z</i>', []],
    ["src= inside a quoted alt", '<img alt="src=&quot;a.png&quot; src=" src="a.png">', ["data:image/png;base64,AAAA"]],
    ["a single-quoted attribute holding a quote", `<img title='"' src="a.png">`, ["data:image/png;base64,AAAA"]],
    ["an end tag with an attribute", '</b title="src="><img src="a.png">', ["data:image/png;base64,AAAA"]],
    ["a comment", '<!-- <img src="a.png"> --><img src="b.png">', ["asset://localhost/%2Fd%2Fb.png"]],
    ["a raw-text element", '<style>i{} <img src="a.png"></style><img src="b.png">', ["asset://localhost/%2Fd%2Fb.png"]],
    ["a tag cut off by the end", '<img alt="x" src="a.png"', []],
  ])("%s", (_name, html, srcs) => {
    const out = rewriteHtmlSrcs(html, "/d", map);
    const doc = new DOMParser().parseFromString(out, "text/html");
    const before = new DOMParser().parseFromString(html, "text/html");
    // Only src values change: the same elements, the same attribute names, the same text.
    const shape = (d: Document) => [...d.body.querySelectorAll("*")].map((e) => [e.localName, e.getAttributeNames().join(" ")].join(":"));
    expect(shape(doc)).toEqual(shape(before));
    expect(doc.body.textContent).toBe(before.body.textContent);
    const srcOf = (d: Document) => [...d.body.querySelectorAll("[src]")].map((e) => e.getAttribute("src"));
    expect(srcOf(doc)).toEqual(srcs);
    expect(htmlSrcs(html)).toEqual(srcOf(before));
  });
});
