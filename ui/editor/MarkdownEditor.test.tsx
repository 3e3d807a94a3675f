import { undo, undoDepth } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MarkdownEditor, type MarkdownEditorProps } from "./MarkdownEditor";
import { fontSizeField } from "./setup";
import { currentSlideIndex } from "./slides";
import { checkWords, isSpellCheckReady, resetSpellCheckForTests, setSpellBackend } from "./spellCheck";
import { spellMarkField } from "./spellExtension";

// jsdom lays nothing out; the editor only needs these to answer something.
beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) });
  Range.prototype.getBoundingClientRect = rect as () => DOMRect;
  Range.prototype.getClientRects = (() => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })) as never;
});

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

/** A deck long enough that the editor takes it in after frames rather than at once. */
function longDeck(name: string): string {
  return Array.from({ length: 400 }, (_, i) => `## ${name} ${i + 1}\n\nA paragraph of text for the slide.\n`).join("\n---\n\n");
}

function mount(props: MarkdownEditorProps) {
  const ref = createRef<MarkdownEditor>();
  act(() => root.render(<MarkdownEditor {...props} ref={ref} />));
  const view = EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement);
  if (!view) throw new Error("no editor view");
  return {
    ref,
    view,
    rerender: (next: MarkdownEditorProps) => act(() => root.render(<MarkdownEditor {...next} ref={ref} />)),
  };
}

/**
 * That the last report of `onChange` is `text`, with where it changed when
 * the text before is known: the report says no more is unchanged than is.
 */
function expectReported(onChange: ReturnType<typeof vi.fn>, text: string, previous?: string) {
  const [reported, edit] = onChange.mock.lastCall ?? [];
  expect(reported).toBe(text);
  if (previous === undefined) return;
  expect(edit).toMatchObject({ previous });
  const { prefix, suffix } = edit as { prefix: number; suffix: number };
  expect(prefix + suffix).toBeLessThanOrEqual(Math.min(text.length, previous.length));
  expect(text.slice(0, prefix)).toBe(previous.slice(0, prefix));
  expect(text.slice(text.length - suffix)).toBe(previous.slice(previous.length - suffix));
}

