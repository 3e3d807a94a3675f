import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { mermaidSvgCache, SlideFrame } from "../render";
import { defaultTheme } from "../themes";
import { buildPrintPage, fontFaceText, fontFamilyNames, inlineFonts } from "./printPage";

const invoke = vi.hoisted(() => vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>());
vi.mock("../shell", () => ({
  invoke,
  openUrl: vi.fn(() => Promise.resolve()),
  convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}`,
}));
// Diagrams never finish drawing here: the print page takes them from the cache.
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const WIDE = { w: 16, h: 9 };
const local = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;
const DIAGRAM = "graph TD; A-->B";

let host: HTMLElement;
let root: Root;
let sheet: HTMLStyleElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  sheet = document.createElement("style");
  sheet.textContent =
    '@font-face { font-family: Own; src: url("/fonts/own.woff2") format("woff2"); }\n' +
    "@font-face { font-family: Web; src: url(https://fonts.example/web.woff2); }\n" +
    '.quote::after { content: "</style><script>alert(1)</script>"; }';
  document.head.append(sheet);
  invoke.mockReset();
  invoke.mockImplementation(async (name, args) => {
    if (name === "read_file_b64") return `READ(${String(args.path)})`;
    if (name === "fetch_url_b64") {
      if (String(args.url).includes("missing")) throw "fetch failed: HTTP 404 Not Found";
      return ["FETCHED", "image/jpeg"];
    }
    throw new Error(`unexpected ${name}`);
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) =>
      String(url).endsWith("/fonts/own.woff2")
        ? new Response(new Uint8Array([1, 2, 3]), { status: 200, headers: { "content-type": "font/woff2" } })
        : new Response("", { status: 404 }),
    ),
  );
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  sheet.remove();
  vi.unstubAllGlobals();
});

/** The slides drawn as the off-screen export draws them; answers the wrappers. */
function rendered(slides: Slide[]): HTMLElement[] {
  act(() =>
    root.render(
      <>
        {slides.map((slide, i) => (
          <div key={i} className="capture" style={{ width: 960, height: 540, overflow: "hidden" }}>
            <SlideFrame slide={slide} theme={defaultTheme} slideNumber={i + 1} totalSlides={slides.length} />
          </div>
        ))}
      </>,
    ),
  );
  return [...host.querySelectorAll<HTMLElement>(".capture")];
}

const plain = (n: number) => Array.from({ length: n }, (_, i) => parseSlide(`## Slide ${i + 1}\n\ntext`, i));

function count(text: string, part: string): number {
  return text.split(part).length - 1;
}

describe("buildPrintPage on rendered slides", () => {
  it("wraps copies in pages and inlines their media, diagrams and own fonts", async () => {
    const withBackground = parseSlide(`## One\n\n![pic](${local("/deck/pic.png")})`, 0);
    withBackground.backgroundImage = { src: local("/deck/bg.jpg"), size: "cover" };
    const slides = [
      withBackground,
      parseSlide("## Two\n\n![b](https://example.com/b.jpg)\n\n![c](https://example.com/missing.png)", 1),
      parseSlide(`## Three\n\n!video[clip](${local("/deck/clip.webm")})`, 2),
      parseSlide("## Four\n\n```mermaid\n" + DIAGRAM + "\n```", 3),
    ];
    mermaidSvgCache.set(DIAGRAM, '<svg width="300" height="200" style="max-width: 300px"><g></g></svg>');
    const elements = rendered(slides);
    const liveBefore = host.innerHTML;

    const page = await buildPrintPage(elements, WIDE, { fullBleed: true });
    const html = page.html;

    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(html).toContain('<meta charset="utf-8">');
    expect(count(html, '<div class="wexa-page">')).toBe(4);
    expect(count(html, '<div class="wexa-content wexa-center">')).toBe(4);
    expect(count(html, '<div class="wexa-slot"><div class="wexa-frame"><div class="wexa-scale">')).toBe(4);

    expect(html).toContain(`src="data:image/png;base64,READ(/deck/pic.png)"`);
    expect(html).toContain("data:image/jpeg;base64,READ(/deck/bg.jpg)");
    expect(html).toContain(`src="data:image/jpeg;base64,FETCHED"`);
    expect(html).toContain(`src="data:video/webm;base64,READ(/deck/clip.webm)"`);
    expect(html).toContain('src="https://example.com/missing.png"');
    expect(html).toContain('<div data-mermaid-src="graph TD; A--&gt;B" class="sl-mermaid" style="-webkit-print-color-adjust');
    expect(html).toContain('<svg width="100%" height="100%" preserveAspectRatio="xMidYMid meet" style="-webkit-print-color-adjust');
    expect(page.notInlined).toEqual(["https://example.com/missing.png"]);

    // One style element, closed once; the page's own text cannot close it.
    expect(count(html.toLowerCase(), "</style")).toBe(1);
    expect(html).toContain('.quote::after { content: "\\3c /style>\\3c script>alert(1)\\3c /script>"; }');
    expect(html).not.toMatch(/<script/i);
    expect(html).toContain(`.wexa-page { display: block !important; width: 960px !important; height: 540px !important;`);
    expect(html).toContain(`background: ${defaultTheme.colors.background} !important;`);
    expect(html).toContain(".wexa-page:last-child { break-after: avoid; page-break-after: avoid; }");

    expect(host.innerHTML).toBe(liveBefore);
  });

  it("groups slots by slides per page, the last page holding the rest", async () => {
    const page = await buildPrintPage(rendered(plain(5)), WIDE, { perPage: 4, paper: "a4" });
    const pages = page.html.split('<div class="wexa-page">').slice(1);
    expect(pages.map((p) => count(p, 'class="wexa-slot"'))).toEqual([4, 1]);
    expect(pages.every((p) => p.startsWith('<div class="wexa-content wexa-grid">'))).toBe(true);
    expect(page.html).toContain("grid-template-columns: repeat(2, 512px) !important; grid-auto-rows: 347.5px !important;");
    expect(page.html).toContain("@page { size: 297mm 210mm; margin: 0; }");
  });

  it("puts each slide above its notes, escaped, with line breaks kept", async () => {
    const notes = ["  <b>Tom & Jerry</b>\nsecond line  ", ""];
    const page = await buildPrintPage(rendered(plain(2)), WIDE, { notes });
    expect(count(page.html, '<div class="wexa-content wexa-col">')).toBe(2);
    expect(page.html).toContain('<div class="wexa-notes">&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;\nsecond line</div>');
    expect(page.html).toContain('<div class="wexa-notes"></div>');
  });

  it("prints white pages without a frame background when the slide has none", async () => {
    const elements = rendered(plain(1));
    elements[0].querySelector<HTMLElement>(".slide-frame")!.style.removeProperty("--sl-bg");
    const { html } = await buildPrintPage(elements, WIDE);
    expect(html).toContain("margin: 0 !important; background: #fff !important; }");
    expect(html).toMatch(/\.wexa-frame \{[^}]*flex: 0 0 auto !important; \}/);
  });

  it("leaves a drawn diagram and an unknown one as they are", async () => {
    const elements = rendered([parseSlide("## D\n\n```mermaid\ngraph LR; unknown\n```", 0)]);
    const { html } = await buildPrintPage(elements, WIDE);
    expect(html).toContain("◇ Diagram");
    expect(html).toContain('data-mermaid-src="graph LR; unknown"');
  });
});

describe("buildPrintPage on hostile markup", () => {
  it("writes no script, event attribute or script URL, and keeps style text inside its element", async () => {
    const elements = rendered(plain(1));
    const content = elements[0].querySelector(".sl-content-area")!;
    // Markup no deck can produce today, as a later bug might let through.
    content.insertAdjacentHTML(
      "beforeend",
      '<img src="x.png" onerror="alert(1)" alt="<script>alert(2)</script>" title="javascript: the good parts">' +
        '<img src="javascript:alert(10)" style="background: url(javascript:alert(11))">' +
        '<a href=" jav&#x09;ascript:alert(3)">link</a>' +
        '<iframe srcdoc="&lt;script&gt;alert(4)&lt;/script&gt;"></iframe>' +
        "<script>alert(5)</script>" +
        '<svg><style>.a{}</style><script>alert(6)</script><a href="javascript:alert(7)"><text>t</text></a>' +
        '<animate attributeName="href" values="0;javascript:alert(8)"></animate></svg>' +
        '<div style="background: url(&quot;x&lt;/style&gt;.png&quot;)">s</div>',
    );
    content.querySelector("svg style")!.textContent = ".a{} </style><script>alert(9)</script>";

    const { html } = await buildPrintPage(elements, WIDE);
    expect(html).not.toMatch(/<script/i);
    expect(html).not.toMatch(/\son[a-z]+\s*=/i);
    expect(html.replace('title="javascript: the good parts"', "")).not.toMatch(/javascript:/i);
    expect(html).not.toMatch(/<iframe|srcdoc/i);
    expect(html).not.toMatch(/<\/style>\s*<script/i);

    // Read back as a browser would: nothing runs, nothing escaped its element.
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelectorAll("script, iframe").length).toBe(0);
    const attributes = [...doc.querySelectorAll("*")].flatMap((el) => [...el.attributes]);
    expect(attributes.filter((a) => /^on/i.test(a.name) || (a.name !== "title" && /javascript:/i.test(a.value.replace(/\s/g, ""))))).toEqual([]);
    expect(doc.querySelectorAll("head style").length).toBe(1);
    expect(doc.querySelector("svg style")!.textContent).toBe(".a{} \\3c /style>\\3c script>alert(9)\\3c /script>");
    expect(html).toContain('alt="&lt;script&gt;alert(2)&lt;/script&gt;"');
    expect(html).toContain(">link</a>");
  });
});

