import { beforeEach, describe, expect, it, vi } from "vitest";
import { DiagramsAhead, mermaidLibrarySource, mermaidSvgCache } from "./mermaid";
import type { DiagramFrame } from "./mermaidFrame";

// The frame's library, in a document of its own; the page's library must not be asked.
const frameDoc = document.implementation.createHTMLDocument("diagrams");
const frameRender = vi.hoisted(() => vi.fn<(id: string, text: string) => Promise<{ svg: string }>>());
const pageRender = vi.hoisted(() => vi.fn(() => Promise.reject(new Error("the page's library was asked"))));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: pageRender } }));
vi.mock("./mermaidFrame", () => ({
  loadDiagramFrame: (): Promise<DiagramFrame> => Promise.resolve({ library: { render: frameRender }, document: frameDoc }),
  holdDiagramFrame: () => () => undefined,
  mirrorPage: () => Promise.resolve(),
}));

// The program's hidden view, when a test says the page runs in the program.
const shell = vi.hoisted(() => ({
  bridge: false,
  draw: vi.fn<(id: string, text: string) => Promise<{ svg: string }>>(),
  mirror: vi.fn<(styles: unknown) => Promise<void>>(),
  release: vi.fn(() => Promise.resolve()),
}));
vi.mock("../shell", async (actual) => ({
  ...(await actual<typeof import("../shell")>()),
  bridgeAvailable: () => shell.bridge,
  diagramView: { draw: shell.draw, mirror: shell.mirror, release: shell.release },
}));

const directive = "%%{init: {}}%%\n";

async function drawAhead(values: string[]): Promise<void> {
  await new DiagramsAhead([values], directive).run();
}

beforeEach(() => {
  frameRender.mockReset();
  pageRender.mockClear();
  frameDoc.body.replaceChildren();
});

describe("diagrams drawn ahead in the frame", () => {
  it("keep the sanitising of the page's renders: nothing that runs reaches the cache", async () => {
    frameRender.mockResolvedValue({
      svg: '<svg id="x" onload="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)"><text>t</text></a><g></g></svg>',
    });
    await drawAhead(["graph LR; S1-->S2"]);
    const svg = mermaidSvgCache.getDrawnFrom("graph LR; S1-->S2", mermaidLibrarySource("graph LR; S1-->S2", directive));
    expect(svg).toBeDefined();
    expect(svg).not.toMatch(/onload|<script|javascript:/i);
    expect(pageRender).not.toHaveBeenCalled();
  });

  it("leave no scratch element of a failed render in the frame's document", async () => {
    frameRender.mockImplementation(async (id) => {
      frameDoc.body.insertAdjacentHTML("beforeend", `<div id="d${id}"><svg id="${id}"></svg></div>`);
      throw new Error("Parse error on line 1");
    });
    await drawAhead(["graph LR; F1-->"]);
    expect(frameRender).toHaveBeenCalledTimes(1);
    expect(frameDoc.body.children).toHaveLength(0);
    expect(mermaidSvgCache.has("graph LR; F1-->")).toBe(false);
  });

  it("never hand the frame's library a text that would change the security settings", async () => {
    // A key the rewrite cannot reach: the library's own comment removal reveals it.
    const value = '%%{init: {"fontSize":12, %%}%% graph TD\n "securityLevel":"loose"}}%%\nA-->B\n';
    await drawAhead([value]);
    expect(frameRender).not.toHaveBeenCalled();
    expect(mermaidSvgCache.has(value)).toBe(false);
  });

  it("draw each diagram once, under ids no other drawing has", async () => {
    frameRender.mockImplementation(async (id) => ({ svg: `<svg id="${id}"><g></g></svg>` }));
    await drawAhead(["graph LR; U1-->U2", "graph LR; U3-->U4", "graph LR; U1-->U2"]);
    await drawAhead(["graph LR; U5-->U6"]);
    const ids = frameRender.mock.calls.map(([id]) => id);
    expect(ids).toHaveLength(3);
    expect(new Set(ids).size).toBe(3);
  });
});

describe("the frame itself", () => {
  it("is in the page only while someone holds it, and a frame given up answers no library", async () => {
    const { holdDiagramFrame, loadDiagramFrame } = await vi.importActual<typeof import("./mermaidFrame")>("./mermaidFrame");
    const frames = () => document.querySelectorAll("iframe.wexa-diagram-frame");
    const first = holdDiagramFrame();
    const second = holdDiagramFrame();
    const loading = loadDiagramFrame();
    expect(frames()).toHaveLength(1);
    expect(frames()[0].getAttribute("src")).toBe("/diagrams.html");
    expect((frames()[0] as HTMLIFrameElement).tabIndex).toBe(-1);
    first();
    first();
    expect(frames()).toHaveLength(1);
    second();
    expect(frames()).toHaveLength(0);
    await expect(loading).resolves.toBeNull();
    const again = holdDiagramFrame();
    expect(frames()).toHaveLength(1);
    again();
    expect(frames()).toHaveLength(0);
  });
});

describe("the hidden view of the program", () => {
  const frames = () => document.querySelectorAll("iframe.wexa-diagram-frame");

  it("draws in place of the frame, takes the page's styles first, and goes once the last holder lets go", async () => {
    const { holdDiagramFrame, loadDiagramFrame } = await vi.importActual<typeof import("./mermaidFrame")>("./mermaidFrame");
    shell.bridge = true;
    shell.mirror.mockResolvedValue(undefined);
    shell.draw.mockResolvedValue({ svg: "<svg></svg>" });
    const first = holdDiagramFrame();
    const second = holdDiagramFrame();
    const view = await loadDiagramFrame();
    expect(frames()).toHaveLength(0);
    expect(view?.document).toBeNull();
    expect(shell.mirror).toHaveBeenCalledTimes(1);
    expect(shell.mirror.mock.calls[0][0]).toMatchObject({ css: expect.any(String), faces: expect.any(Array) });
    await expect(view!.library.render("d1", "graph LR; A-->B")).resolves.toEqual({ svg: "<svg></svg>" });
    expect(shell.draw).toHaveBeenCalledWith("d1", "graph LR; A-->B");
    first();
    expect(shell.release).not.toHaveBeenCalled();
    second();
    expect(shell.release).toHaveBeenCalledTimes(1);
  });

  it("leaves the drawing to the frame for the session once the view cannot be had", async () => {
    const { holdDiagramFrame, loadDiagramFrame } = await vi.importActual<typeof import("./mermaidFrame")>("./mermaidFrame");
    shell.bridge = true;
    shell.mirror.mockReset();
    shell.mirror.mockRejectedValue("the diagram page did not load");
    const release = holdDiagramFrame();
    const loading = loadDiagramFrame();
    await Promise.resolve();
    await Promise.resolve();
    expect(frames()).toHaveLength(1);
    release();
    await expect(loading).resolves.toBeNull();
    const again = holdDiagramFrame();
    expect(shell.mirror).toHaveBeenCalledTimes(1);
    expect(frames()).toHaveLength(1);
    again();
    shell.bridge = false;
  });
});
