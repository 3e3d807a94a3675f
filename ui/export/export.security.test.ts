// The hostile deck and theme of the end-to-end tests, through the whole
// export path: parsed, themed, resolved, drawn off screen and written as
// the print page (PDF and printing) and as the HTML file. The written file
// is opened later by other programs, without the page's security policy.
import { readFileSync } from "node:fs";
import path from "node:path";
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseDeck } from "../deck";
import { mermaidSvgCache, resolveSlides, SlideFrame } from "../render";
import { builtInThemes, effectiveTheme, parseThemeYaml, sanitizeThemeOverrides, themeLogoSource, type Theme } from "../themes";
import { buildPrintPage } from "./printPage";

vi.mock("../shell", () => ({
  invoke: vi.fn(() => Promise.reject(new Error("not here"))),
  openUrl: vi.fn(() => Promise.resolve()),
  convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}`,
}));
// Diagrams never draw here, so the print page takes every one from the cache.
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Tests run from the repository's root.
const fixture = (name: string) => readFileSync(path.join(process.cwd(), "tests", "e2e", "fixtures", name), "utf8");
const deck = parseDeck(fixture("hostile.md"));

function hostileTheme(): Theme {
  const parsed = parseThemeYaml("hostile", fixture("hostile-theme.yaml"));
  if (!parsed.ok) throw new Error(parsed.error);
  const all = [...builtInThemes, parsed.theme];
  const overrides = sanitizeThemeOverrides(deck.frontmatter.theme_overrides ?? {});
  // The logo source is a data URL here, which is displayed as it is.
  return effectiveTheme(all, "hostile", overrides, themeLogoSource(all, "hostile", overrides));
}

// A drawing put in the cache by something other than the render queue.
const RAW_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned(1)"><script>window.__pwned(2)</script>' +
  '<a href="javascript:window.__pwned(3)"><text>t</text></a><foreignObject><img src="x" onerror="window.__pwned(4)">' +
  '<style>i{}</style></foreignObject><style>.a{} </style><script>window.__pwned(5)</script></style></svg>';

// Markup turns into nodes wherever innerHTML is set, on copies that are in
// no document as much as on the page: in the page's document an image's
// error handler runs either way. Every such write is kept and read back.
const innerHtml = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML")!;
let written: string[] = [];

function handlersIn(markup: string): string[] {
  const template = document.createElement("template");
  innerHtml.set!.call(template, markup);
  return [...template.content.querySelectorAll("*")].flatMap((el) =>
    [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${el.localName} ${a.name}`),
  );
}

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  written = [];
  Object.defineProperty(Element.prototype, "innerHTML", {
    configurable: true,
    get: innerHtml.get,
    set(this: Element, value: string) {
      written.push(String(value));
      innerHtml.set!.call(this, value);
    },
  });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
  (window as { __pwned?: unknown }).__pwned = vi.fn();
});
afterEach(() => {
  Object.defineProperty(Element.prototype, "innerHTML", innerHtml);
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
});

function drawOffscreen(): HTMLElement[] {
  const theme = hostileTheme();
  const slides = resolveSlides(
    deck.slides.filter((s) => !s.hidden),
    "/home/u/talk",
    new Map(),
  );
  for (const slide of slides) {
    for (const el of slide.elements) if (el.type === "mermaid") mermaidSvgCache.set(el.value, RAW_SVG);
  }
  const title = String(deck.frontmatter.title ?? "");
  const date = String(deck.frontmatter.date ?? "");
  act(() =>
    root.render(
      slides.map((slide, i) =>
        createElement(
          "div",
          { key: i, className: "capture", style: { width: 960, height: 540, overflow: "hidden" } },
          createElement(SlideFrame, { slide, theme, slideNumber: i + 1, totalSlides: slides.length, docTitle: title, docDate: date }),
        ),
      ),
    ),
  );
  return [...host.querySelectorAll<HTMLElement>(".capture")];
}

const ADDRESS = new Set(["href", "xlink:href", "src", "srcset", "action", "formaction", "poster", "data", "background", "cite"]);
const SCRIPT_URL = /^(?:javascript|vbscript|livescript):|^data:(?:text\/html|application\/xhtml)/;

/** Everything in a written document that could run, load a foreign address or escape its element. */
function problems(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const found: string[] = [];
  for (const el of doc.querySelectorAll("script, iframe, object, embed, frame, base, meta[http-equiv], form, link")) {
    found.push(`<${el.localName}>`);
  }
  for (const el of doc.querySelectorAll("*")) {
    for (const a of el.attributes) {
      const name = a.name.toLowerCase();
      const value = a.value.replace(/[\u0000-\u0020]+/g, "").toLowerCase();
      if (name.startsWith("on") || name === "srcdoc") found.push(`${el.localName} ${name}`);
      if (ADDRESS.has(name) && SCRIPT_URL.test(value)) found.push(`${el.localName} ${name}=${a.value}`);
      if ((ADDRESS.has(name) || name === "style") && value.includes("pwned.invalid")) found.push(`${el.localName} loads ${a.value}`);
      if ((name === "href" || name === "xlink:href") && value.startsWith("data:")) found.push(`${el.localName} ${name} data`);
    }
  }
  // One style element of the page's own; any other in the head came out of it.
  if (doc.head.querySelectorAll("style").length !== 1 || doc.head.children.length !== 2) found.push("head changed");
  for (const style of doc.querySelectorAll("style")) {
    if (style.textContent?.includes("pwned.invalid")) found.push(`style loads: ${style.textContent.slice(0, 80)}`);
  }
  return found;
}

describe("the hostile deck written out", () => {
  it("is the deck the end-to-end tests draw", () => {
    expect(deck.slides).toHaveLength(10);
    expect(deck.slides.flatMap((s) => s.elements).filter((e) => e.type === "mermaid")).toHaveLength(4);
    expect(hostileTheme().fonts.title).toBe("Georgia, serif");
  });

  it.each([
    ["the print page with notes (PDF, printing)", { notes: deck.slides.map((s) => s.speakerNotes) }],
    ["the print page four to a page", { perPage: 4 as const }],
    ["the HTML file", { fullBleed: true }],
  ])("%s holds nothing that runs", async (_name, options) => {
    const elements = drawOffscreen();
    const { html } = await buildPrintPage(elements, { w: 16, h: 9 }, options);
    expect(problems(html)).toEqual([]);
    expect(window.__pwned as unknown).not.toHaveBeenCalled();
    expect(written.length).toBeGreaterThan(0);
    expect(written.flatMap(handlersIn)).toEqual([]);

    const doc = new DOMParser().parseFromString(html, "text/html");
    // The texts are all still there, as text.
    expect(doc.body.textContent).toContain("x onmouseover=window.__pwned('srcattr') y");
    expect(doc.querySelector(".sl-header-bar")?.textContent).toContain("<img src=x onerror=window.__pwned('header')>");
    expect(doc.querySelectorAll(".sl-mermaid svg").length).toBe(4);
    if ("notes" in options) {
      expect(doc.querySelector(".wexa-notes")?.textContent).toBe(deck.slides[0].speakerNotes.trim());
    }
  });
});

declare global {
  interface Window {
    __pwned?: unknown;
  }
}