describe("inlineFonts", () => {
  const origin = window.location.origin;
  it("inlines the application's own font files once each and keeps every other address", async () => {
    const css = [
      'a { src: url("/fonts/own.woff2"); }',
      "b { src: url('/fonts/own.woff2'); }",
      "c { src: url(/fonts/own.woff2); }",
      `d { src: url(${origin}/fonts/own.woff2); }`,
      "e { src: url(https://fonts.example/web.woff2); }",
      "f { src: url(/fonts/own.woff2?v=2); }",
      "g { src: url(/fonts/gone.ttf); }",
      `h { src: url("${local("/cache/theme.woff2")}"); }`,
      "i { background: url(/img/own.png); }",
    ].join("\n");
    const { css: out, notInlined } = await inlineFonts(css);
    const data = "data:font/woff2;base64,AQID";
    expect(out.split("\n")).toEqual([
      `a { src: url("${data}"); }`,
      `b { src: url('${data}'); }`,
      `c { src: url(${data}); }`,
      `d { src: url(${data}); }`,
      "e { src: url(https://fonts.example/web.woff2); }",
      "f { src: url(/fonts/own.woff2?v=2); }",
      "g { src: url(/fonts/gone.ttf); }",
      `h { src: url("${local("/cache/theme.woff2")}"); }`,
      "i { background: url(/img/own.png); }",
    ]);
    const fetched = vi.mocked(fetch).mock.calls.map((c) => String(c[0]));
    expect(fetched.sort()).toEqual([`${origin}/fonts/gone.ttf`, `${origin}/fonts/own.woff2`, `${origin}/fonts/own.woff2`]);
    expect(notInlined.sort()).toEqual(["/fonts/gone.ttf", local("/cache/theme.woff2"), "https://fonts.example/web.woff2"]);
  });
});

