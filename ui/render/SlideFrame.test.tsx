import { readFileSync } from "node:fs";
import path from "node:path";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { defaultTheme, type Theme } from "../themes";
import { frameTurn } from "../boot/frameTurns";
import { loadMermaid } from "./mermaid";
import { barTextParts, designSize, parseAspectRatio, SlideFrame, type SlideFrameProps } from "./SlideFrame";

const openUrl = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../shell", () => ({ openUrl }));
const lib = vi.hoisted(() => ({ initialize: vi.fn(), render: vi.fn<(id: string, text: string) => Promise<{ svg: string }>>() }));
vi.mock("mermaid", () => ({ default: lib }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LOGO = "data:image/svg+xml;base64,PHN2Zy8+";

function themeWith(changes: {
  logo?: string;
  logo_position?: string;
  header?: Partial<Theme["header"]>;
  footer?: Partial<Theme["footer"]>;
  code_bg?: string;
}): Theme {
  const t: Theme = {
    ...defaultTheme,
    colors: { ...defaultTheme.colors, ...(changes.code_bg ? { code_bg: changes.code_bg } : {}) },
    header: { ...defaultTheme.header, ...changes.header },
    footer: { ...defaultTheme.footer, ...changes.footer },
    logo_position: changes.logo_position ?? defaultTheme.logo_position,
  };
  if (changes.logo) t.logo = changes.logo;
  return t;
}

let host: HTMLElement;
let root: Root;
beforeAll(async () => {
  await loadMermaid();
});
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  openUrl.mockClear();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const slideOf = (md: string): Slide => parseSlide(md, 0);
function draw(props: Partial<SlideFrameProps> & { slide?: Slide } = {}) {
  act(() => root.render(<SlideFrame slide={props.slide ?? slideOf("## Hello\n\ntext")} {...props} />));
  return host.querySelector<HTMLElement>(".slide-frame")!;
}

describe("aspect ratio and design size", () => {
  it.each([
    ["16:9", 540],
    ["4:3", 720],
    ["16:10", 600],
    ["3:2", 540],
    [undefined, 540],
    [43, 540],
  ])("%j lays the slide out at 960 × %i", (value, height) => {
    expect(designSize(parseAspectRatio(value))).toEqual({ width: 960, height });
  });
});

describe("header and footer parts", () => {
  const fields = { title: "Talk", date: "2025-01-15", slideNumber: 3, totalSlides: 12 };
  it.each<[string, string[]]>([
    ["", []],
    [" | | ", []],
    ["{title}", ["Talk"]],
    ["  {date}  ", ["2025-01-15"]],
    ["{title} | Confidential | {slide_number} | {total}", ["Talk", "Confidential", "3 | 12"]],
    ["Left|Right", ["Left", "Right", ""]],
    ["|Centre", ["", "Centre", ""]],
    ["a|b|c|d|e", ["a", "b", "c | d | e"]],
    ["$& {slide_number}/{total}", ["$& 3/12"]],
  ])("%j gives %j", (text, parts) => {
    expect(barTextParts(text, fields)).toEqual(parts);
  });

  it("draws one text or three parts in the bars", () => {
    const frame = draw({
      theme: themeWith({ header: { show: true, text: "{title} | Confidential | {slide_number} | {total}" }, footer: { show: true, text: "{date}" } }),
      docTitle: "Talk",
      docDate: "today",
      slideNumber: 2,
      totalSlides: 9,
    });
    const header = frame.querySelector(".sl-header-bar .sl-header-text.sl-bar-parts")!;
    expect([...header.children].map((c) => c.textContent)).toEqual(["Talk", "Confidential", "2 | 9"]);
    const footer = frame.querySelector(".sl-footer-bar .sl-footer-text")!;
    expect(footer.classList.contains("sl-bar-parts")).toBe(false);
    expect(footer.textContent).toBe("today");
    expect(frame.querySelector(".sl-footer-bar .sl-slide-num")?.textContent).toBe("2");
  });

  it("shows the slide number only inside a shown footer", () => {
    const hidden = draw({ theme: themeWith({ footer: { show: false, show_slide_number: true } }), slideNumber: 4 });
    expect(hidden.querySelector(".sl-footer-bar, .sl-slide-num")).toBeNull();
    const noNumber = draw({ theme: themeWith({ footer: { show: true, text: "", show_slide_number: true } }) });
    expect(noNumber.querySelector(".sl-slide-num")).toBeNull();
    expect(noNumber.querySelector(".sl-footer-text")).toBeNull();
  });
});

describe("logo placement", () => {
  // [position, header shown, footer shown, where: selector of the logo, pushed to the end]
  it.each<[string, boolean, boolean, string, boolean]>([
    ["top-left", true, false, ".sl-header-bar > img.sl-logo", false],
    ["top-right", true, true, ".sl-header-bar > img.sl-logo", true],
    ["top-right", false, true, "img.sl-logo-float.pos-top-right", false],
    ["bottom-left", false, true, ".sl-footer-bar > img.sl-logo-footer", false],
    ["bottom-right", true, true, ".sl-footer-bar > img.sl-logo-footer", true],
    ["bottom-right", true, false, "img.sl-logo-float.pos-bottom-right", false],
    ["bottom-left", false, false, "img.sl-logo-float.pos-bottom-left", false],
    ["middle", false, false, "img.sl-logo-float.pos-top-right", false],
  ])("%s with header %s and footer %s: %s", (position, header, footer, selector, pushed) => {
    const frame = draw({
      theme: themeWith({ logo: LOGO, logo_position: position, header: { show: header, text: "" }, footer: { show: footer, text: "x" } }),
    });
    const logos = frame.querySelectorAll("img[alt='Logo']");
    expect(logos.length).toBe(1);
    const logo = frame.querySelector<HTMLImageElement>(selector)!;
    expect(logo).toBe(logos[0]);
    expect(logo.style.opacity).toBe(String(defaultTheme.logo_opacity));
    expect(logo.style.order === "2" && logo.style.marginLeft === "auto").toBe(pushed);
  });

  it("draws no logo without one, nor one whose source is not an image address", () => {
    expect(draw({ theme: themeWith({ header: { show: true } }) }).querySelector("img[alt='Logo']")).toBeNull();
    for (const logo of ["javascript:alert(1)", "data:text/html,<b>x</b>"]) {
      expect(draw({ theme: themeWith({ logo }) }).querySelector("img[alt='Logo']")).toBeNull();
    }
  });
});

describe("frame", () => {
  it("carries its layout, code scheme, theme variables and scale", () => {
    const frame = draw({ theme: themeWith({ code_bg: "#f6f8fa" }), scale: 0.5 });
    expect(frame.className).toBe("slide-frame layout-title-content");
    expect(frame.dataset.layout).toBe("title-content");
    expect(frame.dataset.codeScheme).toBe("light");
    expect(frame.style.getPropertyValue("--sl-primary")).toBe(defaultTheme.colors.primary);
    expect(frame.style.transform).toBe("scale(0.5)");
    expect(frame.style.transformOrigin).toBe("top left");
    const full = draw({ theme: themeWith({ code_bg: "#1e1e1e" }) });
    expect(full.dataset.codeScheme).toBe("dark");
    expect(full.style.transform).toBe("");
  });

  it("draws references and a quoted background image in the content area", () => {
    const slide: Slide = {
      ...slideOf("## R\n\ntext\n\n!ref[One source]\n!ref[<b>Two</b>]"),
      backgroundImage: { src: 'data:image/png;base64,AA")x', size: "contain" },
    };
    const area = draw({ slide }).querySelector<HTMLElement>(".sl-content-area")!;
    expect([...area.querySelectorAll(".sl-references > .sl-reference")].map((r) => r.textContent)).toEqual([
      "One source",
      "<b>Two</b>",
    ]);
    // The engine may re-spell the escape; the quote inside must stay escaped.
    expect(["url(\"data:image/png;base64,AA\\\")x\")", "url(\"data:image/png;base64,AA\\22 )x\")"]).toContain(area.style.backgroundImage);
    expect(area.style.backgroundSize).toBe("contain");
    expect(area.style.backgroundRepeat).toBe("no-repeat");
    const script: Slide = { ...slide, references: [], backgroundImage: { src: "javascript:x()", size: "cover" } };
    expect(draw({ slide: script }).querySelector<HTMLElement>(".sl-content-area")!.style.backgroundImage).toBe("");
  });
});

describe("links", () => {
  const linked = slideOf("## L\n\nSee [the site](https://example.com/a) or [a path](relative/page)");
  const click = (frame: HTMLElement, selector: string) => {
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    frame.querySelector(selector)!.dispatchEvent(event);
    return event;
  };

  it("opens web links through the opener and stops the click", () => {
    const outside = vi.fn();
    document.body.addEventListener("click", outside);
    const frame = draw({ slide: linked });
    const event = click(frame, "a[href^='https']");
    expect(event.defaultPrevented).toBe(true);
    expect(openUrl).toHaveBeenCalledWith("https://example.com/a");
    expect(outside).not.toHaveBeenCalled();
    document.body.removeEventListener("click", outside);
  });

  it("does nothing in a thumbnail, and leaves refused links alone", () => {
    const thumb = draw({ slide: linked, scale: 0.2 });
    expect(click(thumb, "a[href^='https']").defaultPrevented).toBe(true);
    expect(openUrl).not.toHaveBeenCalled();
    const frame = draw({ slide: linked });
    expect(click(frame, "a[href='#']").defaultPrevented).toBe(false);
    expect(openUrl).not.toHaveBeenCalled();
  });
});

describe("diagram readiness", () => {
  let settle: { resolve: (svg: string) => void; reject: (e: unknown) => void }[];
  beforeEach(() => {
    settle = [];
    lib.render.mockImplementation(() => new Promise((resolve, reject) => settle.push({ resolve: (svg) => resolve({ svg }), reject })));
  });
  const flush = () => act(async () => undefined);

  it("reports once both diagrams settled, the second one failing", async () => {
    const ready = vi.fn();
    draw({ slide: slideOf("## D\n\n```mermaid\ngraph LR\nA-->B\n```\n\n```mermaid\nnot a diagram\n```"), onAllDiagramsReady: ready });
    await flush();
    settle[0].resolve("<svg></svg>");
    await flush();
    expect(ready).not.toHaveBeenCalled();
    // The second drawing starts in a frame's turn of its own.
    await act(() => frameTurn());
    await flush();
    settle[1].reject(new Error("Parse error: bad"));
    await flush();
    expect(ready).toHaveBeenCalledTimes(1);
    expect(host.querySelector(".slide-frame")!.textContent).toContain("bad");
  });

  it("reports a slide without diagrams once it is shown, and again for a new callback", () => {
    const first = vi.fn();
    const slide = slideOf("## No diagrams");
    draw({ slide, onAllDiagramsReady: first });
    draw({ slide, onAllDiagramsReady: first });
    expect(first).toHaveBeenCalledTimes(1);
    const second = vi.fn();
    draw({ slide, onAllDiagramsReady: second });
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe("pictures that fill the slide, with the slide style sheet", () => {
  let sheet: HTMLStyleElement;
  beforeAll(() => {
    sheet = document.createElement("style");
    sheet.textContent = readFileSync(path.join(process.cwd(), "ui", "render", "slide.css"), "utf8");
    document.head.append(sheet);
  });
  afterAll(() => sheet.remove());

  it("covers the whole content area with a picture alone on its slide", () => {
    const img = draw({ slide: slideOf("![a](https://x.example/a.png)") }).querySelector<HTMLImageElement>(".sl-content-area > .sl-full-bleed > img")!;
    const css = getComputedStyle(img);
    expect([css.objectFit, css.width, css.height, css.maxWidth, css.maxHeight]).toEqual(["cover", "100%", "100%", "none", "none"]);
  });

  it.each([
    ["title", "# Talk\n\nBy Ann", ".sl-title"],
    ["section", "<!-- layout: section -->\n## Part two", ".sl-section"],
    ["quote", "> Less is more", ".sl-quote"],
    ["code", "## C\n\n```js\nx()\n```", ".sl-code"],
    ["math", "## M\n\n$$\nx^2\n$$", ".sl-math-layout"],
  ])("lets a background picture show through the %s layout's own colour", (_, markdown, layoutClass) => {
    const fill = (frame: HTMLElement) => {
      const el = frame.querySelector<HTMLElement>(`.sl-content-area > ${layoutClass}`)!;
      return getComputedStyle(el).backgroundColor;
    };
    const plain = fill(draw({ slide: slideOf(markdown) }));
    const withPicture = fill(draw({ slide: { ...slideOf(markdown), backgroundImage: { src: "https://x.example/bg.jpg", size: "cover" } } }));
    expect(withPicture).not.toBe(plain);
    expect(withPicture).toMatch(/transparent/);
  });

  // Dark body text straight on a full-strength photo cannot be read.
  it.each([
    ["title-content", "## Heading\n\n- one", ".sl-title-content"],
    ["title-image", "<!-- layout: title-image -->\n## Heading\n\n![a](https://x.example/a.png)", ".sl-title-image"],
    ["split", "## Heading\n\n![a](https://x.example/a.png)\n\n- one", ".sl-split"],
    ["two-column", "## Heading\n\n- one\n\n<!-- column-break -->\n\n- two", ".sl-two-col"],
    ["bsp", "## Heading\n\nText\n\n```js\nx()\n```", ".sl-bsp"],
    ["grid", "## Heading\n\n![a](https://x.example/a.png)\n\n![b](https://x.example/b.png)\n\n![c](https://x.example/c.png)\n\n![d](https://x.example/d.png)", ".sl-grid"],
    ["media", "## Heading\n\n!youtube[Talk](https://youtu.be/abc)", ".sl-media"],
  ])("washes a background picture behind the %s layout's text with the slide background", (_, markdown, layoutClass) => {
    const slide = { ...slideOf(markdown), backgroundImage: { src: "https://x.example/bg.jpg", size: "cover" as const } };
    const el = draw({ slide }).querySelector<HTMLElement>(`.sl-content-area > ${layoutClass}`)!;
    expect(getComputedStyle(el).backgroundColor).toMatch(/color-mix\(in srgb, var\(--sl-bg\) 75%, transparent\)/);
  });
});
