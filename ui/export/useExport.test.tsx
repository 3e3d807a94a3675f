import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { createTranslator } from "../i18n";
import { mermaidLibrarySource, mermaidSvgCache } from "../render";
import mermaid from "mermaid";
import { defaultTheme, mermaidInitDirective } from "../themes";
import { ExportCancelled, type PrintSlides } from "./orchestration";
import { useExport, type ExportHandle, type UseExportOptions } from "./useExport";

const invoke = vi.hoisted(() => vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>());
vi.mock("../shell", () => ({ invoke, saveFileDialog: vi.fn(), openUrl: vi.fn(), convertFileSrc: (p: string) => p }));
// Diagrams finish only when the test says so.
const pending = vi.hoisted(() => [] as ((svg: { svg: string }) => void)[]);
vi.mock("mermaid", () => ({
  default: {
    initialize: vi.fn(),
    render: vi.fn(() => new Promise((resolve) => pending.push(resolve))),
  },
}));

// The page here loads no frames: the diagrams are drawn by the page's library.
vi.mock("../render/mermaidFrame", () => ({ loadDiagramFrame: () => Promise.resolve(null), holdDiagramFrame: () => () => undefined, mirrorPage: () => Promise.resolve() }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root;
let handle: ExportHandle;

function Host(props: UseExportOptions) {
  handle = useExport(props);
  return <div>{handle.view}</div>;
}

function draw(slides: Slide[], changes: Partial<UseExportOptions> = {}) {
  const options: UseExportOptions = {
    slides,
    theme: defaultTheme,
    aspectRatio: { w: 4, h: 3 },
    docTitle: "Talk",
    docDate: "today",
    documentPath: "/d/talk.md",
    frontmatter: {},
    locale: "en",
    t: createTranslator(),
    alert: vi.fn(),
    saveDialog: async () => "/d/talk.html",
    ...changes,
  };
  act(() => root.render(<Host {...options} />));
}

const container = () => host.querySelector<HTMLElement>('[aria-hidden="true"]');
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  pending.length = 0;
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("useExport", () => {
  it("renders the job off screen, waits for every diagram, then writes and removes the rendering", async () => {
    draw([parseSlide("## One", 0), parseSlide("## Two\n\n```mermaid\ngraph TD; A-->B\n```", 1)]);
    expect(container()).toBeNull();
    // The file is written when the test says so: the rendering stays until then.
    let written!: () => void;
    invoke.mockImplementation(() => new Promise((resolve) => (written = () => resolve(null))));

    let done = false;
    let running!: Promise<void>;
    await act(async () => {
      running = handle.actions.exportHtml().then(() => {
        done = true;
      });
    });
    await settle();

    // The diagram the page has not drawn is drawn first: nothing is written
    // before it is there.
    await settle();
    expect(invoke).not.toHaveBeenCalled();
    expect(done).toBe(false);
    await act(async () => {
      for (;;) {
        if (pending.length > 0) break;
        await new Promise((r) => setTimeout(r, 0));
      }
      pending[0]({ svg: "<svg><g></g></svg>" });
    });
    // Then the slides go in, a few at a time.
    for (let turn = 0; turn < 50 && (container()?.children.length ?? 0) < 2; turn++) await settle();

    const box = container()!;
    expect(box.style.position).toBe("fixed");
    expect(box.style.top).toBe("-99999px");
    expect(box.style.width).toBe("960px");
    const wrappers = [...box.children] as HTMLElement[];
    expect(wrappers.map((w) => [w.style.width, w.style.height])).toEqual([
      ["960px", "720px"],
      ["960px", "720px"],
    ]);
    expect(handle.exporting).toBe(true);
    // The slide's view takes the diagram from the cache: the library is asked once.
    expect(pending).toHaveLength(1);
    for (let turn = 0; turn < 50 && invoke.mock.calls.length === 0; turn++) await settle();
    await act(async () => {
      written();
      await running;
    });

    expect(done).toBe(true);
    const [name, args] = invoke.mock.calls[0];
    expect(name).toBe("write_file");
    expect(args.path).toBe("/d/talk.html");
    expect(String(args.content)).toContain("<svg");
    expect(String(args.content).split('<div class="wexa-page">')).toHaveLength(3);
    expect(container()).toBeNull();
    expect(handle.exporting).toBe(false);
  });

  it("takes the diagrams the page has drawn from the cache, each copy with ids of its own", async () => {
    // What the library answers for a flowchart: ids under its root id, and
    // references to them from the style sheet, the arrows and the title.
    const drawn = (root: string) =>
      `<svg id="${root}" aria-labelledby="chart-title-${root}"><title id="chart-title-${root}">flow</title>` +
      `<style>#${root} .node{fill:#ececff}</style><defs><marker id="${root}_flowchart-pointEnd"></marker></defs>` +
      `<g><path marker-end="url(#${root}_flowchart-pointEnd)"></path><g id="flowchart-A-0" class="node"></g></g></svg>`;
    const first = "graph LR; A-->B";
    const second = "graph LR; C-->D";
    const directive = mermaidInitDirective(defaultTheme);
    mermaidSvgCache.set(first, drawn("mermaid-strip-1"), mermaidLibrarySource(first, directive));
    mermaidSvgCache.set(second, drawn("mermaid-strip-2"), mermaidLibrarySource(second, directive));
    const diagram = (source: string, i: number) => parseSlide(`## Flow ${i}\n\n\`\`\`mermaid\n${source}\n\`\`\``, i);
    // The same diagram twice, and the one the strip shows beside them.
    draw([diagram(first, 0), diagram(first, 1), diagram(second, 2)]);
    const strip = document.createElement("div");
    strip.innerHTML = drawn("mermaid-strip-1");
    document.body.append(strip);
    try {
      let done = false;
      await act(async () => {
        void handle.actions.exportHtml().then(() => (done = true));
      });
      for (let turn = 0; turn < 200 && !done; turn++) await settle();
      expect(done).toBe(true);
    } finally {
      strip.remove();
    }

    expect(pending).toHaveLength(0);
    const [name, args] = invoke.mock.calls[0];
    expect(name).toBe("write_file");
    const page = new DOMParser().parseFromString(String(args.content), "text/html");
    const svgs = [...page.querySelectorAll(".sl-mermaid svg")];
    expect(svgs).toHaveLength(3);
    const ids = svgs.flatMap((svg) => [svg, ...svg.querySelectorAll("[id]")].map((el) => el.id));
    expect(new Set([...ids, "mermaid-strip-1", "mermaid-strip-2"]).size).toBe(ids.length + 2);
    // Every reference of a copy leads to its own drawing.
    for (const svg of svgs) {
      const own = new Set([svg, ...svg.querySelectorAll("[id]")].map((el) => el.id));
      expect(own.has(svg.getAttribute("aria-labelledby")!)).toBe(true);
      expect(own.has(/url\(#([^)]+)\)/.exec(svg.querySelector("path")!.getAttribute("marker-end")!)![1])).toBe(true);
      expect(svg.querySelector("style")!.textContent).toContain(`#${svg.id} .node`);
    }
  });

  it("puts each slide in once the diagrams of the slides up to it are drawn, drawing them in order, once each", async () => {
    const flow = (name: string) => `graph LR; ${name}1-->${name}2`;
    const slides = [
      parseSlide("## One", 0),
      parseSlide(`## Two\n\n\`\`\`mermaid\n${flow("A")}\n\`\`\``, 1),
      parseSlide("## Three", 2),
      parseSlide(`## Four\n\n\`\`\`mermaid\n${flow("B")}\n\`\`\`\n\n\`\`\`mermaid\n${flow("C")}\n\`\`\``, 3),
      parseSlide("## Five", 4),
    ];
    draw(slides);
    const render = vi.mocked(mermaid.render);
    render.mockClear();
    // The file is written when the test says so: the slides stay until then.
    let written!: () => void;
    invoke.mockImplementation(() => new Promise((resolve) => (written = () => resolve(null))));
    let done = false;
    await act(async () => {
      void handle.actions.exportHtml().then(() => (done = true));
    });
    const mounted = () => container()?.children.length ?? 0;
    const until = async (what: () => boolean) => {
      for (let turn = 0; turn < 200 && !what(); turn++) await settle();
    };
    const drawNext = (i: number) =>
      act(async () => {
        pending[i]({ svg: `<svg id="${String(render.mock.calls[i][0])}"><g></g></svg>` });
      });
    // Each step: the diagram answered last (none yet), then the slides in
    // the page and the count shown once the next drawing is asked for.
    const steps: [answered: number | null, slides: number][] = [
      [null, 1],
      [0, 3],
      [1, 3],
      [2, 5],
    ];
    for (const [answered, slidesIn] of steps) {
      if (answered !== null) await drawNext(answered);
      const asked = Math.min((answered ?? -1) + 2, 3);
      await until(() => pending.length >= asked && mounted() >= slidesIn);
      for (let turn = 0; turn < 5; turn++) await settle();
      expect([mounted(), pending.length]).toEqual([slidesIn, asked]);
      expect(handle.progress?.done).toBe(slidesIn);
    }
    await until(() => invoke.mock.calls.length > 0);
    await act(async () => written());
    await until(() => done);
    expect(done).toBe(true);
    // In slide order, each once; the slides' views took them from the cache.
    expect(render.mock.calls.map(([, text]) => text.slice(text.lastIndexOf("\n") + 1))).toEqual([flow("A"), flow("B"), flow("C")]);
    expect(new Set(render.mock.calls.map(([id]) => id)).size).toBe(3);
    const page = new DOMParser().parseFromString(String(invoke.mock.calls[0][1].content), "text/html");
    expect(page.querySelectorAll(".sl-mermaid svg")).toHaveLength(3);
  });

  it("a Cancel while the diagrams are drawn draws no more of them and writes nothing", async () => {
    const slides = [0, 1, 2].map((i) => parseSlide(`## Flow ${i}\n\n\`\`\`mermaid\ngraph LR; X${i}-->Y${i}\n\`\`\``, i));
    draw(slides);
    const render = vi.mocked(mermaid.render);
    render.mockClear();
    let done = false;
    await act(async () => {
      void handle.actions.exportHtml().then(() => (done = true));
    });
    for (let turn = 0; turn < 200 && pending.length === 0; turn++) await settle();
    expect(container()?.children.length ?? 0).toBe(0);
    await act(async () => handle.progress?.cancel());
    await act(async () => {
      pending[0]({ svg: "<svg><g></g></svg>" });
    });
    for (let turn = 0; turn < 200 && !done; turn++) await settle();
    for (let turn = 0; turn < 5; turn++) await settle();
    expect(done).toBe(true);
    expect(render).toHaveBeenCalledTimes(1);
    expect(container()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  describe("printing takes each slide as soon as it is ready", () => {
    // Each case a diagram of its own: one drawn by an earlier case would be
    // taken from the cache, and the second slide would not wait.
    const slides = (tag: string) => [
      parseSlide("## One", 0),
      parseSlide(`## Two\n\n\`\`\`mermaid\ngraph LR; ${tag}1-->${tag}2\n\`\`\``, 1),
      parseSlide("## Three", 2),
    ];
    // A print that notes what it was handed, slide by slide; `cancelAfterFirst` presses Cancel once the first is taken.
    function printer(cancelAfterFirst: boolean) {
      const taken: (string | null)[] = [];
      const inPageAtFirst: number[] = [];
      const printSlides: PrintSlides = async (sequence, _theme, _aspect, hooks) => {
        if (Array.isArray(sequence)) throw new Error("handed all slides at once");
        for (let i = 0; i < sequence.length; i++) {
          const element = await sequence.at(i);
          taken.push(element === null ? null : (/One|Two|Three/.exec(element.textContent ?? "")?.[0] ?? "?"));
          if (i === 0) {
            inPageAtFirst.push(container()?.children.length ?? 0);
            if (cancelAfterFirst) handle.progress?.cancel();
          }
          if (hooks?.signal?.aborted) throw new ExportCancelled();
        }
        return { printed: true, warnings: [] };
      };
      return { taken, inPageAtFirst, printSlides };
    }

    it.each([
      ["to the end", false, ["One", "Two", "Three"]],
      ["until a Cancel", true, ["One"]],
    ])("%s", async (_name, cancel, expected) => {
      const p = printer(cancel);
      const notify = vi.fn();
      draw(slides(cancel ? "PrintCancel" : "PrintEnd"), { printSlides: p.printSlides, notify });
      const render = vi.mocked(mermaid.render);
      render.mockClear();
      let done = false;
      await act(async () => {
        void handle.actions.print().then(() => (done = true));
      });
      for (let turn = 0; turn < 200 && (p.taken.length === 0 || (!cancel && pending.length === 0)); turn++) await settle();
      // The first slide went to the print while the second still waits for its diagram.
      expect(p.inPageAtFirst).toEqual([1]);
      await act(async () => {
        pending[0]?.({ svg: "<svg><g></g></svg>" });
      });
      for (let turn = 0; turn < 200 && !done; turn++) await settle();
      expect(done).toBe(true);
      expect(p.taken).toEqual(expected);
      // Drawn once to the end; after a Cancel no drawing more than the one under way.
      expect(render.mock.calls.length).toBe(cancel ? pending.length : 1);
      expect(container()).toBeNull();
      expect(notify).toHaveBeenLastCalledWith(cancel ? "Printing cancelled; nothing was printed." : "Print complete.");
    });
  });

  it("mounts nothing when the save dialog is cancelled", async () => {
    draw([parseSlide("## One", 0)], { saveDialog: async () => null });
    await act(async () => {
      await handle.actions.runPdfExport({});
    });
    expect(container()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("refuses a second export while one runs, and printing during an export", async () => {
    let answer!: (path: string | null) => void;
    const saveDialog = vi.fn(() => new Promise<string | null>((r) => (answer = r)));
    const printSlides = vi.fn(async () => ({ printed: true, warnings: [] }));
    draw([parseSlide("## One", 0)], { saveDialog, printSlides });
    let first!: Promise<void>;
    await act(async () => {
      first = handle.actions.exportHtml();
    });
    await act(async () => {
      await handle.actions.runPdfExport({});
      await handle.actions.print();
    });
    expect(saveDialog).toHaveBeenCalledTimes(1);
    expect(printSlides).not.toHaveBeenCalled();
    await act(async () => {
      answer(null);
      await first;
    });
    let printing!: Promise<void>;
    await act(async () => {
      printing = handle.actions.print();
    });
    await settle();
    await act(async () => {
      await printing;
    });
    expect(printSlides).toHaveBeenCalledTimes(1);
    expect(container()).toBeNull();
  });
});
