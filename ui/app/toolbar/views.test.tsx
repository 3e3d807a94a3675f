import { EditorView } from "@codemirror/view";
import { act, createRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Slide } from "../../deck";
import { type MarkdownEditor, MarkdownEditor as MarkdownEditorView } from "../../editor";
import { loadDictionary, resetSpellCheckForTests, setSpellBackend } from "../../editor/spellCheck";
import { APP_VERSION } from "../../version";
import { ExportPdfDialog } from "./ExportPdfDialog";
import { FindBox, slideJumpDelayMs } from "./FindBox";
import { StatusBar, type StatusBarProps } from "./StatusBar";
import { button, byTitle, cleanup, click, key, press, render, type } from "./testing/render";

afterEach(cleanup);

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

describe("find box", () => {
  function mountFind(slideCount = 5) {
    const editorRef = { current: editorHandle() };
    const onSelectSlide = vi.fn();
    const setOpenRef: { current: (open: boolean) => void } = { current: () => {} };
    function Host() {
      const [open, setOpen] = useState(true);
      setOpenRef.current = setOpen;
      return (
        <FindBox
          open={open}
          slideCount={slideCount}
          editorRef={editorRef}
          onSelectSlide={onSelectSlide}
          onClose={() => setOpen(false)}
        />
      );
    }
    render(<Host />);
    const input = () => document.querySelector(".find-box-input") as HTMLInputElement | null;
    const reopen = () => act(() => setOpenRef.current(true));
    const slideMode = () => click(document.querySelectorAll<HTMLInputElement>('input[name="find-mode"]')[1]);
    return { editor: editorRef.current, onSelectSlide, input, reopen, slideMode };
  }

  it("Escape closes it with the focus anywhere, but not a key another handler took or one meant for a dialog", () => {
    const { input, reopen, editor } = mountFind();
    (document.activeElement as HTMLElement | null)?.blur();
    const taken = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    taken.preventDefault();
    act(() => void window.dispatchEvent(taken));
    expect(input()).not.toBeNull();
    const dialog = document.createElement("div");
    dialog.setAttribute("aria-modal", "true");
    document.body.appendChild(dialog);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(input()).not.toBeNull();
    dialog.remove();
    act(() => void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(input()).toBeNull();
    expect(editor.focus).toHaveBeenCalled();
    reopen();
    expect(input()).not.toBeNull();
  });

  it("finds forwards on Enter and Next, backwards on Shift+Enter and Previous, and stays open", () => {
    const { editor, input } = mountFind();
    expect(input()!.placeholder).toBe("Find in document…");
    type(input()!, "cat");
    key(input()!, "Enter");
    key(input()!, "Enter", { shiftKey: true });
    click(button("Next"));
    click(button("Previous"));
    expect(vi.mocked(editor.findNext).mock.calls).toEqual([
      ["cat", 1],
      ["cat", -1],
      ["cat", 1],
      ["cat", -1],
    ]);
    expect(input()).not.toBeNull();
  });

  it("keeps the focus while Enter walks the matches of a real editor, and Escape hands it the match", () => {
    // jsdom lays nothing out; the editor only needs these to answer something.
    const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) });
    Range.prototype.getBoundingClientRect = rect as () => DOMRect;
    Range.prototype.getClientRects = (() => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })) as never;
    const editorRef = createRef<MarkdownEditor>();
    const onChange = vi.fn();
    function Host() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <MarkdownEditorView ref={editorRef} content="alpha Words gamma words" onChange={onChange} />
          <FindBox open={open} slideCount={1} editorRef={editorRef} onSelectSlide={() => {}} onClose={() => setOpen(false)} />
        </>
      );
    }
    const { host } = render(<Host />);
    const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
    const input = host.querySelector(".find-box-input") as HTMLInputElement;
    act(() => input.focus());
    type(input, "WORDS");
    const seen: number[] = [];
    for (let k = 0; k < 4; k++) {
      key(document.activeElement!, "Enter");
      expect(document.activeElement).toBe(input);
      seen.push(view.state.selection.main.from);
    }
    expect(seen).toEqual([6, 18, 6, 18]);
    key(document.activeElement!, "Enter", { shiftKey: true });
    expect(view.state.selection.main).toMatchObject({ from: 6, to: 11 });
    expect(view.state.doc.toString()).toBe("alpha Words gamma words");
    expect(onChange).not.toHaveBeenCalled();
    key(input, "Escape");
    expect(host.querySelector(".find-box-input")).toBeNull();
    expect(view.hasFocus).toBe(true);
    expect(view.state.selection.main).toMatchObject({ from: 6, to: 11 });
  });

  it("closes on Escape, the Close button or a press beside it, and gives the editor the focus", () => {
    const { editor, input, reopen } = mountFind();
    key(input()!, "Escape");
    expect(input()).toBeNull();
    reopen();
    click(button("Close"));
    expect(input()).toBeNull();
    reopen();
    press(document.querySelector(".find-box-layer")!);
    expect(input()).toBeNull();
    expect(editor.focus).toHaveBeenCalledTimes(3);
  });

  it("keeps mode and query for the next opening, and selects the query on the next tick", () => {
    vi.useFakeTimers();
    try {
      const { input, reopen, slideMode } = mountFind();
      type(input()!, "x4y2");
      slideMode();
      expect(input()!.value).toBe("42");
      expect(input()!.placeholder).toBe("Go to slide (1–5)…");
      key(input()!, "Escape");
      reopen();
      expect(input()!.value).toBe("42");
      expect(document.querySelectorAll<HTMLInputElement>('input[name="find-mode"]')[1].checked).toBe(true);
      const select = vi.spyOn(input()!, "select");
      act(() => vi.runAllTimers());
      expect(select).toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([["0"], ["6"], ["abc"], [""]])("in slide mode, %j does nothing and keeps the box open", (typed) => {
    const { editor, input, onSelectSlide, slideMode } = mountFind(5);
    slideMode();
    type(input()!, typed);
    key(input()!, "Enter");
    click(button("OK"));
    expect(onSelectSlide).not.toHaveBeenCalled();
    expect(editor.findNext).not.toHaveBeenCalled();
    expect(input()).not.toBeNull();
  });

  it("in slide mode, selects the slide, closes, and scrolls the editor to it a little later", () => {
    vi.useFakeTimers();
    try {
      const { editor, input, onSelectSlide, slideMode } = mountFind(5);
      slideMode();
      type(input()!, "3");
      click(button("OK"));
      expect(onSelectSlide).toHaveBeenCalledWith(2);
      expect(input()).toBeNull();
      expect(editor.focus).toHaveBeenCalled();
      expect(editor.scrollToSlide).not.toHaveBeenCalled();
      vi.advanceTimersByTime(slideJumpDelayMs);
      expect(editor.scrollToSlide).toHaveBeenCalledWith(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("status bar", () => {
  function props(over: Partial<StatusBarProps> = {}): StatusBarProps {
    return {
      currentSlide: 2,
      totalSlides: 5,
      wordCount: 111,
      isDirty: false,
      filePath: "/talks/deck.md",
      externalImageCount: 0,
      aspectRatioLabel: "16:9",
      onAspectRatioCycle: vi.fn(),
      availableUpdate: null,
      onVersionClick: vi.fn(),
      locale: "en",
      ...over,
    };
  }
  const fields = () => [...document.querySelectorAll(".status-bar-field")].map((f) => f.textContent);

  it("shows position, time, words, ratio and version in order", () => {
    render(<StatusBar {...props({ wordCount: 1234 })} />);
    expect(fields()).toEqual(["Slide 2 of 5", "Est. 12 mins", "1,234 words", "16:9", "Saved", `wexa v${APP_VERSION}`]);
  });

  it.each([
    [{ totalSlides: 0, currentSlide: 0, wordCount: 0 }, ["No slides", "Est. 0 min", "0 words"]],
    [{ wordCount: 100 }, ["Slide 2 of 5", "Est. 1 min", "100 words"]],
    [{ wordCount: 1234, locale: "de" }, ["Slide 2 of 5", "Est. 12 mins", "1.234 words"]],
  ])("with %j starts %j", (over, start) => {
    render(<StatusBar {...props(over)} />);
    expect(fields().slice(0, 3)).toEqual(start);
  });

  it.each([
    ["/talks/deck.md", true, "Unsaved", "status-bar-dirty"],
    [null, true, "New — unsaved", "status-bar-dirty"],
    ["/talks/deck.md", false, "Saved", "status-bar-saved"],
    [null, false, null, null],
  ])("path %j, dirty %s: saved state %j", (filePath, isDirty, text, cls) => {
    render(<StatusBar {...props({ filePath, isDirty })} />);
    const shown = [...document.querySelectorAll(".status-bar-dirty, .status-bar-saved")];
    expect(shown.map((f) => f.textContent)).toEqual(text ? [text] : []);
    if (cls) expect(shown[0].classList.contains(cls)).toBe(true);
  });

  it.each([
    [0, null, null],
    [1, "⚠ 1 external image", "1 image is outside this file's folder — it won't appear if the file is moved"],
    [3, "⚠ 3 external images", "3 images are outside this file's folder — they won't appear if the file is moved"],
  ])("with %i external images shows %j", (count, badge, tooltip) => {
    render(<StatusBar {...props({ externalImageCount: count })} />);
    const el = [...document.querySelectorAll(".status-bar-field")].find((f) => f.textContent?.startsWith("⚠"));
    expect(el?.textContent ?? null).toBe(badge);
    expect(el?.getAttribute("title") ?? null).toBe(tooltip);
  });

  it("says which dictionary is loading while it loads", async () => {
    resetSpellCheckForTests();
    let finish!: () => void;
    setSpellBackend(
      () => new Promise((resolve) => (finish = () => resolve({ check: async (ws) => ws.map(() => true), suggest: async () => [] }))),
      async () => new Response("x"),
    );
    render(<StatusBar {...props()} />);
    let load!: Promise<void>;
    act(() => void (load = loadDictionary("hr_HR")));
    expect(fields()).toContain("Loading dictionary: Hrvatski…");
    await vi.waitFor(() => expect(finish).toBeTypeOf("function"), { timeout: 30_000 });
    await act(async () => {
      finish();
      await load;
    });
    expect(fields().some((f) => f?.startsWith("Loading dictionary"))).toBe(false);
    resetSpellCheckForTests();
  });

  it("cycles the aspect ratio from its button, naming the next one", () => {
    const p = props({ aspectRatioLabel: "4:3" });
    render(<StatusBar {...p} />);
    click(byTitle("Aspect ratio: 4:3 — click for 16:10"));
    expect(p.onAspectRatioCycle).toHaveBeenCalledOnce();
  });

  it("turns the version into an update button when an update is available", () => {
    const p = props({ availableUpdate: "0.7.0" });
    const { rerender } = render(<StatusBar {...p} />);
    click(byTitle("Update 0.7.0 available — click to update"));
    expect(p.onVersionClick).toHaveBeenCalledOnce();
    rerender(<StatusBar {...p} availableUpdate={null} />);
    expect(document.querySelector(".status-bar-update")).toBeNull();
  });
});

describe("Export PDF dialog", () => {
  const slide = (speakerNotes: string) => ({ speakerNotes }) as Slide;
  const notesBox = () => document.querySelector('.export-pdf-notes input[type="checkbox"]') as HTMLInputElement;
  const notesLabel = () => document.querySelector(".export-pdf-notes")!;

  function mountDialog(slides: Slide[]) {
    const onExport = vi.fn();
    const onClose = vi.fn();
    render(<ExportPdfDialog slides={slides} pageSize="letter" onExport={onExport} onClose={onClose} />);
    return { onExport, onClose };
  }

  it("offers notes only with one slide per page, and exports the chosen layout", () => {
    const { onExport, onClose } = mountDialog([slide("Say hello"), slide("  ")]);
    expect(button("1").className).toBe("btn btn-primary");
    expect(notesBox().disabled).toBe(false);
    expect(notesLabel().textContent).toBe("Include speaker notes (handout)");
    click(notesBox());
    expect(notesBox().checked).toBe(true);

    click(button("4"));
    expect(button("4").className).toBe("btn btn-primary");
    expect(notesBox().disabled).toBe(true);
    expect(notesBox().checked).toBe(false);
    expect(notesLabel().className).toContain("export-pdf-notes--disabled");

    // Back at one per page the notes stay off.
    click(button("1"));
    expect(notesBox().checked).toBe(false);
    click(notesBox());
    click(button("Export"));
    expect(onClose).toHaveBeenCalledOnce();
    expect(onExport).toHaveBeenCalledWith({ perPage: 1, paper: "letter", notes: ["Say hello", "  "] });
  });

  it("exports several slides per page without notes", () => {
    const { onExport } = mountDialog([slide("a")]);
    click(notesBox());
    click(button("6"));
    click(button("Export"));
    expect(onExport).toHaveBeenCalledWith({ perPage: 6, paper: "letter" });
  });

  it("says when the deck has no notes, and Cancel closes without exporting", () => {
    const { onExport, onClose } = mountDialog([slide(""), slide(" \n")]);
    expect(notesBox().disabled).toBe(true);
    expect(notesLabel().textContent).toBe("Include speaker notes (handout) — none in this deck");
    click(button("2"));
    expect(notesLabel().textContent).toBe("Include speaker notes (handout)");
    click(button("Cancel"));
    expect(onClose).toHaveBeenCalledOnce();
    expect(onExport).not.toHaveBeenCalled();
  });
});
