// Hostile deck text must never leave anything runnable in the page.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SlideElement } from "../deck";
import { ElementView } from "./elements";
import { LayoutView } from "./layouts";
import { mermaidSvgCache, sanitizeSvg } from "./mermaid";
import { mount, mountSlide, type Mounted } from "./testing";

vi.mock("../shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));
const lib = vi.hoisted(() => ({
  initialize: vi.fn(),
  render: vi.fn<(id: string, text: string) => Promise<{ svg: string }>>(),
}));
vi.mock("mermaid", () => ({ default: lib }));

const URL_ATTRS = new Set(["href", "xlink:href", "src", "srcset", "action", "formaction", "poster", "data", "background"]);
const SCRIPT_URL = /^(?:javascript|vbscript|data:text\/html|data:application\/xhtml)/i;

/** No script element, no event attribute, no URL that runs script. */
function expectInert(root: Element) {
  expect(root.querySelectorAll("script, iframe, object, embed").length).toBe(0);
  for (const el of root.querySelectorAll("*")) {
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      expect(name.startsWith("on"), `${el.tagName} ${name}`).toBe(false);
      if (URL_ATTRS.has(name)) {
        expect(attr.value.replace(/[\u0000-\u0020]/g, ""), `${el.tagName} ${name}`).not.toMatch(SCRIPT_URL);
      }
    }
  }
}

const HOSTILE_SVG = [
  '<svg id="m" onload="alert(1)" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
  "<style>@import url(https://evil.example/x.css); #m .node{fill:red}</style>",
  "<script>alert(1)</script>",
  '<a href="javascript:alert(1)"><text>a</text></a>',
  '<a xlink:href="data:text/html,<script>alert(1)</script>"><text>b</text></a>',
  '<g onclick="alert(1)"><rect class="background" width="10" height="10"></rect></g>',
  '<foreignObject width="10" height="10"><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel">Label</span>',
  '<img src="x" onerror="alert(1)"><iframe src="javascript:alert(1)"></iframe><script>alert(2)</script></div></foreignObject>',
  '<animate attributeName="href" to="javascript:alert(1)"></animate>',
  "</svg>",
].join("");

let mounted: Mounted[] = [];
beforeEach(() => {
  lib.render.mockImplementation(() => Promise.resolve({ svg: HOSTILE_SVG }));
});
afterEach(() => {
  mounted.forEach((m) => m.unmount());
  mounted = [];
});

describe("hostile deck text", () => {
  it.each([
    ["script link", "## T\n\n[x](javascript:alert(1)) [y]( JaVaScRiPt:alert(1)) [z](vbscript:x)"],
    ["raw HTML", '## T\n\n<script>alert(1)</script>\n\n<img src=x onerror=alert(1)> <svg onload=alert(1)> <a href="javascript:x">a</a>'],
    ["inline HTML in a list and a table", "## T\n\n- <b onclick=x>a</b>\n\n| <i onmouseover=x>h</i> |\n|---|\n| <script>x</script> |"],
    ["image with a script URL", "## T\n\n![a](javascript:alert(1))\n\ntext"],
    ["only an image, drawn full-bleed", "![a](javascript:alert(1))"],
    ["image with an HTML data URL", "## T\n\n![a](data:text/html,<script>alert(1)</script>)"],
    ["image alt breaking its attribute", '## T\n\n![x" onerror="alert(1)](https://x.example/a.png)'],
    ["image inside a list", "## T\n\n- ![a](javascript:alert(1)) item"],
    ["video with a script URL", "## T\n\n!video[v](javascript:alert(1))"],
    ["embeds with script URLs", "## T\n\n!youtube[y](javascript:alert(1))\n\n!poll[p](javascript:alert(1))"],
    ["callout and quote", "## T\n\n> [!note] <script>alert(1)</script>\n> <img src=x onerror=alert(1)>"],
    ["code", "## T\n\n```html\n<script>alert(1)</script><img src=x onerror=alert(1)>\n```"],
    ["TeX links", "## T\n\n$$\n\\href{javascript:alert(1)}{x} \\url{javascript:alert(2)}\n$$\n\ninline $\\href{javascript:alert(1)}{y}$"],
    ["TeX trusted commands", "## T\n\n$$\n\\htmlData{onload=alert(1)}{x} \\includegraphics{javascript:alert(1)} \\htmlStyle{background:url(javascript:x)}{y}\n$$"],
    ["table of contents title", "## <script>alert(1)</script>\n\n[TOC]"],
  ])("%s", (_name, md) => {
    const m = mountSlide(md, { onNavigateTo: () => undefined });
    mounted.push(m);
    expectInert(m.host);
    expect(m.host.innerHTML).not.toMatch(/<script/i);
  });

  // Records built by other means than the parser (imports, resolved media) get the same care.
  it.each<[string, SlideElement]>([
    ["image", { type: "image", src: "javascript:alert(1)", alt: "" }],
    ["image with a hidden scheme", { type: "image", src: " java\tscript:alert(1)", alt: "" }],
    ["image as an HTML document", { type: "image", src: "data:text/html,<script>alert(1)</script>", alt: "" }],
    ["video", { type: "video", label: "", src: "javascript:alert(1)" }],
    ["video as an HTML data URL", { type: "video", label: "", src: "data:text/html;base64,PHNjcmlwdD4=" }],
  ])("a model record with a script URL: %s", (_name, element) => {
    const m = mount(
      <>
        <ElementView element={element} />
        {element.type === "image" && (
          <LayoutView
            slide={{ index: 0, raw: "", title: "", titleLevel: 0, elements: [element], speakerNotes: "", references: [], layout: "full-bleed", hidden: false }}
          />
        )}
      </>,
    );
    mounted.push(m);
    expectInert(m.host);
  });

  it("a diagram's SVG is sanitised before it reaches the page and the cache", async () => {
    const m = mountSlide(
      '## T\n\n```mermaid\n%%{init: {"securityLevel":"loose"}}%%\ngraph TD\nA[<img src=x onerror=alert(1)>]-->B\n```',
    );
    mounted.push(m);
    await act(async () => undefined);
    const box = m.host.querySelector(".sl-mermaid")!;
    expect(box).not.toBeNull();
    expectInert(m.host);
    expect(box.querySelector("foreignObject span.nodeLabel")?.textContent).toBe("Label");
    expect(box.querySelector("style")?.textContent).toBe(" #m .node{fill:red}");
    expect(lib.render.mock.calls.at(-1)![1]).not.toMatch(/securityLevel/);
    const cached = document.createElement("div");
    cached.innerHTML = mermaidSvgCache.get(m.host.querySelector("[data-mermaid-src]")!.getAttribute("data-mermaid-src")!)!;
    expectInert(cached);
  });

  it("the SVG sanitiser keeps a diagram's ordinary markup", () => {
    const svg =
      '<svg id="d" viewBox="0 0 10 10" style="max-width: 10px;"><defs><marker id="arrow"><path d="M0 0L10 5"></path></marker></defs>' +
      '<g class="node"><rect x="1" y="1" width="8" height="8" style="fill:#fff"></rect><text dominant-baseline="middle">A</text></g>' +
      '<path d="M0 0" marker-end="url(#arrow)"></path></svg>';
    const box = document.createElement("div");
    box.innerHTML = sanitizeSvg(svg);
    expect(box.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 10 10");
    expect(box.querySelector("marker#arrow path")).not.toBeNull();
    expect(box.querySelector("text")?.getAttribute("dominant-baseline")).toBe("middle");
    expect(box.querySelector("path[marker-end]")?.getAttribute("marker-end")).toBe("url(#arrow)");
  });
});
