import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadCodeLanguage } from "./codeHighlight";
import { loadTypesetter, type SlideElement, type SlideRenderContextValue } from "../deck";
import { ElementView } from "./elements";
import { imageSize, youtubeVideoId } from "./elements";
import { mount, mountSlide, type Mounted } from "./testing";

const openUrl = vi.hoisted(() => vi.fn((_url: string) => Promise.resolve()));
vi.mock("../shell", () => ({ openUrl }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

let mounted: Mounted[] = [];
const draw = (el: SlideElement, ctx: Partial<SlideRenderContextValue> = {}) => {
  const m = mount(<ElementView element={el} />, ctx);
  mounted.push(m);
  return m.host;
};
const drawSlide = (md: string, ctx: Partial<SlideRenderContextValue> = {}) => {
  const m = mountSlide(md, ctx);
  mounted.push(m);
  return m.host;
};
afterEach(() => {
  mounted.forEach((m) => m.unmount());
  mounted = [];
  openUrl.mockClear();
});

const texts = (host: HTMLElement, sel: string) => [...host.querySelectorAll(sel)].map((e) => e.textContent);

// Cases here show typeset maths: the typesetter, loaded on demand, is there first.
beforeAll(() => loadTypesetter());

describe("element views", () => {
  // Code is coloured once its language is in: the views are drawn after that.
  beforeAll(() => Promise.all([loadCodeLanguage("js"), loadCodeLanguage("")]));

  // Each case: a slide's Markdown (drawn with its layout) or an element, and what the page must hold.
  const cases: {
    name: string;
    md?: string;
    el?: SlideElement;
    ctx?: Partial<SlideRenderContextValue>;
    check: (host: HTMLElement) => void;
  }[] = [
    {
      name: "paragraph keeps the builder's markup and escapes text",
      md: "## T\n\nSome **bold** & <b>raw</b> text",
      check: (h) => {
        const p = h.querySelector("p.sl-para")!;
        expect(p.querySelector("strong")?.textContent).toBe("bold");
        expect(p.querySelector("b")).toBeNull();
        expect(p.textContent).toBe("Some bold & raw text");
      },
    },
    {
      name: "nested list under an ordered list is drawn with bullets",
      md: "## T\n\n1. one\n   - inner\n2. two",
      check: (h) => {
        expect(h.querySelector("ol.sl-list > li > span")?.textContent).toBe("one");
        expect(h.querySelector("ol.sl-list > li > ul.sl-list.sl-list--nested > li > span")?.textContent).toBe("inner");
      },
    },
    {
      name: "image title that is not a size is ignored",
      el: { type: "image", src: "https://x/a.png", alt: "A", title: "half" },
      check: (h) => {
        expect(h.querySelector(".sl-img-wrap")?.className).toBe("sl-img-wrap");
        expect(h.querySelector<HTMLImageElement>("img.sl-img")!.style.width).toBe("");
      },
    },
    {
      name: "image title 250px sets the width",
      el: { type: "image", src: "https://x/a.png", alt: "A", title: " 250px " },
      check: (h) => {
        expect(h.querySelector(".sl-img-wrap")?.className).toBe("sl-img-wrap sl-img-wrap--user");
        const img = h.querySelector<HTMLImageElement>("img.sl-img")!;
        expect([img.style.width, img.style.height, img.getAttribute("alt")]).toEqual(["250px", "auto", "A"]);
      },
    },
    {
      name: "callout without body draws only its title row",
      md: "## T\n\n> [!warning]",
      check: (h) => {
        const c = h.querySelector(".sl-callout.sl-callout--warning")!;
        expect(c.querySelector(".sl-callout__title")?.textContent).toBe("Warning");
        expect(c.querySelector(".sl-callout__icon svg path")?.getAttribute("d")).toBe("M12 3 2 20h20L12 3Z");
        expect(c.querySelector(".sl-callout__body")).toBeNull();
      },
    },
    {
      name: "callout with body",
      md: "## T\n\n> [!tip] Try & see\n> body *text*",
      check: (h) => {
        expect(h.querySelector(".sl-callout--tip .sl-callout__title")?.textContent).toBe("Try & see");
        expect(h.querySelector(".sl-callout__body em")?.textContent).toBe("text");
      },
    },
    {
      name: "quote with attribution",
      md: "## T\n\n> To be\n> — Ada",
      check: (h) => {
        expect(h.querySelector("blockquote.sl-blockquote p")?.textContent).toBe("To be");
        expect(h.querySelector("blockquote.sl-blockquote cite")?.textContent).toBe("— Ada");
      },
    },
    {
      name: "table with alignments",
      md: "## T\n\n| a | b |\n|:--|--:|\n| 1 | *2* |\n| 3 | 4 |",
      check: (h) => {
        expect(texts(h, "table.sl-table thead th")).toEqual(["a", "b"]);
        const cells = h.querySelectorAll<HTMLElement>("table.sl-table tbody td");
        expect([cells.length, cells[0].style.textAlign, cells[1].style.textAlign]).toEqual([4, "left", "right"]);
        expect(cells[1].querySelector("em")?.textContent).toBe("2");
      },
    },
    {
      name: "code in a known language",
      el: { type: "code", lang: "js", value: "const a = '<b>';" },
      check: (h) => {
        expect(h.querySelector(".sl-code-inline .sl-code__lang")?.textContent).toBe("js");
        const code = h.querySelector(".sl-code-inline pre code")!;
        expect(code.className).toBe("language-js");
        expect(code.querySelector(".hljs-keyword")?.textContent).toBe("const");
        expect(code.querySelector("b")).toBeNull();
        expect(code.textContent).toBe("const a = '<b>';");
      },
    },
    {
      name: "code in an unknown language is detected but keeps its class",
      el: { type: "code", lang: "nosuchlang", value: "def f(x):\n    return x" },
      check: (h) => {
        expect(h.querySelector("pre code")?.className).toBe("language-nosuchlang");
        expect(h.querySelector("pre code span[class^='hljs-']")).not.toBeNull();
      },
    },
    {
      name: "code without language has no label and no class",
      el: { type: "code", lang: "", value: "x" },
      check: (h) => {
        expect(h.querySelector(".sl-code__lang")).toBeNull();
        expect(h.querySelector("pre code")?.hasAttribute("class")).toBe(false);
      },
    },
    {
      name: "display math is typeset",
      el: { type: "math", value: "x^2", display: true },
      check: (h) => {
        expect(h.querySelector(".sl-math.sl-math--display .katex")).not.toBeNull();
      },
    },
    {
      name: "bad TeX shows KaTeX's error text",
      el: { type: "math", value: "\\frac{", display: true },
      check: (h) => {
        expect(h.querySelector(".sl-math .katex-error")).not.toBeNull();
      },
    },
    {
      name: "progress above 100 is clamped",
      md: "## T\n\n!progress[Load](130)",
      check: (h) => {
        expect(h.querySelector(".sl-progress .sl-progress__header .sl-progress__label")?.textContent).toBe("Load");
        expect(h.querySelector(".sl-progress__pct")?.textContent).toBe("100%");
        expect(h.querySelector<HTMLElement>(".sl-progress__track .sl-progress__fill")!.style.width).toBe("100%");
      },
    },
    {
      name: "progress 0 is an empty bar",
      el: { type: "progress", label: "L", value: 0 },
      check: (h) => {
        expect(h.querySelector(".sl-progress__pct")?.textContent).toBe("0%");
        expect(h.querySelector<HTMLElement>(".sl-progress__fill")!.style.width).toBe("0%");
      },
    },
    {
      name: "empty table of contents",
      el: { type: "toc", entries: [] },
      check: (h) => expect(h.querySelector("p.sl-para")?.textContent).toBe("No titled slides found"),
    },
    {
      name: "numbered table of contents continues from numberStart",
      el: { type: "toc", entries: [{ title: "Intro", index: 3 }], numberStart: 4 },
      ctx: { onNavigateTo: () => undefined },
      check: (h) => {
        const ol = h.querySelector("ol.sl-list.sl-list--toc.sl-list--toc-ordered")!;
        expect(ol.getAttribute("start")).toBe("5");
        expect(ol.querySelector("button.sl-toc-link")?.textContent).toBe("Intro");
      },
    },
    {
      name: "table of contents with tocNumbered false is a plain list",
      el: { type: "toc", entries: [{ title: "Intro", index: 3 }] },
      ctx: { tocNumbered: false },
      check: (h) => {
        expect(h.querySelector("ul")?.className).toBe("sl-list sl-list--toc");
        expect(h.querySelector("li > span")?.textContent).toBe("Intro");
        expect(h.querySelector("button")).toBeNull();
      },
    },
    {
      name: "table of contents in a thumbnail has no links",
      el: { type: "toc", entries: [{ title: "Intro", index: 3 }] },
      ctx: { isThumbnail: true, onNavigateTo: () => undefined },
      check: (h) => expect(h.querySelector("button")).toBeNull(),
    },
    {
      name: "YouTube card with a video id",
      el: { type: "youtube", label: "Talk", url: "https://www.youtube.com/watch?v=abc_DEF-123&t=5" },
      check: (h) => {
        const card = h.querySelector(".sl-youtube.sl-youtube--clickable")!;
        expect(card.getAttribute("title")).toBe("Open in browser: https://www.youtube.com/watch?v=abc_DEF-123&t=5");
        const img = card.querySelector("img.sl-youtube__thumb")!;
        expect(img.getAttribute("src")).toBe("https://img.youtube.com/vi/abc_DEF-123/mqdefault.jpg");
        expect(img.getAttribute("alt")).toBe("Talk");
        expect(texts(card as HTMLElement, ".sl-youtube__label, .sl-youtube__open-hint")).toEqual([
          "Talk",
          "Click to open in browser",
        ]);
      },
    },
    {
      name: "YouTube card in a thumbnail",
      el: { type: "youtube", label: "Talk", url: "https://youtu.be/abc" },
      ctx: { isThumbnail: true },
      check: (h) => {
        expect(h.querySelector(".sl-youtube")?.className).toBe("sl-youtube");
        expect(h.querySelector(".sl-youtube")?.hasAttribute("title")).toBe(false);
        expect(h.querySelector(".sl-youtube__open-hint")).toBeNull();
      },
    },
    {
      name: "video player",
      el: { type: "video", label: "", src: "asset://localhost/a.mp4" },
      check: (h) => {
        const v = h.querySelector<HTMLVideoElement>(".sl-video video.sl-video__player")!;
        expect([v.getAttribute("src"), v.controls, v.getAttribute("preload"), v.hasAttribute("playsinline")]).toEqual([
          "asset://localhost/a.mp4",
          true,
          "metadata",
          true,
        ]);
        expect(h.querySelector(".sl-video__label")).toBeNull();
      },
    },
    {
      name: "poll card with its QR code",
      el: { type: "poll", label: "Vote", url: "https://poll.example/x" },
      ctx: { textColor: "#123456" },
      check: (h) => {
        const card = h.querySelector(".sl-poll.sl-poll--clickable")!;
        expect(card.querySelector(".sl-poll__qr svg")).not.toBeNull();
        expect(card.querySelector(".sl-poll__qr svg path[fill='#123456']")).not.toBeNull();
        expect(texts(card as HTMLElement, ".sl-poll__label, .sl-poll__url, .sl-poll__open-hint")).toEqual([
          "Vote",
          "https://poll.example/x",
          "Click to open in browser",
        ]);
      },
    },
    {
      name: "poll in a thumbnail shows icon and label only",
      el: { type: "poll", label: "Vote", url: "https://poll.example/x" },
      ctx: { isThumbnail: true },
      check: (h) => {
        expect(h.querySelector(".sl-poll")?.className).toBe("sl-poll");
        expect(texts(h, ".sl-poll > *")).toEqual(["📊", "Vote"]);
      },
    },
    {
      name: "column break draws nothing",
      el: { type: "column-break" },
      check: (h) => expect(h.innerHTML).toBe(""),
    },
  ];

  it.each(cases)("$name", ({ md, el, ctx, check }) => {
    check(md !== undefined ? drawSlide(md, ctx) : draw(el!, ctx));
  });

  it("falls back to a plain box when the QR code cannot be drawn, and the rest still renders", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const h = draw({ type: "poll", label: "Vote", url: `https://x.example/${"a".repeat(4000)}` });
    expect(h.querySelector(".sl-poll__qr")).toBeNull();
    expect(h.querySelector(".sl-poll__qr-error")?.textContent).toBe("QR code unavailable");
    expect(h.querySelector(".sl-poll__label")?.textContent).toBe("Vote");
    expect(error.mock.calls.some((c) => c[0] === "Poll QR code failed to render:")).toBe(true);
    error.mockRestore();
  });

  it("opens web addresses of embeds on click, and never from a thumbnail", () => {
    const yt = draw({ type: "youtube", label: "", url: "https://example.com/not-a-video" });
    expect(yt.querySelector(".sl-youtube__placeholder")?.textContent).toBe("▶ YouTube");
    act(() => yt.querySelector<HTMLElement>(".sl-youtube")!.click());
    const poll = draw({ type: "poll", label: "", url: "javascript:alert(1)" });
    act(() => poll.querySelector<HTMLElement>(".sl-poll")!.click());
    const thumb = draw({ type: "youtube", label: "", url: "https://youtu.be/abc" }, { isThumbnail: true });
    act(() => thumb.querySelector<HTMLElement>(".sl-youtube")!.click());
    expect(openUrl.mock.calls).toEqual([["https://example.com/not-a-video"]]);
  });

  it("navigates from a table of contents without the click reaching the slide", () => {
    const onNavigateTo = vi.fn();
    const outer = vi.fn();
    const m = mount(
      <div onClick={outer}>
        <ElementView element={{ type: "toc", entries: [{ title: "A", index: 7 }] }} />
      </div>,
      { onNavigateTo },
    );
    mounted.push(m);
    const h = m.host;
    act(() => h.querySelector<HTMLElement>("button.sl-toc-link")!.click());
    expect(onNavigateTo).toHaveBeenCalledWith(7);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe("video ids and image sizes", () => {
  it.each([
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ#t=3", "dQw4w9WgXcQ"],
    ["https://youtu.be/dQw4w9WgXcQ?t=10", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/embed/dQw4w9WgXcQ?start=1", "dQw4w9WgXcQ"],
    ["https://m.youtube.com/embed/abc#x", "abc"],
    ["https://www.youtube.com/channel/xyz", null],
    ["https://notyoutu.be/abc", null],
    ["https://www.youtube.com/watch?v=a\"b", null],
    ["https://www.youtube.com/watch?v=../../x", null],
  ])("%s gives %s", (url, id) => {
    expect(youtubeVideoId(url)).toBe(id);
  });

  it.each([
    ["40%", "40%"],
    ["12.5em", "12.5em"],
    ["3rem", "3rem"],
    ["20cqi", "20cqi"],
    ["50vw", "50vw"],
    ["half", null],
    ["40 %", null],
    ["-4px", null],
    ["4pt", null],
    [undefined, null],
  ])("image title %s is the size %s", (title, size) => {
    expect(imageSize(title)).toBe(size);
  });
});
