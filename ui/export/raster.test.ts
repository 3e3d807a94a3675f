import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultTheme } from "../themes";
import {
  exportRasterPdf,
  coverCentred,
  fitCentred,
  foreignObjectsToText,
  printDocument,
  printParts,
  printSlides,
  videosAsBoxes,
  captureWarning,
  pictureName,
  rasterCanvasSize,
  rasterizeSvg,
  rasterPageHeightMm,
  sizeSvgTag,
  withDrawingStyles,
  type SlideCapture,
} from "./raster";

vi.mock("../shell", () => ({ invoke: vi.fn(), saveFileDialog: vi.fn(), openUrl: vi.fn(), convertFileSrc: (p: string) => p }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

// A 4 × 4 red JPEG: jsPDF reads its header, so it has to be a real one.
const JPEG =
  "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2P/wAARCAAEAAQDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCKALXj/9k=";

const elements = (n: number) => Array.from({ length: n }, () => document.createElement("div"));

/** Captures every slide but the second, which throws. */
const secondFails: SlideCapture = async (el) => {
  if (el === third[1]) throw new Error("boom");
  return JPEG;
};
const third = elements(3);

function pdfPages(base64: string): { count: number; boxes: string[] } {
  const text = atob(base64);
  const count = (text.match(/\/Type \/Page\b(?!s)/g) ?? []).length;
  const boxes = [...text.matchAll(/\/MediaBox \[([^\]]*)\]/g)].map((m) => m[1].trim());
  return { count, boxes };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("raster page size", () => {
  it.each([
    [{ w: 16, h: 9 }, 142.88],
    [{ w: 4, h: 3 }, 190.5],
    [{ w: 16, h: 10 }, 158.75],
  ])("%o is 254 mm wide and %s mm high", (aspect, height) => {
    expect(rasterPageHeightMm(aspect)).toBe(height);
  });
});

describe("diagram rasteriser", () => {
  it.each([
    ['<svg viewBox="0 0 600 300"></svg>', 1200, 600],
    ['<svg viewBox="0 0 300 600"></svg>', 600, 1200],
    ["<svg></svg>", 1200, 900],
    ['<svg viewBox="0 0 0 300"></svg>', 1200, 900],
    ['<svg viewBox="0 0 a 300"></svg>', 1200, 900],
  ])("canvas for %s is %i × %i", (markup, width, height) => {
    expect(rasterCanvasSize(markup)).toEqual({ width, height });
  });

  it.each([
    ['<svg width="100%" style="max-width: 300px;" viewBox="0 0 1 1"><g width="5"/></svg>', '<svg height="600" width="1200" viewBox="0 0 1 1"><g width="5"/></svg>'],
    ['<svg height="10" width="20">', '<svg height="600" width="1200">'],
    ["<svg>", '<svg height="600" width="1200">'],
  ])("sizes the opening tag of %s", (markup, sized) => {
    expect(sizeSvgTag(markup, 1200, 600).replace(/\s+/g, " ")).toBe(sized.replace(/\s+/g, " "));
  });

  function svgWith(label: string): SVGSVGElement {
    const holder = document.createElement("div");
    holder.innerHTML = `<svg xmlns="http://www.w3.org/2000/svg"><foreignObject x="10" y="20" width="80" height="40">${label}</foreignObject></svg>`;
    document.body.appendChild(holder);
    return holder.querySelector("svg")!;
  }

  it("turns a two-line label into one centred text element with two lines", () => {
    const svg = svgWith('<div style="font-size: 10px"><span>Write</span><br>Export </div>');
    foreignObjectsToText(svg);
    expect(svg.querySelector("foreignObject")).toBeNull();
    const texts = svg.querySelectorAll("text");
    expect(texts).toHaveLength(1);
    expect(texts[0].getAttribute("text-anchor")).toBe("middle");
    const spans = [...texts[0].querySelectorAll("tspan")].map((t) => [t.textContent, t.getAttribute("x"), t.getAttribute("y")]);
    // Two lines of 13.5 in a 40 high box from y 20: the first baseline at 20 + 6.5 + 8.5.
    expect(spans).toEqual([
      ["Write", "50", "35"],
      ["Export", "50", "48.5"],
    ]);
  });

  it.each([["<div> </div>"], [""], ["<div><br></div>"]])("removes a label without text: %s", (label) => {
    const svg = svgWith(label);
    foreignObjectsToText(svg);
    expect(svg.innerHTML).toBe("");
  });

  it("draws the sized markup over the background and answers the proportion", async () => {
    const drawn: unknown[][] = [];
    const ctx = { fillStyle: "", fillRect: vi.fn(), drawImage: (...args: unknown[]) => drawn.push(args) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,AA==");
    const loaded: string[] = [];
    vi.stubGlobal(
      "Image",
      class {
        onload: () => void = () => undefined;
        set src(value: string) {
          loaded.push(value);
          queueMicrotask(() => this.onload());
        }
      },
    );
    const raster = await rasterizeSvg('<svg viewBox="0 0 600 300"><rect width="1" height="1"/></svg>', "#fafafa");
    expect(raster).toEqual({ dataUrl: "data:image/png;base64,AA==", aspectRatio: 2 });
    expect(ctx.fillStyle).toBe("#fafafa");
    expect(drawn[0].slice(1)).toEqual([0, 0, 1200, 600]);
    const drawnMarkup = decodeURIComponent(loaded[0]);
    expect(drawnMarkup).toMatch(/^data:image\/svg\+xml;charset=utf-8,<svg /);
    expect(drawnMarkup).toMatch(/^[^>]* width="1200"/);
    expect(drawnMarkup).toMatch(/^[^>]* height="600"/);
  });

  it("rejects without a canvas context", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    await expect(rasterizeSvg("<svg></svg>", "#fff")).rejects.toThrow("Canvas 2D context unavailable");
  });
});

describe("drawing style sheets in a slide's picture", () => {
  const picture = (markup: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
  const markup = (url: string) => decodeURIComponent(url.slice(url.indexOf(",") + 1));

  it("puts each sheet back at the top of its own drawing, written as text", () => {
    const slide =
      '<svg xmlns="http://www.w3.org/2000/svg"><foreignObject><div>' +
      '<svg id="a" data-wexa-capture-style="0" aria-label="x &gt; y"><g/></svg>' +
      '<svg id="b" data-wexa-capture-style="1"><g/></svg></div></foreignObject></svg>';
    const out = markup(withDrawingStyles(picture(slide), ["#a .node{fill:red}", "#b > .edge{stroke:blue}"]));
    expect(out).toContain('aria-label="x &gt; y"><style>#a .node{fill:red}</style><g/>');
    expect(out).toContain('data-wexa-capture-style="1"><style>#b &gt; .edge{stroke:blue}</style><g/>');
    // The parsed picture holds each sheet inside its drawing.
    const doc = new DOMParser().parseFromString(out, "image/svg+xml");
    expect(doc.querySelector("parsererror")).toBeNull();
    expect(doc.querySelector("#b style")?.textContent).toBe("#b > .edge{stroke:blue}");
  });

  it("leaves a picture without drawings as it is", () => {
    const url = picture("<svg><g/></svg>");
    expect(withDrawingStyles(url, [])).toBe(url);
  });
});

describe("captured pictures in their boxes", () => {
  it.each([
    [{ x: 0, y: 0, width: 200, height: 100 }, 50, 50, { x: 50, y: 0, width: 100, height: 100 }],
    [{ x: 10, y: 10, width: 100, height: 200 }, 100, 50, { x: 10, y: 85, width: 100, height: 50 }],
  ])("fits %o of %i × %i centred", (box, nw, nh, at) => {
    expect(fitCentred(box, nw, nh)).toEqual(at);
  });

  // A picture alone on its slide: the part of it the slide view shows.
  it.each([
    [{ width: 1920, height: 1080 }, 1000, 1000, { x: 0, y: 218.75, width: 1000, height: 562.5 }],
    [{ width: 100, height: 200 }, 400, 100, { x: 175, y: 0, width: 50, height: 100 }],
  ])("covers %o with the centre of %i × %i", (box, nw, nh, part) => {
    expect(coverCentred(box, nw, nh)).toEqual(part);
  });
});

describe("raster PDF", () => {
  it("has one 254 mm page per slide; a failed capture leaves its page blank with a warning", async () => {
    const result = await exportRasterPdf(third, defaultTheme, { w: 16, h: 9 }, secondFails);
    expect(result.warnings).toEqual(["Slide 2: capture failed — boom"]);
    const { count, boxes } = pdfPages(result.base64);
    expect(count).toBe(3);
    // 254 × 142.88 mm in points.
    for (const box of boxes) {
      const [, , w, h] = box.split(/\s+/).map(Number);
      expect(w).toBeCloseTo((254 / 25.4) * 72, 1);
      expect(h).toBeCloseTo((142.88 / 25.4) * 72, 1);
    }
    expect((atob(result.base64).match(/\/Subtype \/Image/g) ?? []).length).toBeGreaterThanOrEqual(1);
  });
});

describe("a picture that cannot be drawn", () => {
  it.each([
    ["asset://localhost/%2Fhome%2Fme%2Fdeck%2Fimg%2Fmissing.png", "“/home/me/deck/img/missing.png”"],
    ["https://example.org/a/photo.jpg", "“https://example.org/a/photo.jpg”"],
    ["data:image/png;base64,AAAA", "an embedded picture"],
  ])("names %s as %s", (src, name) => {
    expect(pictureName(src)).toBe(name);
  });

  it("a video becomes a dark box of its own size, so it cannot fail its slide", () => {
    const slide = document.createElement("div");
    slide.innerHTML = '<p>Text</p><div class="sl-video"><video class="sl-video__player" src="data:video/mp4;base64,AAAA"></video></div>';
    const video = slide.querySelector("video")!;
    Object.defineProperty(video, "offsetWidth", { value: 320 });
    Object.defineProperty(video, "offsetHeight", { value: 180 });
    videosAsBoxes(slide);
    expect(slide.querySelector("video")).toBeNull();
    const box = slide.querySelector<HTMLElement>(".sl-video__player")!;
    expect(box.localName).toBe("div");
    expect([box.style.width, box.style.height, box.style.background]).toEqual(["320px", "180px", "rgb(0, 0, 0)"]);
    expect(slide.querySelector("p")?.textContent).toBe("Text");
  });

  it("is told in words, never as [object Event]", () => {
    const img = document.createElement("img");
    img.src = "https://example.org/offline.png";
    const failed = new Event("error");
    Object.defineProperty(failed, "target", { value: img });
    expect(captureWarning(3, failed)).toBe("Slide 3: capture failed — the picture “https://example.org/offline.png” could not be loaded");
    expect(captureWarning(1, new Event("error"))).toBe("Slide 1: capture failed — a picture on it could not be loaded");
  });

  it("leaves every slide drawn in the raster PDF, with a warning naming the picture", async () => {
    const capture: SlideCapture = async (el, _theme, onProblem) => {
      if (el === third[1]) onProblem?.(`the picture ${pictureName("https://example.org/offline.png")} could not be loaded`);
      return JPEG;
    };
    const result = await exportRasterPdf(third, defaultTheme, { w: 16, h: 9 }, capture);
    expect(result.warnings).toEqual(["Slide 2: the picture “https://example.org/offline.png” could not be loaded"]);
    expect(pdfPages(result.base64).count).toBe(3);
  });
});

describe("printing", () => {
  // The paper comes from the print's page set-up: its size and shape are
  // the slide's, landscape for a wide deck.
  it.each([
    [{ w: 16, h: 9 }, 254, 142.88, 960, 540],
    [{ w: 4, h: 3 }, 254, 190.5, 960, 720],
    [{ w: 9, h: 16 }, 254, 451.64, 960, 1707],
  ])("prints %o on %f × %f mm pages, each picture covering its page", async (aspect, wMm, hMm, wPx, hPx) => {
    const print = vi.fn(async () => true);
    await printSlides(third, defaultTheme, aspect, { capture: async () => JPEG, print });
    expect(print).toHaveBeenCalledTimes(1);
    const [html, page] = print.mock.calls[0] as unknown as [string, { widthMm: number; heightMm: number }];
    expect(page).toEqual({ widthMm: wMm, heightMm: hMm });
    expect(html).toContain(`.page{break-after:page;page-break-after:always;width:${wPx}px;height:${hPx}px;overflow:hidden}`);
    expect(html).toContain("img{width:100%;height:100%;object-fit:contain;display:block}");
  });

  it("writes one page of one data picture per capture, and nothing else", () => {
    const html = printDocument([JPEG, "javascript:alert(1)", 'data:image/png;base64,"><script>'], { w: 16, h: 9 });
    expect(html.match(/<div class="page">/g)).toHaveLength(1);
    expect(html).toContain(`<body><div class="page"><img src="${JPEG}"></div></body>`);
    expect(html).not.toContain("javascript:");
    expect(html).not.toContain("<script");
  });

  it("prints the captured slides, skips a failed one with its warning, and counts the slides done", async () => {
    let pages = 0;
    const progress: number[] = [];
    const result = await printSlides(third, defaultTheme, { w: 16, h: 9 }, {
      capture: secondFails,
      onProgress: (done, total) => progress.push(done * 10 + total),
      print: async (html) => {
        const doc = new DOMParser().parseFromString(html, "text/html");
        pages = doc.querySelectorAll(".page img").length;
        return true;
      },
    });
    expect(result).toEqual({ printed: true, warnings: ["Slide 2: capture failed — boom"] });
    expect(pages).toBe(2);
    expect(progress).toEqual([13, 23, 33]);
  });

  it("takes the next slide while this one's picture is still made, and keeps the slides' order", async () => {
    // The first slide's picture comes last; each slide warns as it is taken.
    const finish: (() => void)[] = [];
    const started: number[] = [];
    const capture: SlideCapture = (element, _theme, onProblem) => {
      const n = Number(element.dataset.n);
      started.push(n);
      onProblem?.(`problem ${n}`);
      return new Promise((resolve) => finish.push(() => resolve(`data:image/jpeg;base64,${n}`)));
    };
    const slides = [1, 2, 3].map((n) => {
      const el = document.createElement("div");
      el.dataset.n = String(n);
      return el;
    });
    const progress: number[] = [];
    let html = "";
    const run = printSlides(slides, defaultTheme, { w: 16, h: 9 }, {
      capture,
      onProgress: (done) => progress.push(done),
      print: async (document) => {
        html = document;
        return true;
      },
    });
    await vi.waitFor(() => expect(started).toEqual([1, 2]), { timeout: 30_000 });
    expect(progress).toEqual([]);
    finish[1]();
    await Promise.resolve();
    expect(progress).toEqual([]);
    finish[0]();
    await vi.waitFor(() => expect(started).toEqual([1, 2, 3]), { timeout: 30_000 });
    finish[2]();
    const result = await run;
    expect(progress).toEqual([1, 2, 3]);
    expect([...html.matchAll(/base64,(\d)/g)].map((m) => m[1])).toEqual(["1", "2", "3"]);
    expect(result.warnings).toEqual(["Slide 1: problem 1", "Slide 2: problem 2", "Slide 3: problem 3"]);
  });

  it("a cancelled dialog answers at once that nothing was printed, with no warnings", async () => {
    const result = await printSlides(third, defaultTheme, { w: 16, h: 9 }, { capture: secondFails, print: async () => false });
    expect(result).toEqual({ printed: false, warnings: [] });
  });

  it("a cancel before the dialog stops the captures and opens no dialog", async () => {
    const controller = new AbortController();
    const print = vi.fn(async () => true);
    let captured = 0;
    const run = printSlides(third, defaultTheme, { w: 16, h: 9 }, {
      capture: async () => {
        captured += 1;
        controller.abort();
        return JPEG;
      },
      print,
      signal: controller.signal,
    });
    await expect(run).rejects.toThrow("cancelled");
    expect(captured).toBe(1);
    expect(print).not.toHaveBeenCalled();
  });

  it("does not print when no slide could be captured", async () => {
    const print = vi.fn(async () => true);
    const result = await printSlides(elements(2), defaultTheme, { w: 16, h: 9 }, {
      capture: async () => {
        throw new Error("no");
      },
      print,
    });
    expect(result.warnings).toHaveLength(2);
    expect(result.printed).toBe(false);
    expect(print).not.toHaveBeenCalled();
  });
});

describe("a print document handed over in parts", () => {
  it.each([
    ["empty", "", 4, []],
    ["shorter than a part", "abc", 4, ["abc"]],
    ["exact parts", "abcdefgh", 4, ["abcd", "efgh"]],
    ["a last short part", "abcdefghij", 4, ["abcd", "efgh", "ij"]],
    ["a pair of surrogates at the cut", "abc\u{1F600}def", 4, ["abc\u{1F600}", "def"]],
  ])("%s", (_name, html, size, expected) => {
    const parts = printParts(html, size);
    expect(parts).toEqual(expected);
    expect(parts.join("")).toBe(html);
  });
});

describe("a slide's picture encoded away from the page", () => {
  type Asked = { message: { id: number; picture: unknown }; transfer: unknown[] };

  // A worker stand-in: answers each picture with a JPEG blob, or stops.
  function stubEncoder(answer: "blob" | "stop") {
    const asked: Asked[] = [];
    class FakeWorker {
      onmessage: ((event: MessageEvent) => void) | null = null;
      onerror: (() => void) | null = null;
      postMessage(message: Asked["message"], transfer: unknown[]) {
        asked.push({ message, transfer });
        setTimeout(() => {
          if (answer === "stop") this.onerror?.();
          else this.onmessage?.({ data: { id: message.id, blob: new Blob(["jpeg"], { type: "image/jpeg" }) } } as MessageEvent);
        });
      }
    }
    const transferred = vi.fn(() => ({ bitmap: true }));
    class FakeOffscreenCanvas {
      constructor(
        public width: number,
        public height: number,
      ) {}
      getContext() {
        return { canvas: this };
      }
      transferToImageBitmap = transferred;
    }
    const copied = vi.fn();
    vi.stubGlobal("Worker", FakeWorker);
    vi.stubGlobal("OffscreenCanvas", FakeOffscreenCanvas);
    vi.stubGlobal("createImageBitmap", copied);
    return { asked, transferred, copied };
  }

  // The encoder is made once a page: each case starts from a fresh module.
  const freshRaster = async () => {
    vi.resetModules();
    return import("./raster");
  };

  it("hands an off-page canvas's pixels to the worker without copying them", async () => {
    const { asked, transferred, copied } = stubEncoder("blob");
    const { slideCanvas, canvasJpeg } = await freshRaster();
    const { canvas } = slideCanvas(1920, 1080);
    expect(canvas).toBeInstanceOf(OffscreenCanvas);
    const jpeg = await canvasJpeg(canvas);
    expect(jpeg).toBe(`data:image/jpeg;base64,${btoa("jpeg")}`);
    expect(transferred).toHaveBeenCalledTimes(1);
    expect(copied).not.toHaveBeenCalled();
    expect(asked).toHaveLength(1);
    expect(asked[0].transfer).toEqual([asked[0].message.picture]);
  });

  it("says so when the worker stops after the pixels went, so the slide is warned of", async () => {
    stubEncoder("stop");
    const { slideCanvas, canvasJpeg } = await freshRaster();
    const { canvas } = slideCanvas(1920, 1080);
    await expect(canvasJpeg(canvas)).rejects.toThrow("the picture could not be encoded");
  });
});
