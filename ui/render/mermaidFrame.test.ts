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
  mirrorPageStyles: vi.fn(),
  loadPageFonts: () => Promise.resolve(),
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