describe("the font faces a print page carries", () => {
  it.each([
    ["Inter", ["inter"]],
    ['"IBM Plex Mono", monospace', ["ibm plex mono", "monospace"]],
    ["'Fira  Sans' , Arial,sans-serif", ["fira sans", "arial", "sans-serif"]],
    ['"A, B", C', ["a, b", "c"]],
    ["KaTeX_Main, \"Times New Roman\"", ["katex_main", "times new roman"]],
    ["", []],
  ])("font-family %j names %j", (value, names) => {
    expect(fontFamilyNames(value)).toEqual(names);
  });

  it("keeps only the faces of families the slides use", async () => {
    sheet.textContent =
      '@font-face { font-family: "Used Face"; src: url("/fonts/used.woff2") format("woff2"), url("/fonts/used.woff") format("woff"); }\n' +
      '@font-face { font-family: Plain; src: url("/fonts/plain.ttf") format("truetype"); }\n' +
      '@font-face { font-family: Unused; src: url("/fonts/unused.woff2") format("woff2"); }';
    const elements = rendered([parseSlide("## Fonts\n\n- one", 0)]);
    elements[0].querySelector<HTMLElement>(".slide-frame")!.style.fontFamily = '"Used Face", sans-serif';
    elements[0].querySelector<HTMLElement>("li")!.style.fontFamily = "plain";
    const { html } = await buildPrintPage(elements, WIDE);
    const faces = html.match(/@font-face[^}]*\}/g) ?? [];
    expect(faces.map((f) => /font-family: ([^;]+);/.exec(f)?.[1])).toEqual(['"Used Face"', "Plain"]);
    expect(html).not.toContain("Unused");
  });

  // A rule as the engine hands it over: its text and its descriptors.
  const faceRule = (family: string, src: string) =>
    ({
      cssText: `@font-face { font-family: ${family}; src: ${src}; font-display: swap; }`,
      style: { getPropertyValue: (name: string) => (name === "font-family" ? family : name === "src" ? src : "") },
    }) as unknown as CSSFontFaceRule;
  const W2 = 'url("/f/a.woff2") format("woff2")';
  const W1 = 'url("/f/a.woff") format("woff")';
  const TTF = 'url("data:font/ttf;base64,AA==") format("truetype")';
  it.each([
    ["a WOFF2 file among others is kept alone", "Face", `${W2}, ${W1}, ${TTF}`, W2],
    ["wherever it stands in the list", "'Face'", `${TTF}, ${W2}`, W2],
    ["without WOFF2 every file stays", "Face", `${W1}, ${TTF}`, `${W1}, ${TTF}`],
    ["a single file stays", "Face", TTF, TTF],
    ["a quoted comma is not a separator", "Face", 'url("/f/a,b.woff2") format("woff2"), url(/f/c.woff)', 'url("/f/a,b.woff2") format("woff2")'],
  ])("%s", (_what, family, src, kept) => {
    expect(fontFaceText(faceRule(family, src), new Set(["face"]))).toBe(
      `@font-face { font-family: ${family}; src: ${kept}; font-display: swap; }`,
    );
  });

  it("leaves out a face whose family no slide uses", () => {
    expect(fontFaceText(faceRule("Other", W2), new Set(["face"]))).toBe("");
  });
});
