import { describe, expect, it } from "vitest";
import { defaultExportPath, exportSavePath, type ExportFormat } from "./fileNames";
import { pageGeometry, printPageCount, type ExportLayoutOptions, type PageGeometry } from "./geometry";

const r4 = (n: number) => Math.round(n * 10000) / 10000;
const r2 = (n: number) => Math.round(n * 100) / 100;

const WIDE = { w: 16, h: 9 };
const NOTE = ["", "  a note  "];

describe("pageGeometry on paper", () => {
  // paper, per page, notes → mode, page px, page mm, grid, cell, scale (16:9)
  it.each<[string, ExportLayoutOptions, Partial<PageGeometry>]>([
    ["a4 one", { paper: "a4" }, { mode: "single", pageWpx: 1123, pageHpx: 794, pageWmm: 297, pageHmm: 210, cols: 1, rows: 1, cellWpx: 1047, cellHpx: 718, slideScale: 1.0906 }],
    ["absent paper is a4", {}, { mode: "single", pageWpx: 1123, pageHpx: 794, cellWpx: 1047, cellHpx: 718 }],
    ["a4 two", { paper: "a4", perPage: 2 }, { mode: "nup", cols: 2, rows: 1, cellWpx: 512, cellHpx: 718, slideScale: 0.5333 }],
    ["a4 four", { paper: "a4", perPage: 4 }, { mode: "nup", cols: 2, rows: 2, cellWpx: 512, cellHpx: 347.5, slideScale: 0.5333 }],
    ["a4 six", { paper: "a4", perPage: 6 }, { mode: "nup", cols: 3, rows: 2, cellWpx: 333.67, cellHpx: 347.5, slideScale: 0.3476 }],
    ["a4 notes", { paper: "a4", notes: NOTE }, { mode: "notes", cols: 1, rows: 1, cellWpx: 1047, cellHpx: 465, slideScale: 0.8611 }],
    ["letter one", { paper: "letter" }, { mode: "single", pageWpx: 1054, pageHpx: 816, pageWmm: 279, pageHmm: 216, cellWpx: 978, cellHpx: 740 }],
    ["letter two", { paper: "letter", perPage: 2 }, { mode: "nup", cellWpx: 477.5, cellHpx: 740 }],
    ["letter four", { paper: "letter", perPage: 4 }, { mode: "nup", cellWpx: 477.5, cellHpx: 358.5 }],
    ["letter six", { paper: "letter", perPage: 6 }, { mode: "nup", cols: 3, rows: 2, cellWpx: 310.67, cellHpx: 358.5 }],
    ["letter notes", { paper: "letter", notes: NOTE }, { mode: "notes", cellWpx: 978, cellHpx: 480 }],
    ["slide paper with four per page uses a4", { paper: "slide", perPage: 4 }, { mode: "nup", pageWmm: 297, pageHmm: 210, cellHpx: 347.5 }],
    ["slide paper with notes uses a4", { paper: "slide", notes: NOTE }, { mode: "notes", pageWpx: 1123, cellHpx: 465 }],
    ["notes all blank: no notes page", { paper: "a4", notes: ["", " \n "] }, { mode: "single", cellHpx: 718 }],
    ["notes ignored for two per page", { paper: "a4", perPage: 2, notes: NOTE }, { mode: "nup", cellWpx: 512 }],
  ])("%s", (_name, options, expected) => {
    const g = pageGeometry(WIDE, options);
    expect(g.marginPx).toBe(38);
    expect(g.gapPx).toBe(23);
    expect(g.slideNativeHpx).toBe(540);
    const shown = { ...g, cellWpx: r2(g.cellWpx), cellHpx: r2(g.cellHpx), slideScale: r4(g.slideScale) };
    expect(shown).toMatchObject(expected);
  });
});

describe("pageGeometry for a page of one slide", () => {
  it.each<[string, { w: number; h: number }, ExportLayoutOptions, number, number]>([
    ["full bleed 16:9", { w: 16, h: 9 }, { fullBleed: true }, 540, 142.88],
    ["full bleed 4:3", { w: 4, h: 3 }, { fullBleed: true }, 720, 190.5],
    ["full bleed 16:10", { w: 16, h: 10 }, { fullBleed: true }, 600, 158.75],
    ["slide paper, one per page", { w: 16, h: 9 }, { paper: "slide" }, 540, 142.88],
    ["slide paper, blank notes", { w: 4, h: 3 }, { paper: "slide", notes: [" "] }, 720, 190.5],
    ["full bleed wins over paper and notes", { w: 16, h: 9 }, { fullBleed: true, paper: "letter", notes: NOTE }, 540, 142.88],
  ])("%s", (_name, aspect, options, heightPx, heightMm) => {
    expect(pageGeometry(aspect, options)).toEqual({
      mode: "single",
      pageWpx: 960,
      pageHpx: heightPx,
      pageWmm: 254,
      pageHmm: heightMm,
      marginPx: 0,
      gapPx: 0,
      cols: 1,
      rows: 1,
      cellWpx: 960,
      cellHpx: heightPx,
      slideNativeHpx: heightPx,
      slideScale: 1,
    });
  });
});

describe("printPageCount", () => {
  it.each<[number, ExportLayoutOptions, number]>([
    [5, {}, 5],
    [5, { perPage: 1 }, 5],
    [5, { perPage: 4 }, 2],
    [6, { perPage: 6 }, 1],
    [7, { perPage: 2 }, 4],
    [3, { perPage: 1, notes: NOTE }, 3],
  ])("%i slides with %j give %i pages", (slides, options, pages) => {
    expect(printPageCount(slides, options)).toBe(pages);
  });
});

describe("export file names", () => {
  it.each<[string | null, ExportFormat, string]>([
    ["/home/u/talk.md", "pdf", "/home/u/talk.pdf"],
    ["/home/u/talk.MD", "pdf", "/home/u/talk.pdf"],
    ["/home/u/talk.Markdown", "html", "/home/u/talk.html"],
    ["/home/u/talk.md", "pptx", "/home/u/talk.pptx"],
    ["/home/u/talk.txt", "pdf", "/home/u/talk.txt"],
    ["/home/u/notes.md.bak", "pdf", "/home/u/notes.md.bak"],
    [null, "pdf", "presentation.pdf"],
    [null, "html", "presentation.html"],
    [null, "pptx", "presentation.pptx"],
  ])("%s offers %s as %s", (doc, format, offered) => {
    expect(defaultExportPath(doc, format)).toBe(offered);
  });

  it.each<[string, ExportFormat, string]>([
    ["/tmp/talk.txt", "pdf", "/tmp/talk.txt.pdf"],
    ["/tmp/out.PDF", "pdf", "/tmp/out.PDF"],
    ["/tmp/out", "html", "/tmp/out.html"],
    ["/tmp/out.htm", "html", "/tmp/out.htm.html"],
    ["/tmp/deck.PPTX", "pptx", "/tmp/deck.PPTX"],
    ["/tmp/deck.pdf", "pptx", "/tmp/deck.pdf.pptx"],
  ])("choosing %s saves %s as %s", (chosen, format, saved) => {
    expect(exportSavePath(chosen, format)).toBe(saved);
  });
});
