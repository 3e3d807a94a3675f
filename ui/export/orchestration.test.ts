import type { WorkHooks } from "./orchestration";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { createTranslator } from "../i18n";
import { defaultTheme } from "../themes";
import {
  choosePerPage,
  exportHtml,
  exportPptx,
  handoutAvailable,
  initialExportPdfChoice,
  pdfExportOptions,
  runPdfExport,
  runPrint,
  type ExportContext,
  type RenderOffscreen,
} from "./orchestration";

const invoke = vi.hoisted(() => vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>());
const saveFileDialog = vi.hoisted(() => vi.fn<(options: unknown) => Promise<string | null>>());
vi.mock("../shell", () => ({ invoke, saveFileDialog, openUrl: vi.fn(), convertFileSrc: (p: string) => p }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

const slides = [parseSlide("## One\n\n???\nfirst", 0), parseSlide("## Two", 1)];

function fakeElement(): HTMLElement {
  const wrapper = document.createElement("div");
  wrapper.innerHTML = '<div class="slide-frame" style="--sl-bg: #123456"><p>x</p></div>';
  return wrapper;
}

interface Run {
  ctx: ExportContext;
  alerts: string[];
  rendered: { kind: string; count: number }[];
}

function context(changes: Partial<ExportContext> = {}): Run {
  const alerts: string[] = [];
  const rendered: { kind: string; count: number }[] = [];
  const renderOffscreen: RenderOffscreen = async (kind, list, work) => {
    rendered.push({ kind, count: list.length });
    return work(list.map(fakeElement));
  };
  const ctx: ExportContext = {
    slides,
    theme: defaultTheme,
    aspectRatio: { w: 16, h: 9 },
    documentPath: "/home/u/talk.MD",
    frontmatter: {},
    locale: "en",
    t: createTranslator(),
    alert: (text) => alerts.push(text),
    renderOffscreen,
    ...changes,
  };
  return { ctx, alerts, rendered };
}

function calls(name: string) {
  return invoke.mock.calls.filter((c) => c[0] === name).map((c) => c[1]);
}

let logged: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  saveFileDialog.mockReset();
  saveFileDialog.mockResolvedValue("/out/chosen.PDF");
  logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => logged.mockRestore());

describe("every export without visible slides", () => {
  it.each([
    ["PowerPoint", (c: ExportContext) => exportPptx(c)],
    ["PDF", (c: ExportContext) => runPdfExport(c, {})],
    ["HTML", (c: ExportContext) => exportHtml(c)],
    ["print", (c: ExportContext) => runPrint(c)],
  ])("%s does nothing", async (_name, action) => {
    const buildPptx = vi.fn();
    const run = context({ slides: [], buildPptx, printSlides: vi.fn() });
    await action(run.ctx);
    expect(saveFileDialog).not.toHaveBeenCalled();
    expect(buildPptx).not.toHaveBeenCalled();
    expect(run.rendered).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
    expect(run.alerts).toEqual([]);
  });
});

describe("PDF export", () => {
  it("offers the document's name, saves under the chosen one and prints natively on the chosen paper", async () => {
    const run = context();
    await runPdfExport(run.ctx, { perPage: 2, paper: "letter" });
    expect(saveFileDialog).toHaveBeenCalledWith({ filters: [{ name: "PDF", extensions: ["pdf"] }], defaultPath: "/home/u/talk.pdf" });
    expect(run.rendered).toEqual([{ kind: "export", count: 2 }]);
    const [args] = calls("export_pdf_native");
    expect(args).toMatchObject({ outputPath: "/out/chosen.PDF", widthMm: 279, heightMm: 216, pageCount: 1, pageWidthPx: 1054, pageHeightPx: 816 });
    expect(String(args.htmlContent)).toContain('<div class="wexa-content wexa-grid">');
    expect(run.alerts).toEqual([]);
  });

  it("renders nothing when the save dialog is cancelled", async () => {
    saveFileDialog.mockResolvedValue(null);
    const run = context();
    await runPdfExport(run.ctx, {});
    expect(run.rendered).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ["saved", null, [["Exporting PDF…", true], ["PDF saved to /out/chosen.PDF", undefined]]],
    ["failed", "Printer not found", [["Exporting PDF…", true], ["", undefined]]],
  ] as const)("shows that it is working and where it %s the file", async (_name, failure, notices) => {
    invoke.mockImplementation(async (name) => {
      if (name === "export_pdf_native" && failure) throw failure;
      return null;
    });
    const seen: [string, boolean | undefined][] = [];
    await runPdfExport(context({ notify: (text, busy) => seen.push([text, busy]) }).ctx, {});
    expect(seen).toEqual(notices);
  });

  it("appends the extension to a chosen name without it", async () => {
    saveFileDialog.mockResolvedValue("/out/talk.txt");
    await runPdfExport(context().ctx, {});
    expect(calls("export_pdf_native")[0].outputPath).toBe("/out/talk.txt.pdf");
  });

  it("falls back to the raster PDF at the same path when native printing fails", async () => {
    invoke.mockImplementation(async (name) => {
      if (name === "export_pdf_native") throw "PrintToPdf timed out";
      return null;
    });
    const rasterPdf = vi.fn(async () => ({ base64: "JVBERg==", warnings: ["Slide 2: capture failed — boom", "other"] }));
    const run = context({ rasterPdf });
    await runPdfExport(run.ctx, { perPage: 2 });
    expect(rasterPdf).toHaveBeenCalledWith([expect.any(HTMLElement), expect.any(HTMLElement)], defaultTheme, { w: 16, h: 9 });
    expect(calls("write_file_bytes")).toEqual([{ path: "/out/chosen.PDF", data: "JVBERg==" }]);
    expect(run.alerts).toEqual([
      "Used the basic PDF renderer (native export unavailable); handout/N-up/paper options were not applied.\n\n" +
        "Slide 2: capture failed — boom\nother",
    ]);
    expect(logged).toHaveBeenCalledWith("Native PDF failed, falling back to raster:", "PrintToPdf timed out");
  });

  it.each([
    ["no raster PDF to fall back to", undefined, null, "PrintToPdf timed out"],
    ["the raster PDF fails", async () => Promise.reject(new Error("jsPDF missing")), null, "Error: jsPDF missing"],
    [
      "the raster PDF cannot be written",
      async () => ({ base64: "", warnings: [] }),
      "Failed to write file: No such file or directory",
      "Failed to write file: No such file or directory",
    ],
  ])("alerts the failure when %s", async (_name, rasterPdf, writeError, shown) => {
    invoke.mockImplementation(async (name) => {
      if (name === "export_pdf_native") throw "PrintToPdf timed out";
      if (name === "write_file_bytes" && writeError) throw writeError;
      return null;
    });
    const run = context({ rasterPdf });
    await runPdfExport(run.ctx, {});
    expect(run.alerts).toEqual([`PDF export failed:\n${shown}`]);
    expect(logged).toHaveBeenCalledWith("PDF export failed:", expect.anything());
  });
});

describe("HTML export", () => {
  it("writes the full-bleed print page and says nothing when everything is inside", async () => {
    saveFileDialog.mockResolvedValue("/out/deck");
    const run = context({ documentPath: null });
    await exportHtml(run.ctx);
    expect(saveFileDialog).toHaveBeenCalledWith({ filters: [{ name: "HTML", extensions: ["html"] }], defaultPath: "presentation.html" });
    const [args] = calls("write_file");
    expect(args.path).toBe("/out/deck.html");
    expect(String(args.content)).toMatch(/^<!DOCTYPE html>/);
    expect(String(args.content)).toContain("@page { size: 254mm 142.88mm; margin: 0; }");
    expect(run.alerts).toEqual([]);
  });

  it.each([
    ["the front matter title, escaped", { title: "Q&A <live>" }, "<title>Q&amp;A &lt;live&gt;</title>"],
    ["a numeric title", { title: 2024 }, "<title>2024</title>"],
  ])("carries the deck's title: %s", async (_, frontmatter, tag) => {
    saveFileDialog.mockResolvedValue("/out/deck.html");
    const run = context({ frontmatter });
    await exportHtml(run.ctx);
    expect(String(calls("write_file")[0].content)).toContain(`<head><meta charset="utf-8">${tag}`);
  });

  it("lists the media that could not be embedded", async () => {
    invoke.mockImplementation(async (name) => {
      if (name === "fetch_url_b64") throw "fetch failed: HTTP 404 Not Found";
      return null;
    });
    const renderOffscreen: RenderOffscreen = async (_kind, list, work) =>
      work(
        list.map(() => {
          const el = fakeElement();
          el.querySelector("p")!.innerHTML = '<img src="https://example.com/gone.png">';
          return el;
        }),
      );
    const run = context({ renderOffscreen });
    await exportHtml(run.ctx);
    expect(calls("write_file")).toHaveLength(1);
    expect(run.alerts).toEqual([
      "HTML saved, but 1 item could not be embedded; the file still loads it from outside:\n\nhttps://example.com/gone.png",
    ]);
  });

  it("addresses a local file it could not embed by its path from the deck, in the file and in the message", async () => {
    invoke.mockImplementation(async (name) => {
      if (name === "read_file_b64") throw "No such file";
      return null;
    });
    const inDeck = "asset://localhost/%2Fhome%2Fu%2Fdeck%2Fimg%2Fa%20b.png";
    const outside = "asset://localhost/%2Fsrv%2Fshared%2Fc.png";
    const renderOffscreen: RenderOffscreen = async (_kind, list, work) =>
      work(
        list.map(() => {
          const el = fakeElement();
          el.querySelector("p")!.innerHTML = `<img src="${inDeck}"><img src="${outside}">`;
          return el;
        }),
      );
    const run = context({ renderOffscreen, folder: "/home/u/deck" });
    await exportHtml(run.ctx);
    const html = String(calls("write_file")[0].content);
    expect(html).toContain('src="img/a%20b.png"');
    expect(html).toContain('src="file:///srv/shared/c.png"');
    expect(html).not.toMatch(/asset:|home/);
    expect(run.alerts).toEqual([
      "HTML saved, but 2 items could not be embedded; the file still loads them from outside:\n\nimg/a b.png\n/srv/shared/c.png",
    ]);
  });

  it("alerts a failed write with the command's text", async () => {
    invoke.mockImplementation(async (name) => {
      if (name === "write_file") throw "Invalid path: no parent directory";
      return null;
    });
    const run = context();
    await exportHtml(run.ctx);
    expect(run.alerts).toEqual(["HTML export failed:\nInvalid path: no parent directory"]);
  });
});

describe("PowerPoint export", () => {
  it("asks for the file name first, then builds; a build failure is alerted", async () => {
    saveFileDialog.mockResolvedValue("/out/talk");
    const order: string[] = [];
    saveFileDialog.mockImplementation(async () => {
      order.push("name");
      return "/out/talk";
    });
    const run = context({
      buildPptx: async () => {
        order.push("build");
        return Promise.reject("no PptxGenJS");
      },
    });
    await exportPptx(run.ctx);
    expect(order).toEqual(["name", "build"]);
    expect(invoke).not.toHaveBeenCalled();
    expect(run.alerts).toEqual(["PPTX export failed: no PptxGenJS"]);
    expect(logged).toHaveBeenCalledWith("Export failed:", "no PptxGenJS");
  });

  it.each([
    [[], []],
    [["Image skipped (could not be fetched): x"], ["Export complete with 1 warning:\n\nImage skipped (could not be fetched): x"]],
    [["a", "b"], ["Export complete with 2 warnings:\n\na\nb"]],
  ])("saves the file and reports warnings %j", async (warnings, alerts) => {
    saveFileDialog.mockResolvedValue("/out/talk");
    const buildPptx = vi.fn(async () => ({ base64: "UEs=", warnings }));
    const run = context({ buildPptx });
    await exportPptx(run.ctx);
    expect(buildPptx).toHaveBeenCalledWith(slides, {}, defaultTheme, "en", expect.anything());
    expect(saveFileDialog).toHaveBeenCalledWith({
      filters: [{ name: "PowerPoint", extensions: ["pptx"] }],
      defaultPath: "/home/u/talk.pptx",
    });
    expect(calls("write_file_bytes")).toEqual([{ path: "/out/talk.pptx", data: "UEs=" }]);
    expect(run.alerts).toEqual(alerts);
  });

  it("names the files in its warnings from the deck's folder", async () => {
    saveFileDialog.mockResolvedValue("/out/talk");
    const warnings = [
      "Image skipped (could not be fetched): “/home/u/deck/img/a b.png”",
      "Slide 2: the picture “/home/u/deck2/c.png” could not be loaded",
      "Slide 3: the picture “https://example.org/d.png” could not be loaded",
    ];
    const run = context({ buildPptx: vi.fn(async () => ({ base64: "UEs=", warnings })), folder: "/home/u/deck/" });
    await exportPptx(run.ctx);
    expect(run.alerts).toEqual([
      "Export complete with 3 warnings:\n\n" +
        "Image skipped (could not be fetched): “img/a b.png”\n" +
        "Slide 2: the picture “/home/u/deck2/c.png” could not be loaded\n" +
        "Slide 3: the picture “https://example.org/d.png” could not be loaded",
    ]);
  });

  it("builds nothing when the dialog is cancelled", async () => {
    saveFileDialog.mockResolvedValue(null);
    const buildPptx = vi.fn(async () => ({ base64: "UEs=", warnings: ["w"] }));
    const run = context({ buildPptx });
    await exportPptx(run.ctx);
    expect(buildPptx).not.toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();
    expect(run.alerts).toEqual([]);
  });

  it("shows the slides built, offers the saved file, and a Cancel writes nothing", async () => {
    saveFileDialog.mockResolvedValue("/out/talk");
    const progress: string[] = [];
    const saved: string[] = [];
    const notices: string[] = [];
    const buildPptx = vi.fn(async (list: Slide[], _f: unknown, _t: unknown, _l: unknown, hooks?: WorkHooks) => {
      list.forEach((_, i) => hooks?.onProgress?.(i + 1, list.length));
      return { base64: "UEs=", warnings: [] };
    });
    const done = context({
      buildPptx,
      progress: (d, t) => progress.push(`${d}/${t}`),
      saved: (text, path) => saved.push(`${text} | ${path}`),
    });
    await exportPptx(done.ctx);
    expect(progress).toEqual(["0/2", "1/2", "2/2"]);
    expect(saved).toEqual(["PowerPoint saved to /out/talk.pptx | /out/talk.pptx"]);

    invoke.mockClear();
    const controller = new AbortController();
    const cancelled = context({
      buildPptx: async () => {
        controller.abort();
        return { base64: "UEs=", warnings: [] };
      },
      signal: controller.signal,
      notify: (text) => notices.push(text),
    });
    await exportPptx(cancelled.ctx);
    expect(invoke).not.toHaveBeenCalled();
    expect(cancelled.alerts).toEqual([]);
    expect(notices).toEqual(["Export cancelled; nothing was saved."]);
  });
});

describe("a file the added extension names", () => {
  const exports = {
    PDF: [(c: ExportContext) => runPdfExport(c, {}), "export_pdf_native", "outputPath", "pdf"],
    HTML: [(c: ExportContext) => exportHtml(c), "write_file", "path", "html"],
    PowerPoint: [(c: ExportContext) => exportPptx(c), "write_file_bytes", "path", "pptx"],
  } as const;
  // [export, name typed, what reading the file with the extension added answers, the user's answer, path asked about, path written]
  const cases: [keyof typeof exports, string, "text" | "absent" | "refused", boolean | null, string | null, string | null][] = [
    ["PDF", "/out/review", "text", false, "/out/review.pdf", null],
    ["PDF", "/out/review", "text", true, "/out/review.pdf", "/out/review.pdf"],
    ["HTML", "/out/review", "text", false, "/out/review.html", null],
    ["HTML", "/out/review", "refused", false, "/out/review.html", null],
    ["PowerPoint", "/out/review", "text", false, "/out/review.pptx", null],
    ["PowerPoint", "/out/review", "text", true, "/out/review.pptx", "/out/review.pptx"],
    // The dialog itself asked about a name typed whole, and nothing stands under a free one.
    ["PowerPoint", "/out/review.pptx", "text", null, null, "/out/review.pptx"],
    ["PDF", "/out/review", "absent", null, null, "/out/review.pdf"],
  ];
  it.each(cases)("%s, %s typed, the file there %s, answer %s: asks about %s, writes %s", async (kind, typed, there, answer, asked, written) => {
    const [action, command, key, ext] = exports[kind];
    saveFileDialog.mockResolvedValue(typed);
    invoke.mockImplementation(async (name, args) => {
      if (name !== "read_file") return null;
      if (!String(args.path).endsWith(`.${ext}`) || there === "absent") throw "No such file or directory";
      if (there === "refused") throw "the file is larger than 32 MB";
      return "old";
    });
    const confirmReplace = vi.fn(async () => answer === true);
    const buildPptx = vi.fn(async () => ({ base64: "UEs=", warnings: [] }));
    const run = context({ confirmReplace, buildPptx });
    await action(run.ctx);
    expect(confirmReplace.mock.calls).toEqual(asked ? [[asked]] : []);
    expect(calls(command).map((c) => c[key])).toEqual(written ? [written] : []);
    // Declined, nothing is built or drawn for it either.
    if (!written) expect([buildPptx.mock.calls.length, run.rendered.length]).toEqual([0, 0]);
    expect(run.alerts).toEqual([]);
  });
});

describe("printing", () => {
  it("says complete only when the engine printed, and that nothing was printed after a cancel", async () => {
    const notices: string[] = [];
    const notify = (text: string) => notices.push(text);
    const warned = context({ printSlides: async () => ({ printed: true, warnings: ["Slide 1: capture failed — x"] }), notify });
    await runPrint(warned.ctx);
    expect(warned.rendered).toEqual([{ kind: "print", count: 2 }]);
    expect(warned.alerts).toEqual(["Print complete with 1 warning:\n\nSlide 1: capture failed — x"]);

    const printed = context({ printSlides: async () => ({ printed: true, warnings: [] }), notify });
    await runPrint(printed.ctx);
    const cancelled = context({ printSlides: async () => ({ printed: false, warnings: [] }), notify });
    await runPrint(cancelled.ctx);
    expect(printed.alerts.concat(cancelled.alerts)).toEqual([]);
    expect(notices).toEqual(["Print complete.", "Printing cancelled; nothing was printed."]);

    const failed = context({ printSlides: async () => Promise.reject("no frame"), notify });
    await runPrint(failed.ctx);
    expect(failed.alerts).toEqual([]);
    expect(logged).toHaveBeenCalledWith("Print failed:", "no frame");
  });
});

describe("Export PDF dialog choice", () => {
  const silent: Slide[] = [parseSlide("## A", 0)];
  it("offers the handout only for one per page with notes, and hands over the notes then", () => {
    expect(handoutAvailable(initialExportPdfChoice, slides)).toBe(true);
    expect(handoutAvailable(initialExportPdfChoice, silent)).toBe(false);
    const ticked = { perPage: 1 as const, handout: true };
    expect(pdfExportOptions(ticked, slides, "letter")).toEqual({ perPage: 1, paper: "letter", notes: ["first", ""] });
    const four = choosePerPage(ticked, 4);
    expect(four).toEqual({ perPage: 4, handout: false });
    expect(handoutAvailable(four, slides)).toBe(false);
    expect(pdfExportOptions(four, slides, "a4")).toEqual({ perPage: 4, paper: "a4" });
  });
});
