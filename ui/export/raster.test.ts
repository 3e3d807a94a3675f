import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultTheme } from "../themes";
import {
  exportRasterPdf,
  fitCentred,
  foreignObjectsToText,
  printCleanupMs,
  printDocument,
  printSlides,
  rasterCanvasSize,
  rasterizeSvg,
  rasterPageHeightMm,
  sizeSvgTag,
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

describe("captured pictures in their boxes", () => {
  it.each([
    [{ x: 0, y: 0, width: 200, height: 100 }, 50, 50, { x: 50, y: 0, width: 100, height: 100 }],
    [{ x: 10, y: 10, width: 100, height: 200 }, 100, 50, { x: 10, y: 85, width: 100, height: 50 }],
  ])("fits %o of %i × %i centred", (box, nw, nh, at) => {
    expect(fitCentred(box, nw, nh)).toEqual(at);
  });
});

describe("raster PDF", () => {
  it("has one 254 mm page per slide; a failed capture leaves its page blank with a warning", async () => {
    const result = await exportRasterPdf(third, defaultTheme, { w: 16, h: 9 }, secondFails);
    expect(result.warnings).toEqual(["Slide 2: capture failed — Error: boom"]);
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

describe("printing", () => {
  it.each([
    [{ w: 16, h: 9 }, "landscape"],
    [{ w: 1, h: 1 }, "landscape"],
    [{ w: 9, h: 16 }, "portrait"],
  ])("prints %o on %s pages", (aspect, orientation) => {
    expect(printDocument([JPEG], aspect)).toContain(`@page{size:${orientation};margin:0}`);
  });

  it("writes one page of one data picture per capture, and nothing else", () => {
    expect(printDocument([JPEG, "javascript:alert(1)", 'data:image/png;base64,"><script>'], { w: 16, h: 9 })).toBe(
      "<!DOCTYPE html><html><head><style>*{margin:0;padding:0;box-sizing:border-box}@page{size:landscape;margin:0}" +
        "html,body{width:100%;height:100%;background:#000}.page{page-break-after:always;width:100vw;height:100vh;" +
        "display:flex;align-items:center;justify-content:center}.page:last-child{page-break-after:avoid}" +
        "img{max-width:100%;max-height:100%;object-fit:contain;display:block}</style></head><body>" +
        `<div class="page"><img src="${JPEG}"></div></body></html>`,
    );
  });

  it("prints the captured slides, skips a failed one with its warning, and removes the frame after printing", async () => {
    let printed = 0;
    const result = await printSlides(third, defaultTheme, { w: 16, h: 9 }, {
      capture: secondFails,
      print: (win) => {
        printed = win.document.querySelectorAll(".page img").length;
        expect(document.querySelectorAll("iframe")).toHaveLength(1);
        win.dispatchEvent(new Event("afterprint"));
      },
    });
    expect(result.warnings).toEqual(["Slide 2: capture failed — Error: boom"]);
    expect(printed).toBe(2);
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("gives up waiting for the dialog after two minutes", async () => {
    vi.useFakeTimers();
    let settled = false;
    const done = printSlides(third, defaultTheme, { w: 16, h: 9 }, { capture: async () => JPEG, print: () => undefined }).then(
      (r) => {
        settled = true;
        return r;
      },
    );
    await vi.advanceTimersByTimeAsync(printCleanupMs - 1000);
    expect(settled).toBe(false);
    expect(document.querySelector("iframe")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await done).toEqual({ warnings: [] });
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("does not print when no slide could be captured", async () => {
    const print = vi.fn();
    const result = await printSlides(elements(2), defaultTheme, { w: 16, h: 9 }, {
      capture: async () => {
        throw new Error("no");
      },
      print,
    });
    expect(result.warnings).toHaveLength(2);
    expect(print).not.toHaveBeenCalled();
  });
});
