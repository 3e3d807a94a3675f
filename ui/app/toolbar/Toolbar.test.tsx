import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MarkdownEditor } from "../../editor";
import type { MenuActions } from "./menuActions";
import { ResizeEdges } from "./ResizeEdges";
import { button, byTitle, cleanup, click, hover, key, maybeButton, press, render, type } from "./testing/render";
import { Toolbar, type ToolbarProps } from "./Toolbar";

const win = vi.hoisted(() => ({
  minimize: vi.fn(() => Promise.resolve()),
  toggleMaximize: vi.fn(() => Promise.resolve()),
  startDragging: vi.fn(() => Promise.resolve()),
  startResize: vi.fn((_edge: string) => Promise.resolve()),
  isMaximized: vi.fn(() => Promise.resolve(false)),
}));
vi.mock("../../shell", () => ({ currentWindow: () => win }));

function editorHandle(): MarkdownEditor {
  return {
    runFormat: vi.fn(),
    undo: vi.fn(),
    recordOutsideEdit: vi.fn(),
    redo: vi.fn(),
    selectAll: vi.fn(),
    focus: vi.fn(),
    scrollToSlide: vi.fn(),
    findNext: vi.fn(),
  };
}

function coreActions(): MenuActions {
  return {
    newFile: vi.fn(),
    openFile: vi.fn(),
    openRecent: vi.fn(),
    clearRecent: vi.fn(),
    save: vi.fn(),
    saveAs: vi.fn(),
    present: vi.fn(),
    toggleInspector: vi.fn(),
  };
}

function props(over: Partial<ToolbarProps> = {}): ToolbarProps {
  return {
    actions: coreActions(),
    documentPath: "/talks/deck.md",
    isDirty: true,
    hasText: true,
    slideCount: 3,
    exporting: false,
    printing: false,
    recentFiles: [],
    editorRef: { current: editorHandle() },
    focusMode: false,
    inspectorVisible: true,
    onToggleFocusMode: vi.fn(),
    onPresentFromCurrent: vi.fn(),
    onRename: vi.fn(),
    onOpenFind: vi.fn(),
    onExit: vi.fn(),
    ...over,
  };
}

const menu = () => document.querySelector(".btn-group-menu");
const entry = (text: string) => button(text, menu()!);

beforeEach(() => {
  for (const f of Object.values(win)) f.mockClear();
});
afterEach(cleanup);