describe("MarkdownEditor", () => {
  it("reports the text after every kind of edit, also after a text set from outside", () => {
    const onChange = vi.fn();
    const { view, rerender } = mount({ content: "# One\n\n---\n\n## Two\nend", onChange });
    const edits: (() => void)[] = [
      () => view.dispatch({ changes: { from: 0, insert: "x" } }),
      () => view.dispatch({ changes: [{ from: 1, to: 3 }, { from: 8, insert: "a\nb" }, { from: view.state.doc.length, insert: "!" }] }),
      // Two transactions in one update.
      () => view.dispatch(view.state.update({ changes: { from: 2, insert: "yy" } }), view.state.update({ changes: { from: 0, to: 1 } })),
      () => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "all new\n---\n" } }),
      () => rerender({ content: "outside\n---\nset", onChange }),
      () => view.dispatch({ changes: { from: view.state.doc.length, insert: " after" } }),
    ];
    for (const [k, edit] of edits.entries()) {
      // A text set from outside is not an edit: nothing is reported for it.
      const before = view.state.doc.toString();
      if (k === 4) edit();
      else {
        act(edit);
        expectReported(onChange, view.state.doc.toString(), before);
      }
    }
    expectReported(onChange, "outside\n---\nset after", "outside\n---\nset");
    // The change is told exactly: only the end of the text was added to.
    expect(onChange.mock.lastCall?.[1]).toMatchObject({ prefix: "outside\n---\nset".length, suffix: 0 });
  });

  it("replaces the text from outside without reporting it as an edit", () => {
    const onChange = vi.fn();
    const onCursorSlide = vi.fn();
    const { view, rerender } = mount({ content: "a\n---\nb", onChange, onCursorSlide });
    expect(view.state.doc.toString()).toBe("a\n---\nb");
    act(() => view.dispatch({ selection: { anchor: 6 } }));
    onCursorSlide.mockClear();

    rerender({ content: "x\n---\ny\n---\nz", onChange, onCursorSlide });
    expect(view.state.doc.toString()).toBe("x\n---\ny\n---\nz");
    expect(onChange).not.toHaveBeenCalled();
    // The replacement carries the cursor to an edge of the text; whoever
    // replaced it chose the current slide, which the editor leaves alone.
    expect(onCursorSlide).not.toHaveBeenCalled();

    // The same text with other line endings is not pushed in again.
    const depth = undoDepth(view.state);
    const doc = view.state.doc;
    rerender({ content: "x\r\n---\r\ny\r\n---\r\nz", onChange, onCursorSlide });
    expect(view.state.doc).toBe(doc);
    expect(undoDepth(view.state)).toBe(depth);
  });

  it("keeps the cursor in its place when a text from outside changes only part of it", () => {
    const before = "# A\n---\n# Beta\n---\n# C";
    const { view, rerender } = mount({ content: before });
    act(() => view.dispatch({ selection: { anchor: before.indexOf("Beta") + 4 } }));
    const after = "# A\n---\n<!-- hidden -->\n# Beta\n---\n# C";
    rerender({ content: after });
    expect(view.state.selection.main.head).toBe(after.indexOf("Beta") + 4);
  });

  // A document that comes from outside never shares an undo history with the one before it.
  it.each([
    ["open, then undo", "", "# Deck\n", false],
    ["open a second deck, then undo", "# First\n", "# Second\n", true],
    ["reload the same text, then undo", "# Same\n", "# Same\n", true],
  ])("%s: the document stays", (_name, first, second, typeFirst) => {
    const onChange = vi.fn();
    const { view, ref, rerender } = mount({ content: first, documentKey: 1, onChange });
    if (typeFirst) {
      act(() => view.dispatch({ changes: { from: 0, insert: "typed " }, selection: { anchor: 3, head: 5 }, userEvent: "input.type" }));
    }
    rerender({ content: second, documentKey: 2, onChange });
    onChange.mockClear();
    for (let k = 0; k < 5; k++) act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe(second);
    expect(undoDepth(view.state)).toBe(0);
    expect(view.state.selection.main).toMatchObject({ anchor: 0, head: 0 });
    expect(onChange).not.toHaveBeenCalled();
  });

  it("keeps the font size and the settings across a new document", () => {
    const { view, rerender } = mount({ content: "a", documentKey: 1, wordWrap: false, uiTheme: "light" });
    act(() => void view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "=", ctrlKey: true, bubbles: true, cancelable: true })));
    rerender({ content: "b\n---\nc", documentKey: 2, wordWrap: false, uiTheme: "light" });
    expect(view.state.field(fontSizeField)).toBe(16);
    expect(container.querySelector(".cm-lineWrapping")).toBeNull();
    expect(container.querySelector(".cm-slide-divider")?.textContent).toBe("---");
    // The editor still reports edits made in the new document.
    const onChange = vi.fn();
    rerender({ content: "b\n---\nc", documentKey: 2, onChange, wordWrap: false, uiTheme: "light" });
    act(() => view.dispatch({ changes: { from: 0, insert: "!" }, userEvent: "input.type" }));
    expectReported(onChange, "!b\n---\nc");
  });

  it("reports edits and the slide that holds the cursor", () => {
    const onChange = vi.fn();
    const onCursorSlide = vi.fn();
    const { view, ref } = mount({ content: "---\nt: 1\n---\n# A\n---\n\n---\n# B", onChange, onCursorSlide });

    act(() => ref.current!.scrollToSlide(1));
    expect(view.state.selection.main.head).toBe(view.state.doc.length - 3);
    expect(onCursorSlide).toHaveBeenLastCalledWith(1);
    expect(onChange).not.toHaveBeenCalled();

    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: "!" }, userEvent: "input.type" }));
    expectReported(onChange, "---\nt: 1\n---\n# A\n---\n\n---\n# B!", "---\nt: 1\n---\n# A\n---\n\n---\n# B");

    act(() => view.dispatch({ selection: { anchor: 14 } }));
    expect(onCursorSlide).toHaveBeenLastCalledWith(0);
  });

  it("keeps the view and its history when a setting changes", () => {
    const { view, rerender } = mount({ content: "a\n---\nb", focusMode: false });
    act(() => view.dispatch({ changes: { from: 0, insert: "z" } }));
    const depth = undoDepth(view.state);
    rerender({ content: "za\n---\nb", focusMode: true, uiTheme: "light", wordWrap: false, editorFontFamily: "monospace" });
    expect(EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)).toBe(view);
    expect(undoDepth(view.state)).toBe(depth);
    expect(container.querySelector(".cm-slide-divider")?.textContent).toBe("---");
    act(() => view.dispatch({ selection: { anchor: view.state.doc.length } }));
    expect(container.querySelectorAll(".cm-slide-dimmed").length).toBe(2);
  });

  it("runs formatting actions and finds text through its handle", () => {
    const { view, ref } = mount({ content: "Hello world, hello" });
    act(() => ref.current!.findNext("HELLO"));
    expect(view.state.selection.main).toMatchObject({ from: 0, to: 5 });
    act(() => ref.current!.findNext(" hello "));
    expect(view.state.selection.main).toMatchObject({ from: 13, to: 18 });
    act(() => ref.current!.findNext("hello"));
    expect(view.state.selection.main).toMatchObject({ from: 0, to: 5 });
    act(() => ref.current!.runFormat({ type: "bold" }));
    expect(view.state.doc.toString()).toBe("**Hello** world, hello");
    act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe("Hello world, hello");
  });

  it("zooms with Ctrl and the wheel between 8 and 36 pixels", () => {
    const { view } = mount({ content: "a" });
    const host = container.querySelector(".editor-host") as HTMLElement;
    const wheel = (init: WheelEventInit) => {
      const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
      act(() => void host.dispatchEvent(e));
      return e;
    };
    expect(wheel({ ctrlKey: true, deltaX: 30 }).defaultPrevented).toBe(true);
    expect(view.state.field(fontSizeField)).toBe(16);
    for (let k = 0; k < 20; k++) wheel({ ctrlKey: true, deltaY: 10 });
    expect(view.state.field(fontSizeField)).toBe(8);
    expect(wheel({ deltaY: -10 }).defaultPrevented).toBe(false);
    expect(view.state.field(fontSizeField)).toBe(8);
  });

  it.each([
    ["b", {}, "one [two]", "one **two**"],
    ["i", {}, "one [two]", "one *two*"],
    ["u", {}, "one [two]", "one <u>two</u>"],
    ["X", { shiftKey: true, keyCode: 88 }, "one [two]", "one ~~two~~"],
    ["`", {}, "one [two]", "one `two`"],
    ["2", {}, "one [two]", "## one two"],
    ["]", {}, "one [two]", "  one two"],
    ["[", {}, "  one [two]", "one two"],
  ])("Ctrl+%s formats", (key, extra, spec, expected) => {
    const from = spec.indexOf("[");
    const doc = spec.replace("[", "").replace("]", "");
    const { view } = mount({ content: doc });
    act(() => view.dispatch({ selection: { anchor: from, head: spec.indexOf("]") - 1 } }));
    const e = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true, ...extra });
    act(() => void view.contentDOM.dispatchEvent(e));
    expect(view.state.doc.toString()).toBe(expected);
  });

  it("moves between slides and zooms from the keyboard", () => {
    const onRequestFind = vi.fn();
    const { view } = mount({ content: "---\nt: 1\n---\n# A\n---\n# B\n---\n# C", onRequestFind });
    const press = (key: string, ctrlKey = false) => {
      const e = new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true, cancelable: true });
      act(() => void view.contentDOM.dispatchEvent(e));
      return e.defaultPrevented;
    };
    press("End", true);
    expect(view.state.selection.main.head).toBe(view.state.doc.length - 3);
    press("PageUp");
    expect(view.state.selection.main.head).toBe(view.state.doc.length - 11);
    press("Home", true);
    expect(view.state.selection.main.head).toBe(13);
    press("ArrowDown", true);
    expect(view.state.selection.main.head).toBe(21);
    expect(press("f", true)).toBe(true);
    expect(onRequestFind).toHaveBeenCalledTimes(1);
    press("=", true);
    press("=", true);
    expect(view.state.field(fontSizeField)).toBe(18);
    press("-", true);
    expect(view.state.field(fontSizeField)).toBe(16);
    press("0", true);
    expect(view.state.field(fontSizeField)).toBe(14);
  });

  it("undoes and redoes edits made outside the text in one history with typing", () => {
    const onChange = vi.fn();
    const onOutsideRestore = vi.fn();
    const props = { content: "# One\n", onChange, onOutsideRestore };
    const { ref, view, rerender } = mount(props);
    const type = (text: string) =>
      act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: "input.type" }));

    type("a");
    act(() => ref.current!.recordOutsideEdit({ before: "accent red", after: "accent gone" }, view.state.doc.toString()));
    type("b");
    expect(onChange).toHaveBeenCalledTimes(2);

    act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe("# One\na");
    expect(onOutsideRestore).not.toHaveBeenCalled();
    act(() => ref.current!.undo());
    expect(onOutsideRestore).toHaveBeenLastCalledWith("accent red");
    expect(view.state.doc.toString()).toBe("# One\na");
    act(() => ref.current!.redo());
    expect(onOutsideRestore).toHaveBeenLastCalledWith("accent gone");
    act(() => ref.current!.undo());
    act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe("# One\n");
    expect(onOutsideRestore).toHaveBeenCalledTimes(3);

    // An outside edit that also changes the shown text (the front matter)
    // is one step: one undo takes back the text and the state together.
    type("c");
    const withHead = "---\ntheme: dark\n---\n# One\nc";
    act(() => ref.current!.recordOutsideEdit({ before: "light", after: "dark" }, withHead));
    rerender({ ...props, content: withHead });
    expect(view.state.doc.toString()).toBe(withHead);
    const reported = onChange.mock.calls.length;
    act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe("# One\nc");
    expect(onChange).toHaveBeenCalledTimes(reported + 1);
    expect(onOutsideRestore).toHaveBeenLastCalledWith("light");
    // The history held the earlier typing at its place: the next undo takes it back.
    act(() => ref.current!.undo());
    expect(view.state.doc.toString()).toBe("# One\n");
  });

  it("joins outside edits of one group made in a row, and only those", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const onOutsideRestore = vi.fn();
    const { ref, view } = mount({ content: "text", onOutsideRestore });
    const text = () => view.state.doc.toString();
    act(() => {
      ref.current!.recordOutsideEdit({ before: "h0", after: "h1" }, text(), "header");
      ref.current!.recordOutsideEdit({ before: "h1", after: "h2" }, text(), "header");
      ref.current!.recordOutsideEdit({ before: "h2", after: "h3" }, text(), "header");
      ref.current!.recordOutsideEdit({ before: "h3", after: "f1" }, text(), "footer");
      // A pause, or typing in between, starts a step of its own.
      vi.advanceTimersByTime(1000);
      ref.current!.recordOutsideEdit({ before: "f1", after: "f2" }, text(), "footer");
      view.dispatch({ selection: { anchor: 1 } });
      ref.current!.recordOutsideEdit({ before: "f2", after: "f3" }, text(), "footer");
    });
    vi.useRealTimers();
    expect(undoDepth(view.state)).toBe(4);
    act(() => ref.current!.undo());
    act(() => ref.current!.undo());
    act(() => ref.current!.undo());
    expect(onOutsideRestore).toHaveBeenLastCalledWith("h3");
    act(() => ref.current!.undo());
    expect(onOutsideRestore).toHaveBeenLastCalledWith("h0");
    act(() => ref.current!.redo());
    expect(onOutsideRestore).toHaveBeenLastCalledWith("h3");
  });

  it("shows the start hints while the text is empty", () => {
    const { rerender } = mount({ content: "" });
    expect(container.querySelector(".panel-header")?.textContent).toBe("Editor");
    const hints = [...container.querySelectorAll(".editor-empty-hint > div")].map((d) => d.textContent);
    expect(hints).toEqual(["Ctrl+N — new presentation", "Ctrl+O — open file", "Right-click → Insert → Table of Contents"]);
    rerender({ content: "# A" });
    expect(container.querySelector(".editor-empty-hint")).toBeNull();
  });

  // A long document from outside is switched in a frame or two after it is
  // handed in; until then nothing the user or the application does may act
  // on the document it replaces.
  describe("a long document handed in", () => {
    const deckA = longDeck("A");
    const deckB = longDeck("B");
    const shown = (view: EditorView) => view.state.doc.toString();

    it("comes in with its own history and the cursor at its start", async () => {
      const { view, ref, rerender } = mount({ content: "# Old\n", documentKey: 1 });
      act(() => view.dispatch({ changes: { from: 0, insert: "typed " }, selection: { anchor: 3 }, userEvent: "input.type" }));
      rerender({ content: deckA, documentKey: 2 });
      await vi.waitFor(() => expect(shown(view)).toBe(deckA), { timeout: 30_000 });
      act(() => ref.current!.undo());
      expect(shown(view)).toBe(deckA);
      expect(undoDepth(view.state)).toBe(0);
      expect(view.state.selection.main).toMatchObject({ anchor: 0, head: 0 });
    });

    type Handle = React.RefObject<MarkdownEditor | null>;
    it.each<[string, (view: EditorView, ref: Handle) => void, (view: EditorView) => void]>([
      [
        "a key typed",
        (view) => void view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })),
        (view) => expect(shown(view)).toBe(`\n${deckA}`),
      ],
      [
        "a formatting action",
        (_, ref) => ref.current!.runFormat({ type: "heading", level: 1 }),
        (view) => expect(shown(view)).toBe(deckA.replace("## A 1\n", "# A 1\n")),
      ],
      [
        "a jump to a slide",
        (_, ref) => ref.current!.scrollToSlide(2),
        (view) => expect(currentSlideIndex(view.state)).toBe(2),
      ],
      [
        "an edit recorded from outside",
        (_, ref) => ref.current!.recordOutsideEdit({ before: 1, after: 2 }, `${deckA}!`),
        (view) => expect(shown(view)).toBe(`${deckA}!`),
      ],
    ])("brings it in at once for %s, which then acts on it", (_, action, check) => {
      const { view, ref, rerender } = mount({ content: "# Old\n", documentKey: 1 });
      rerender({ content: deckA, documentKey: 2 });
      act(() => action(view, ref));
      expect(shown(view)).not.toContain("# Old");
      expect(shown(view)).toContain("A 1\n");
      check(view);
    });

    it("gives way to a newer one, which alone is ever shown", async () => {
      const { view, rerender } = mount({ content: "# Old\n", documentKey: 1 });
      const shownDocs: string[] = [];
      const setState = view.setState.bind(view);
      vi.spyOn(view, "setState").mockImplementation((s) => {
        shownDocs.push(s.doc.sliceString(0, 12));
        setState(s);
      });
      rerender({ content: deckA, documentKey: 2 });
      rerender({ content: deckB, documentKey: 3 });
      await vi.waitFor(() => expect(shown(view)).toBe(deckB), { timeout: 30_000 });
      // A few more frames: the first deck's turns must be gone.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      expect(shown(view)).toBe(deckB);
      expect(shownDocs).toEqual([deckB.slice(0, 12)]);
    });

    it("takes a text handed in after it, for the same document, on top of it", () => {
      const { view, rerender } = mount({ content: "# Old\n", documentKey: 1 });
      rerender({ content: deckA, documentKey: 2 });
      rerender({ content: `${deckA}\nmore`, documentKey: 2 });
      expect(shown(view)).toBe(`${deckA}\nmore`);
    });
  });

  describe("keys typed while a document is on its way", () => {
    const press = (view: EditorView, key: string, modifiers: KeyboardEventInit = {}) =>
      act(() => {
        view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers }));
      });
    // "(" goes through the input handlers (the bracket is closed), Backspace
    // and Enter through the key bindings, as when typed.
    const typed = ["T", "o", "(", "Backspace", "!", "Enter"];

    it.each([
      ["arrives: they act on it, from its start", { content: "# Deck\n", documentKey: 2 }, "To!\n# Deck\n"],
      ["arrives long: they act on it, from its start", { content: longDeck("Deck"), documentKey: 2 }, `To!\n${longDeck("Deck")}`],
      ["cannot be read: they act on the text still shown", { content: "", documentKey: 1 }, "To!\n"],
    ])("are held until it %s", async (_, arrived, expected) => {
      const onChange = vi.fn();
      const { view, rerender } = mount({ content: "", documentKey: 1, holdKeys: true, onChange });
      for (const key of typed) press(view, key);
      expect(view.state.doc.toString()).toBe("");
      expect(onChange).not.toHaveBeenCalled();

      rerender({ ...arrived, holdKeys: false, onChange });
      await vi.waitFor(() => expect(view.state.doc.toString()).toBe(expected), { timeout: 30_000 });
      // The text handed on is the one shown (the edit's span comes beside it).
      expect(onChange.mock.lastCall?.[0]).toBe(expected);
      // Typing after that goes straight in, at the cursor the held keys left.
      press(view, "Enter");
      expect(view.state.doc.toString()).toBe(expected.replace("To!\n", "To!\n\n"));
    });

    // A long document is taken in over its turns; the keys wait for it
    // rather than having it taken in at once, and keys typed meanwhile join
    // them. Should another document come first, they act on that one.
    it.each([
      ["shown", null, `AB${longDeck("Deck")}`],
      ["replaced by a short one", { content: "# Other\n", documentKey: 3 }, "AB# Other\n"],
      ["replaced by another long one", { content: longDeck("Other"), documentKey: 3 }, `AB${longDeck("Other")}`],
    ])("hold the keys until a long document that came is %s", async (_, next, expected) => {
      const onHeldKeysPlayed = vi.fn();
      const { view, rerender } = mount({ content: "", documentKey: 1, holdKeys: true, onHeldKeysPlayed });
      press(view, "A");
      rerender({ content: longDeck("Deck"), documentKey: 2, onHeldKeysPlayed });
      expect(view.state.doc.toString()).toBe("");
      press(view, "B");
      expect(onHeldKeysPlayed).not.toHaveBeenCalled();
      if (next) rerender({ ...next, onHeldKeysPlayed });
      await vi.waitFor(() => expect(view.state.doc.toString()).toBe(expected), { timeout: 30_000 });
      expect(onHeldKeysPlayed).toHaveBeenCalledTimes(1);
      // The keys after go straight in, where the held ones left the cursor.
      press(view, "Enter");
      expect(view.state.doc.toString()).toBe(`AB\n${expected.slice(2)}`);
    });

    // The start of a long deck is shown while the rest is read; it is never
    // the document: keys wait, nothing is handed on, and an undo after it
    // never brings it (or the text before) back.
    it.each([
      ["arrives", { content: longDeck("Deck"), documentKey: 2 }, `To!\n${longDeck("Deck")}`],
      ["cannot be read", { content: "# Old\n", documentKey: 1 }, "To!\n# Old\n"],
    ])("show its start read-only, then act on what comes when it %s", async (_, arrived, expected) => {
      const onChange = vi.fn();
      const onHeldKeysPlayed = vi.fn();
      const { view, rerender, ref } = mount({ content: "# Old\n", documentKey: 1, onChange, onHeldKeysPlayed });
      onHeldKeysPlayed.mockClear();
      const start = "## Deck 1\n\nA paragraph of text for the slide.\n";
      rerender({ content: "# Old\n", documentKey: 1, holdKeys: true, arrivingText: start, onChange, onHeldKeysPlayed });
      expect(view.state.doc.toString()).toBe(start);
      expect(view.state.readOnly).toBe(true);
      expect(container.textContent).toContain("Reading the rest of the deck");
      for (const key of typed) press(view, key);
      act(() => ref.current!.undo(false));
      expect(view.state.doc.toString()).toBe(start);
      expect(onChange).not.toHaveBeenCalled();
      expect(onHeldKeysPlayed).not.toHaveBeenCalled();

      rerender({ ...arrived, holdKeys: false, arrivingText: null, onChange, onHeldKeysPlayed });
      await vi.waitFor(() => expect(view.state.doc.toString()).toBe(expected), { timeout: 30_000 });
      expect(onChange.mock.lastCall?.[0]).toBe(expected);
      expect(onHeldKeysPlayed).toHaveBeenCalledTimes(1);
      expect(view.state.readOnly).toBe(false);
      expect(container.textContent).not.toContain("Reading the rest of the deck");
      // Undone step by step, the keys go, and neither the start nor another document comes back.
      for (let i = 0; i < 20; i++) act(() => undo(view));
      expect(view.state.doc.toString()).toBe(arrived.content);
    });
  });

  describe("the spelling section of the context menu", () => {
    // Suggestions that come only when the test lets them.
    let answers: Array<(s: string[]) => void>;
    beforeEach(async () => {
      resetSpellCheckForTests();
      answers = [];
      setSpellBackend(
        async () => ({
          check: async (ws) => ws.map((w) => w !== "wrold"),
          suggest: () => new Promise<string[]>((resolve) => answers.push(resolve)),
        }),
        async () => new Response("x"),
      );
    });
    const rightClick = async (view: EditorView) => {
      // jsdom lays nothing out: every point is the start of the text.
      vi.spyOn(view, "posAtCoords").mockReturnValue(2);
      act(() => void container.querySelector(".editor-host")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 })));
    };
    const rows = () => [...document.querySelectorAll(".context-menu-row, .context-menu-header")].slice(0, 4).map((r) => r.firstChild?.textContent);
    async function misspelt() {
      const m = mount({ content: "wrold hello", spellCheckEnabled: true, spellCheckLanguage: "en_US" });
      await vi.waitFor(() => expect(isSpellCheckReady()).toBe(true), { timeout: 30_000 });
      await checkWords(["wrold", "hello"]);
      return m;
    }

    it("opens at once, says it is looking, and fills in the suggestions when they come", async () => {
      const { view } = await misspelt();
      await rightClick(view);
      expect(rows()).toEqual(['"wrold"', "Looking for suggestions…", "Add to Wexa's dictionary", "Ignore"]);
      await vi.waitFor(() => expect(answers.length).toBe(1), { timeout: 30_000 });
      await act(async () => answers[0](["world", "would"]));
      expect(rows()).toEqual(['"wrold"', "world", "would", "Add to Wexa's dictionary"]);
    });

    it.each([
      ["the menu closed", () => act(() => void document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })))],
      ["the text changed", (view: EditorView) => act(() => view.dispatch({ changes: { from: 11, insert: "!" } }))],
    ])("drops late suggestions when %s", async (what, change) => {
      const { view } = await misspelt();
      await rightClick(view);
      await vi.waitFor(() => expect(answers.length).toBe(1), { timeout: 30_000 });
      change(view);
      await act(async () => answers[0](["world"]));
      if (what === "the menu closed") {
        expect(document.querySelector(".context-menu")).toBeNull();
        expect(view.hasFocus).toBe(true);
      } else {
        expect(rows()).toEqual(['"wrold"', "No suggestions", "Add to Wexa's dictionary", "Ignore"]);
      }
    });
  });

  it("fills the spelling slot when spelling is switched on, loads each chosen language, and empties it when off", async () => {
    resetSpellCheckForTests();
    const loaded: string[] = [];
    setSpellBackend(
      async (code) => {
        loaded.push(code);
        return { check: async (ws) => ws.map(() => true), suggest: async () => [] };
      },
      async () => new Response("x"),
    );
    const hasField = (v: EditorView) => v.state.field(spellMarkField, false) !== undefined;
    const { view, rerender } = mount({ content: "a" });
    expect(hasField(view)).toBe(false);
    rerender({ content: "a", spellCheckEnabled: true, spellCheckLanguage: "de_DE" });
    expect(hasField(view)).toBe(true);
    // vi.waitFor gives up after a second unless told: far too little on a busy machine.
    await vi.waitFor(() => expect(loaded).toEqual(["de_DE"]), { timeout: 30_000 });
    rerender({ content: "a", spellCheckEnabled: true, spellCheckLanguage: "sl_SI" });
    await vi.waitFor(() => expect(loaded).toEqual(["de_DE", "sl_SI"]), { timeout: 30_000 });
    rerender({ content: "a", spellCheckEnabled: false, spellCheckLanguage: "sl_SI" });
    expect(hasField(view)).toBe(false);
  });
});
