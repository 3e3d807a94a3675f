import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// The shell: file drags go to whoever listens, positions are taken as page
// pixels, and commands answer from a table.
const shell = {
  dragListeners: new Set<(e: unknown) => void>(),
  answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
};
vi.mock("../shell", () => ({
  invoke: async (name: string, args: Record<string, unknown> = {}) => {
    const answer = shell.answers.get(name);
    if (!answer) throw `no ${name} here`;
    return answer(args);
  },
  onFileDrag: (handler: (e: unknown) => void) => {
    shell.dragListeners.add(handler);
    return () => shell.dragListeners.delete(handler);
  },
  dragPositionInPage: (p: { x: number; y: number }) => p,
}));

const { MarkdownEditor } = await import("./MarkdownEditor");

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) });
  Range.prototype.getBoundingClientRect = rect as () => DOMRect;
  Range.prototype.getClientRects = (() => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })) as never;
});

let container: HTMLDivElement;
let root: Root;
let warnings: string[];

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  warnings = [];
  shell.answers.clear();
  shell.answers.set("read_clipboard_image", () => null);
  shell.answers.set("copy_image_to_assets", ({ src }) => String(src).split("/").pop());
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function mount(content: string, filePath: string | null = "/deck/talk.md") {
  act(() => root.render(<MarkdownEditor content={content} filePath={filePath} onWarn={(m) => warnings.push(m)} />));
  const host = container.querySelector(".editor-host") as HTMLElement;
  // The editor's rectangle on the page: 0..400 across, 0..300 down.
  host.getBoundingClientRect = () => ({ left: 0, top: 0, right: 400, bottom: 300, width: 400, height: 300 }) as DOMRect;
  const view = EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
  return { host, view };
}

async function drag(event: unknown) {
  await act(async () => {
    for (const h of [...shell.dragListeners]) h(event);
    await new Promise((r) => setTimeout(r, 0));
  });
}

const overlay = () => container.querySelector(".editor-drop-overlay")?.textContent ?? null;

describe("the editor's paste handler", () => {
  it("pastes once, with plain line feeds, ahead of the editor's own paste", async () => {
    const { view } = mount("start");
    view.dispatch({ selection: { anchor: 5 } });
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { getData: (t: string) => (t === "text/plain" ? " one\r\ntwo" : "") } });
    await act(async () => {
      view.contentDOM.dispatchEvent(event);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(event.defaultPrevented).toBe(true);
    expect(view.state.doc.toString()).toBe("start one\ntwo");
  });
});

describe("dragging files onto the editor", () => {
  it.each([
    ["media over the editor", ["/x/a.png"], { x: 10, y: 10 }, "Drop image to insert"],
    ["media on the editor's edge", ["/x/a.mp4", "/x/n.pdf"], { x: 400, y: 300 }, "Drop image to insert"],
    ["media beside the editor", ["/x/a.png"], { x: 401, y: 10 }, null],
    ["no media", ["/x/n.pdf"], { x: 10, y: 10 }, null],
  ])("%s", async (_what, paths, position, shown) => {
    mount("text");
    await drag({ type: "enter", paths, position });
    await drag({ type: "over", position });
    expect(overlay()).toBe(shown);
    await drag({ type: "leave" });
    expect(overlay()).toBeNull();
  });

  it("a drop inside inserts one line per picture, in order; outside, nothing", async () => {
    const { view } = mount("text");
    await drag({ type: "enter", paths: ["/x/a.png"], position: { x: 10, y: 10 } });
    await drag({ type: "drop", paths: ["/x/a.png"], position: { x: 500, y: 10 } });
    expect(view.state.doc.toString()).toBe("text");

    await drag({ type: "drop", paths: ["/x/a.png", "/x/n.pdf", "/x/b.gif"], position: { x: 10, y: 10 } });
    expect(overlay()).toBeNull();
    expect(view.state.doc.toString()).toContain("![a](assets/a.png)\n![b](assets/b.gif)");
  });

  it("a drop with a deck file is left to the application view", async () => {
    const { view } = mount("text");
    await drag({ type: "drop", paths: ["/x/a.png", "/x/talk.md"], position: { x: 10, y: 10 } });
    expect(view.state.doc.toString()).toBe("text");
  });

  it("an unsaved deck warns and inserts nothing", async () => {
    const { view } = mount("text", null);
    await drag({ type: "drop", paths: ["/x/a.png"], position: { x: 10, y: 10 } });
    expect(warnings).toEqual(["Save your document first before dropping media."]);
    expect(view.state.doc.toString()).toBe("text");
  });

  it("stops listening when the editor goes", () => {
    mount("text");
    expect(shell.dragListeners.size).toBe(1);
    act(() => root.render(<div />));
    expect(shell.dragListeners.size).toBe(0);
  });
});
