import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MermaidDiagram } from "./MermaidDiagram";
import {
  copyForView,
  fitSvgToBox,
  loadMermaid,
  mermaidErrorText,
  mermaidLibrarySource,
  mermaidSvgCache,
  prepareMermaidSource,
  renderMermaid,
  SvgCache,
  withOwnIds,
  withStylesAside,
} from "./mermaid";
import { mount } from "./testing";
import { frameTurn } from "../boot/frameTurns";

const lib = vi.hoisted(() => ({
  initialize: vi.fn(),
  render: vi.fn<(id: string, text: string) => Promise<{ svg: string }>>(),
}));
vi.mock("mermaid", () => ({ default: lib }));

interface Pending {
  id: string;
  text: string;
  resolve: (svg: string) => void;
  reject: (err: unknown) => void;
}
let pending: Pending[] = [];

beforeAll(async () => {
  await loadMermaid();
});

beforeEach(() => {
  pending = [];
  lib.render.mockImplementation(
    (id, text) =>
      new Promise((resolve, reject) => {
        pending.push({ id, text, resolve: (svg) => resolve({ svg }), reject });
      }),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

const flush = () => act(async () => undefined);
// A render that waited for another starts in a frame's turn of its own: a
// turn asked for once it has asked for its own comes after it.
const nextTurn = async () => {
  await flush();
  await act(() => frameTurn());
};

describe("library configuration", () => {
  it("is set once, at the strict level", () => {
    expect(lib.initialize).toHaveBeenCalledTimes(1);
    expect(lib.initialize).toHaveBeenCalledWith({
      startOnLoad: false,
      theme: "base",
      securityLevel: "strict",
      sequence: { forceMenus: true },
    });
  });
});

describe("render queue", () => {
  it("runs one render at a time, in order, past failures", async () => {
    const results: string[] = [];
    const a = renderMermaid("a", "A").then((r) => results.push(`a:${r.svg}`));
    const b = renderMermaid("b", "B").catch((e: Error) => results.push(`b:${e.message}`));
    const c = renderMermaid("c", "C").then((r) => results.push(`c:${r.svg}`));
    await flush();
    expect(pending.map((p) => p.id)).toEqual(["a"]);
    pending[0].resolve("<svg>1</svg>");
    await nextTurn();
    expect(pending.map((p) => p.id)).toEqual(["a", "b"]);
    pending[1].reject(new Error("Parse error"));
    await nextTurn();
    expect(pending.map((p) => p.id)).toEqual(["a", "b", "c"]);
    pending[2].resolve("<svg>3</svg>");
    await Promise.all([a, b, c]);
    expect(results).toEqual(["a:<svg>1</svg>", "b:Parse error", "c:<svg>3</svg>"]);
  });

  it("gives up on a library that never answers after the time-out, then runs the next render", async () => {
    vi.useFakeTimers();
    const first = renderMermaid("slow", "A");
    const firstFailed = first.catch((e: Error) => e.message);
    const second = renderMermaid("next", "B");
    await vi.advanceTimersByTimeAsync(14999);
    expect(pending.map((p) => p.id)).toEqual(["slow"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await firstFailed).toBe("Mermaid render timeout");
    // Its turn comes after a frame, or after a while without one.
    await vi.advanceTimersByTimeAsync(100);
    expect(pending.map((p) => p.id)).toEqual(["slow", "next"]);
    pending[1].resolve("<svg/>");
    await expect(second).resolves.toEqual({ svg: "<svg></svg>" });
    // The late answer changes nothing.
    pending[0].resolve("<svg>late</svg>");
    await vi.advanceTimersByTimeAsync(0);
  });
});

describe("SVG cache", () => {
  it("drops the least recently used entry beyond its capacity", () => {
    const cache = new SvgCache(50);
    for (let i = 0; i < 50; i++) cache.set(`d${i}`, `s${i}`);
    cache.get("d0");
    cache.set("d50", "s50");
    expect([cache.size, cache.has("d0"), cache.has("d1"), cache.has("d50")]).toEqual([50, true, false, true]);
    cache.set("d2", "again");
    cache.set("d51", "s51");
    expect([cache.has("d2"), cache.has("d3")]).toEqual([true, false]);
    expect(cache.keys().slice(-3)).toEqual(["d50", "d2", "d51"]);
  });

  it("the page cache holds fifty entries", () => {
    expect(mermaidSvgCache.capacity).toBe(50);
  });
});

describe("error text", () => {
  it.each([
    [new Error("Parse error on line 2: ..."), "on line 2: ..."],
    [new Error("Lexical ERROR: bad token"), "bad token"],
    [new Error("Mermaid render timeout"), "Mermaid render timeout"],
    [new Error("Syntax error"), "Diagram error"],
    ["UnknownDiagramError: No diagram type detected", "No diagram type detected"],
    [new Error(`Parse error on line 1:\n${"x".repeat(300)}`), `on line 1:\n${"x".repeat(109)}`],
  ])("%s is shown as %j", (err, text) => {
    expect(mermaidErrorText(err)).toBe(text);
  });
});

describe("source preparation", () => {
  const theme = "%%{init: {\"theme\":\"base\"}}%%\n";
  it.each([
    ["label line breaks", "graph TD\nA-->B: first\\nsecond", "graph TD\nA-->B: first<br/>second"],
    [
      "the first init directive loses its security level",
      '%%{init: {"theme":"dark","securityLevel":"loose"}}%%\ngraph TD',
      '%%{init: {"theme":"dark"}}%%\ngraph TD',
    ],
    ["a directive without a line break gets one", '%%{init: { "theme" : "dark" } }%%', '%%{init: {"theme":"dark"} }%%\n'],
    ["an unparsable directive stays", "%%{init: {theme: dark}}%%\ngraph TD", "%%{init: {theme: dark}}%%\ngraph TD"],
    [
      "single quotes, other security keys",
      "%%{init: {'theme':'dark','securityLevel':'loose','dompurifyConfig':{'ADD_TAGS':['script']}}}%%\ngraph TD",
      '%%{init: {"theme":"dark"}}%%\ngraph TD',
    ],
    [
      "every directive, indented or not",
      'graph TD\n  %%{init: {"secure":[],"theme":"forest"}}%%\n%%{initialize: {"startOnLoad":true}}%%\nA',
      'graph TD\n  %%{init: {"theme":"forest"}}%%\n%%{initialize: {}}%%\nA',
    ],
    [
      "escaped key names",
      '%%{init: {"theme":"dark"}}%%\n%%{init: {"security\\u004cevel":"loose"}}%%\ngraph TD',
      '%%{init: {"theme":"dark"}}%%\n%%{init: {}}%%\ngraph TD',
    ],
    [
      "front-matter settings",
      "---\ntitle: T\nconfig:\n  securityLevel: loose\n  theme: dark\n---\ngraph TD",
      "---\ntitle: T\nconfig:\n  theme: dark\n---\ngraph TD",
    ],
  ])("%s", (_name, source, prepared) => {
    expect(prepareMermaidSource(source)).toBe(prepared);
  });

  it("puts the theme's directive in front unless the diagram brings its own", () => {
    expect(mermaidLibrarySource("graph TD", theme)).toBe(`${theme}graph TD`);
    expect(mermaidLibrarySource('  %%{init: {"theme":"dark"}}%%\ngraph TD', theme)).toBe(
      '  %%{init: {"theme":"dark"}}%%\ngraph TD',
    );
    expect(mermaidLibrarySource("---\ntitle: T\n---\ngraph TD", theme)).toBe(`---\ntitle: T\n---\n${theme}graph TD`);
  });
});

describe("diagram view", () => {
  const SVG = '<svg id="x" width="300" height="200" style="max-width: 300px;"><g><rect class="background"></rect></g></svg>';

  it("shows a placeholder, then the sized drawing, caches the library's SVG and reports once", async () => {
    const ready = vi.fn();
    const m = mount(<MermaidDiagram value="graph TD; A-->B" />, { onDiagramReady: ready, mermaidInit: "%%{init: {}}%%\n" });
    const box = () => m.host.querySelector<HTMLElement>("[data-mermaid-src]")!;
    expect([box().className, box().textContent, box().querySelector("svg")]).toEqual(["", "◇ Diagram", null]);
    await flush();
    expect(pending.at(-1)!.text).toBe("%%{init: {}}%%\ngraph TD; A-->B");
    expect(pending.at(-1)!.id).toMatch(/^mermaid-[A-Za-z0-9]+-0$/);
    pending.at(-1)!.resolve(SVG);
    await flush();
    expect(box().className).toBe("sl-mermaid");
    expect(box().getAttribute("data-mermaid-src")).toBe("graph TD; A-->B");
    const svg = box().querySelector("svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.hasAttribute("style")]).toEqual([
      "100%",
      "100%",
      false,
    ]);
    expect(svg.getAttribute("preserveAspectRatio")).toBe("xMidYMid meet");
    expect(mermaidSvgCache.get("graph TD; A-->B")).toContain('width="300"');
    expect(ready).toHaveBeenCalledTimes(1);
    m.unmount();
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it("shows the short error line after a failure", async () => {
    const ready = vi.fn();
    const m = mount(<MermaidDiagram value="bad" />, { onDiagramReady: ready });
    await flush();
    pending.at(-1)!.reject(new Error("Parse error on line 2: expecting x"));
    await flush();
    const box = m.host.querySelector<HTMLElement>("[data-mermaid-src]")!;
    expect([box.className, box.textContent]).toEqual(["", "⚠ on line 2: expecting x"]);
    expect(ready).toHaveBeenCalledTimes(1);
    m.unmount();
  });

  it("discards a result whose source changed meanwhile, reporting once per attempt", async () => {
    const ready = vi.fn();
    const m = mount(<MermaidDiagram value="first" />, { onDiagramReady: ready });
    await flush();
    const first = pending.at(-1)!;
    m.rerender(<MermaidDiagram value="second" />, { onDiagramReady: ready });
    expect(ready).toHaveBeenCalledTimes(1);
    first.resolve("<svg><text>first</text></svg>");
    await nextTurn();
    expect(m.host.querySelector("svg")).toBeNull();
    const second = pending.at(-1)!;
    expect(second.id).toMatch(/-1$/);
    second.resolve("<svg><text>second</text></svg>");
    await flush();
    expect(m.host.querySelector("svg")?.textContent).toBe("second");
    expect(mermaidSvgCache.has("first")).toBe(false);
    expect(ready).toHaveBeenCalledTimes(2);
    m.unmount();
  });
});

describe("a view's copy of a cached drawing", () => {
  // Drawings of the shapes the library writes: a root id that prefixes the
  // others, markers referred to from attributes and the style sheet, label
  // lists, no sheet at all, a script that must not survive.
  const drawings: [string, string][] = [
    [
      "flowchart with markers and a sheet",
      '<svg id="m1" width="300" style="max-width: 300px;" viewBox="0 0 300 100" aria-labelledby="chart-title-m1 m1-desc">' +
        "<style>#m1 .node rect{fill:#eee}#m1-arrow{stroke:#333}</style>" +
        '<title id="chart-title-m1">T</title><desc id="m1-desc">D</desc>' +
        '<defs><marker id="m1_flowchart-pointEnd"><path d="M0,0L10,5"></path></marker></defs>' +
        '<g class="node" id="flowchart-A-0"><rect></rect><foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><span>Write</span></div></foreignObject></g>' +
        '<path marker-end="url(#m1_flowchart-pointEnd)" id="L_A_B_0"></path></svg>',
    ],
    ["no sheet, an aspect of its own", '<svg id="p" width="10" height="10" preserveAspectRatio="none"><g id="p-g"></g></svg>'],
    ["a script", '<svg id="s"><script>alert(1)</script><g id="s-a"><style>#s-a{fill:red}</style></g></svg>'],
    ["no drawing", "<p>not a drawing</p>"],
  ];

  it.each(drawings)("is the same as the three steps one after the other: %s", (_name, svg) => {
    expect(copyForView(svg, "view-1")).toBe(withStylesAside(fitSvgToBox(withOwnIds(svg, "view-1"))));
  });
});
