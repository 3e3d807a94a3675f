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
  function paste(view: EditorView, eventText: string) {
    const event = new Event("paste", { bubbles: true, cancelable: true });
    const getData = vi.fn((t: string) => (t === "text/plain" ? eventText : ""));
    Object.defineProperty(event, "clipboardData", { value: { getData } });
    const before = view.state.doc.toString();
    const run = () =>
      act(async () => {
        view.contentDOM.dispatchEvent(event);
        await vi.waitFor(() => expect(view.state.doc.toString()).not.toBe(before), { timeout: 30_000 });
      });
    return { event, getData, run };
  }

  it("pastes once, with plain line feeds, ahead of the editor's own paste", async () => {
    shell.answers.set("read_clipboard_text", () => " one\r\ntwo");
    const { view } = mount("start");
    view.dispatch({ selection: { anchor: 5 } });
    const { event, getData, run } = paste(view, " one\r\ntwo");
    await run();
    expect(event.defaultPrevented).toBe(true);
    expect(view.state.doc.toString()).toBe("start one\ntwo");
    // The clipboard was read without the event's blocking read.
    expect(getData).not.toHaveBeenCalled();
  });

  it("a middle click pastes the primary selection the event carries, not the clipboard", async () => {
    shell.answers.set("read_clipboard_text", () => "clipboard");
    const { view, host } = mount("x");
    view.dispatch({ selection: { anchor: 1 } });
    act(() => void host.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 1 })));
    const { run } = paste(view, " primary");
    await run();
    expect(view.state.doc.toString()).toBe("x primary");
  });

  // The engine's own paste reads the whole clipboard for its event, a
  // picture too, while the native read runs; two reads at once left the
  // program's later reads of the clipboard without an answer.
  it.each([
    ["a picture", () => shell.answers.set("store_clipboard_image", () => "paste-1.png"), "x![](assets/paste-1.png)"],
    ["text", () => shell.answers.set("read_clipboard_text", () => " typed"), "x typed"],
  ])("Ctrl+V pastes %s at its key, so the engine starts no paste of its own", async (_what, answer, after) => {
    answer();
    const { view } = mount("x");
    view.dispatch({ selection: { anchor: 1 } });
    const key = new KeyboardEvent("keydown", { key: "v", ctrlKey: true, bubbles: true, cancelable: true });
    await act(async () => {
      view.contentDOM.dispatchEvent(key);
      await vi.waitFor(() => expect(view.state.doc.toString()).toBe(after), { timeout: 30_000 });
    });
    expect(key.defaultPrevented).toBe(true);
  });

  it("without the native clipboard, asks the web view's, and later pastes take the event's text", async () => {
    shell.answers.delete("read_clipboard_text");
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { read: async () => [], readText: async () => " web view" },
    });
    const { view } = mount("x");
    view.dispatch({ selection: { anchor: 1 } });
    await paste(view, " ignored").run();
    expect(view.state.doc.toString()).toBe("x web view");
    const second = paste(view, " event");
    await second.run();
    expect(view.state.doc.toString()).toBe("x web view event");
    expect(second.getData).toHaveBeenCalledWith("text/plain");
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