describe("File menu", () => {
  it("opens from its button, runs the chosen entry and closes", () => {
    const p = props();
    render(<Toolbar {...p} />);
    expect(menu()).toBeNull();
    click(button("File"));
    expect(menu()).not.toBeNull();
    click(entry("New"));
    expect(p.actions.newFile).toHaveBeenCalledOnce();
    expect(menu()).toBeNull();

    click(button("File"));
    click(button("File"));
    expect(menu()).toBeNull();
  });

  it("closes on a press outside the menu group but not inside it", () => {
    render(<Toolbar {...props()} />);
    click(button("File"));
    press(entry("Open Recent"));
    expect(menu()).not.toBeNull();
    press(document.body);
    expect(menu()).toBeNull();
  });

  it("shows the shortcuts, the user's combination in place of the default", () => {
    render(<Toolbar {...props({ combos: { save: "ctrl+alt+s" } })} />);
    click(button("File"));
    expect(entry("Save").textContent).toBe("SaveCtrl+Alt+S");
    expect(entry("Save As").textContent).toBe("Save As…Ctrl+Shift+S");
    expect(entry("New").textContent).toBe("NewCtrl+N");
    expect(entry("Exit").textContent).toBe("Exit");
  });

  it.each([
    ["no document, empty text", { documentPath: null, isDirty: false, hasText: false }, [true, true, true]],
    ["no document, some text", { documentPath: null, isDirty: true, hasText: true }, [true, false, true]],
    ["saved document", { isDirty: false }, [true, false, false]],
    ["changed document", { isDirty: true }, [false, false, false]],
  ] as const)("%s: Save, Save As and Copy with Assets disabled as %j", (_, over, disabled) => {
    render(<Toolbar {...props({ ...over, onCopyWithAssets: vi.fn() })} />);
    click(button("File"));
    expect([entry("Save").disabled, entry("Save As").disabled, entry("Copy with Assets").disabled]).toEqual(disabled);
  });

  it("runs Save, Save As, Copy with Assets and Exit", () => {
    const p = props({ onCopyWithAssets: vi.fn() });
    render(<Toolbar {...p} />);
    for (const [label, fn] of [
      ["Save", p.actions.save],
      ["Save As", p.actions.saveAs],
      ["Copy with Assets", p.onCopyWithAssets],
      ["Exit", p.onExit],
    ] as const) {
      click(button("File"));
      click(entry(label));
      expect(fn, label).toHaveBeenCalledOnce();
    }
  });

  it("lists recent files with their labels and full paths, and clears them", () => {
    const p = props({ recentFiles: ["/a/deck.md", "/b/deck.md", "/c/talk.md"] });
    render(<Toolbar {...p} />);
    click(button("File"));
    hover(entry("Open Recent").parentElement!);
    const sub = document.querySelector(".btn-group-menu--sub")!;
    const labels = [...sub.querySelectorAll("button")].map((b) => [b.textContent, b.title]);
    expect(labels).toEqual([
      ["deck.md (a)", "/a/deck.md"],
      ["deck.md (b)", "/b/deck.md"],
      ["talk.md", "/c/talk.md"],
      ["Clear Menu", ""],
    ]);
    click(button("deck.md (b)", sub));
    expect(p.actions.openRecent).toHaveBeenCalledWith("/b/deck.md");
    expect(menu()).toBeNull();

    click(button("File"));
    hover(entry("Open Recent").parentElement!);
    click(button("Clear Menu"));
    expect(p.actions.clearRecent).toHaveBeenCalledOnce();
  });

  it("opens a submenu on hover, click or the keyboard, and closes it when the pointer leaves", () => {
    render(<Toolbar {...props()} />);
    click(button("File"));
    const sub = () => document.querySelector(".btn-group-menu--sub");
    const host = entry("Open Recent").parentElement!;
    hover(host);
    expect(sub()?.textContent).toBe("No Recent Files");
    expect(button("No Recent Files").disabled).toBe(true);
    act(() => host.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    expect(sub()).toBeNull();

    click(entry("Import"));
    expect(sub()).not.toBeNull();
    click(entry("Import"));
    expect(sub()).toBeNull();
    key(entry("Import"), "ArrowRight");
    expect(sub()).not.toBeNull();
  });

  it("has the keyboard while open: arrows move between entries and into a submenu, Escape gives it back", () => {
    const p = props({ actions: { ...coreActions(), exportPdf: vi.fn() } });
    render(
      <>
        <textarea aria-label="behind" />
        <Toolbar {...p} />
      </>,
    );
    const behind = document.querySelector("textarea")!;
    act(() => behind.focus());
    click(button("File"));
    const focused = () => (document.activeElement as HTMLElement).textContent;
    expect(focused()).toBe("NewCtrl+N");
    key(document.activeElement!, "ArrowUp");
    expect(focused()).toBe("Exit");
    // Disabled entries are passed over: Print has nothing to run here.
    key(document.activeElement!, "ArrowUp");
    expect(focused()).toBe("Export›");
    key(document.activeElement!, "ArrowRight");
    expect(focused()).toBe("PDF (.pdf)");
    key(document.activeElement!, "ArrowLeft");
    expect(focused()).toBe("Export›");
    expect(document.querySelector(".btn-group-menu--sub")).toBeNull();
    const focus = vi.spyOn(behind, "focus");
    key(document.activeElement!, "Escape");
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(behind);
    // Without scrolling what is behind: the editor kept its place.
    expect(focus).toHaveBeenCalledWith({ preventScroll: true });

    // An entry chosen from the keyboard runs, and the keyboard goes back too.
    click(button("File"));
    key(document.activeElement!, "End");
    key(document.activeElement!, "ArrowUp");
    key(document.activeElement!, "Enter");
    expect(focused()).toBe("PDF (.pdf)");
    click(document.activeElement as HTMLElement);
    expect(p.actions.exportPdf).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(behind);
  });

  it("keeps the entries of features that are not plugged in disabled, and runs the ones that are", () => {
    const exportHtml = vi.fn();
    const importMarp = vi.fn();
    render(<Toolbar {...props({ actions: { ...coreActions(), exportHtml, importMarp } })} />);
    click(button("File"));
    key(entry("Import"), "Enter");
    expect(button("From PowerPoint").disabled).toBe(true);
    expect(button("From URL").disabled).toBe(true);
    click(button("From Marp"));
    expect(importMarp).toHaveBeenCalledOnce();

    click(button("File"));
    key(entry("Export"), "Enter");
    expect(button("PowerPoint").disabled).toBe(true);
    expect(button("PDF").disabled).toBe(true);
    click(button("HTML"));
    expect(exportHtml).toHaveBeenCalledOnce();

    click(button("File"));
    expect(entry("Print").disabled).toBe(true);
  });

  it("while an export runs, shows its labels and disables Export and Print", () => {
    const all = { ...coreActions(), export: vi.fn(), exportPdf: vi.fn(), exportHtml: vi.fn(), print: vi.fn() };
    const { rerender } = render(<Toolbar {...props({ actions: all })} />);
    click(button("File"));
    expect(entry("Export").disabled).toBe(false);
    expect(entry("Print…").disabled).toBe(false);

    rerender(<Toolbar {...props({ actions: all, exporting: true })} />);
    expect(entry("Export").disabled).toBe(true);
    expect(entry("Print…").disabled).toBe(true);
    hover(entry("Export").parentElement!);
    const sub = [...document.querySelectorAll(".btn-group-menu--sub button")] as HTMLButtonElement[];
    expect(sub.map((b) => [b.textContent, b.disabled])).toEqual([
      ["PowerPoint (.pptx)", true],
      ["Exporting PDF…", true],
      ["Exporting…", true],
    ]);

    rerender(<Toolbar {...props({ actions: all, printing: true })} />);
    expect(entry("Preparing Print…").disabled).toBe(true);
  });

  it.each([
    ["no slides", { slideCount: 0 }],
    ["an export running", { exporting: true }],
  ])("disables Export with %s", (_, over) => {
    render(<Toolbar {...props({ ...over, actions: { ...coreActions(), exportPdf: vi.fn() } })} />);
    click(button("File"));
    expect(entry("Export").disabled).toBe(true);
    expect(entry("Print").disabled).toBe(true);
  });
});

describe("Edit menu", () => {
  it("drives the editor and opens the find box", () => {
    const p = props();
    const ed = p.editorRef.current!;
    render(<Toolbar {...p} />);
    for (const [label, fn] of [
      ["Undo", ed.undo],
      ["Redo", ed.redo],
      ["Select All", ed.selectAll],
      ["Find", p.onOpenFind],
    ] as const) {
      click(button("Edit"));
      click(entry(label));
      expect(fn, label).toHaveBeenCalledOnce();
    }
    click(button("Edit"));
    expect(entry("Undo").textContent).toBe("UndoCtrl+Z");
    expect(entry("Find").textContent).toBe("FindCtrl+F");
  });

  it("focuses the editor, then runs the clipboard command on the next tick", () => {
    vi.useFakeTimers();
    try {
      const exec = vi.fn(() => true);
      Object.defineProperty(document, "execCommand", { value: exec, configurable: true });
      const p = props();
      render(<Toolbar {...p} />);
      click(button("Edit"));
      click(entry("Paste"));
      expect(p.editorRef.current!.focus).toHaveBeenCalledOnce();
      expect(exec).not.toHaveBeenCalled();
      vi.runAllTimers();
      expect(exec).toHaveBeenCalledWith("paste");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("toolbar buttons", () => {
  it("acts on the window on mouse press, not on click, and only for the main button", () => {
    const p = props();
    render(<Toolbar {...p} />);
    for (const [title, fn] of [
      ["Minimise", win.minimize],
      ["Maximise / Restore", win.toggleMaximize],
      ["Close", p.onExit],
    ] as const) {
      click(byTitle(title));
      expect(fn, title).not.toHaveBeenCalled();
      press(byTitle(title), { button: 2 });
      expect(fn, title).not.toHaveBeenCalled();
      const event = press(byTitle(title));
      expect(fn, title).toHaveBeenCalledOnce();
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it("drags the window from the free toolbar space", () => {
    render(<Toolbar {...props()} />);
    press(document.querySelector(".toolbar-drag-region")!);
    expect(win.startDragging).toHaveBeenCalledOnce();
    press(document.querySelector(".toolbar-doctitle")!);
    expect(win.startDragging).toHaveBeenCalledOnce();
  });

  it("presents from the first slide, or with Alt from the current one, and not without slides", () => {
    const p = props();
    const { rerender } = render(<Toolbar {...p} />);
    click(button("▶ Present"));
    expect(p.actions.present).toHaveBeenCalledOnce();
    click(button("▶ Present"), { altKey: true });
    expect(p.onPresentFromCurrent).toHaveBeenCalledOnce();
    expect(p.actions.present).toHaveBeenCalledOnce();
    rerender(<Toolbar {...p} slideCount={0} />);
    expect(button("▶ Present").disabled).toBe(true);
  });

  it("names the focus mode shortcut and marks focus mode and the inspector", () => {
    const p = props({ inspectorVisible: true });
    const { rerender } = render(<Toolbar {...p} />);
    click(byTitle("Enter focus mode (Ctrl+Shift+F)"));
    expect(p.onToggleFocusMode).toHaveBeenCalledOnce();
    expect(byTitle("Toggle inspector").className).toBe("wm-btn wm-btn--active");
    rerender(<Toolbar {...p} focusMode inspectorVisible={false} combos={{ focusMode: "alt+f" }} />);
    expect(byTitle("Exit focus mode (Alt+F)").className).toContain("wm-btn--on");
    expect(byTitle("Toggle inspector").className).toBe("wm-btn");
    click(byTitle("Toggle inspector"));
    expect(p.actions.toggleInspector).toHaveBeenCalledOnce();
    // No settings dialog plugged in yet.
    expect((byTitle("Settings") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("document title", () => {
  const title = () => document.querySelector(".toolbar-doctitle") as HTMLElement;
  const dbl = () => act(() => title().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));

  it("shows the file name with the unsaved mark, or Untitled.md, which cannot be renamed", () => {
    const { rerender } = render(<Toolbar {...props({ documentPath: "C:\\talks\\Talk.MARKDOWN" })} />);
    expect(title().textContent).toBe("Talk.MARKDOWN *");
    rerender(<Toolbar {...props({ documentPath: null, isDirty: false })} />);
    expect(title().textContent).toBe("Untitled.md");
    dbl();
    expect(title().tagName).toBe("SPAN");
  });

  it("renames once on Enter with the typed name, and cancels on Escape", () => {
    const p = props({ documentPath: "/talks/deck.md" });
    render(<Toolbar {...p} />);
    dbl();
    const input = title() as HTMLInputElement;
    expect(input.className).toBe("toolbar-doctitle toolbar-doctitle--editing");
    expect(input.value).toBe("deck");
    type(input, "intro");
    key(input, "Enter");
    expect(p.onRename).toHaveBeenCalledOnce();
    expect(p.onRename).toHaveBeenCalledWith("intro");
    expect(title().tagName).toBe("SPAN");

    dbl();
    key(title(), "Escape");
    expect(title().tagName).toBe("SPAN");
    expect(p.onRename).toHaveBeenCalledOnce();
  });
});

describe("resize edges", () => {
  it("start a resize from the pressed edge, and are gone while the window is maximised", async () => {
    render(<ResizeEdges />);
    await act(async () => {});
    press(document.querySelector(".resize-edge--se")!);
    expect(win.startResize).toHaveBeenCalledWith("se");
    expect(document.querySelectorAll(".resize-edge")).toHaveLength(8);

    win.isMaximized.mockResolvedValue(true);
    await act(async () => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(document.querySelectorAll(".resize-edge")).toHaveLength(0);
  });

  it("go when the window reports maximised only after the page was resized", async () => {
    vi.useFakeTimers();
    try {
      win.isMaximized.mockResolvedValue(false);
      render(<ResizeEdges />);
      await act(async () => {
        window.dispatchEvent(new Event("resize"));
      });
      expect(document.querySelectorAll(".resize-edge")).toHaveLength(8);
      win.isMaximized.mockResolvedValue(true);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(300);
      });
      expect(document.querySelectorAll(".resize-edge")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
