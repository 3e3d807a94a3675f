import { act, useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { MarkdownEditor } from "../editor";
import { ExternalChangeDialog, ReplaceDocumentDialog, UnsavedChangesDialog } from "./AppDialogs";
import { Modal } from "./Modal";
import { cleanup, render } from "./toolbar/testing/render";

afterEach(cleanup);
// jsdom lays nothing out; the editor only needs these to answer something.
beforeAll(() => {
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) });
  Range.prototype.getBoundingClientRect = rect as () => DOMRect;
  Range.prototype.getClientRects = (() => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })) as never;
});

const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;

function tab(shiftKey = false) {
  let e!: KeyboardEvent;
  act(() => {
    e = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(e);
  });
  return e;
}

const noop = () => {};

describe("modal focus", () => {
  it.each([
    ["unsaved changes", <UnsavedChangesDialog path="/decks/talk.md" onCancel={noop} onDiscard={noop} onSave={noop} />, "Cancel"],
    ["replace document", <ReplaceDocumentDialog path="/decks/b.md" onCancel={noop} onOpen={noop} />, "Cancel"],
    ["outside change with edits", <ExternalChangeDialog dirty onReload={noop} onSaveAs={noop} onOk={noop} />, "Save As…"],
  ])("%s opens on its safe button and keeps Tab inside", (_, dialog, safe) => {
    render(dialog);
    expect(focused()).toBe(safe);
    const buttons = [...document.querySelectorAll<HTMLButtonElement>(".modal-card button")].map((b) => b.textContent);
    const seen = [];
    for (let k = 0; k < buttons.length + 1; k++) {
      expect(tab().defaultPrevented).toBe(true);
      seen.push(focused());
    }
    expect(seen).toEqual([...buttons.slice(1), buttons[0], buttons[1] ?? buttons[0]]);
    tab(true);
    tab(true);
    expect(focused()).toBe(buttons[buttons.length - 1]);
  });

  it("names the file that has unsaved changes, or the untitled name", () => {
    render(<UnsavedChangesDialog path="/decks/talk.md" onCancel={noop} onDiscard={noop} onSave={noop} />);
    render(<UnsavedChangesDialog path={null} onCancel={noop} onDiscard={noop} onSave={noop} />);
    expect([...document.querySelectorAll(".modal-text")].map((p) => p.textContent)).toEqual([
      "“talk.md” has unsaved changes. Save before continuing?",
      "“Untitled.md” has unsaved changes. Save before continuing?",
    ]);
  });

  it("gives the focus back when it closes and pulls stray focus back while open", () => {
    const outside = document.createElement("button");
    outside.textContent = "behind";
    document.body.append(outside);
    outside.focus();
    let close = () => {};
    function Host() {
      const [open, setOpen] = useState(true);
      close = () => setOpen(false);
      return open ? (
        <Modal onClose={() => setOpen(false)}>
          <button type="button">first</button>
        </Modal>
      ) : null;
    }
    render(<Host />);
    expect(focused()).toBe("first");
    act(() => outside.focus());
    expect(focused()).toBe("first");
    // Given back where it was: the editor behind a dialog keeps its scroll.
    const focus = vi.spyOn(outside, "focus");
    act(() => close());
    expect(focused()).toBe("behind");
    expect(focus).toHaveBeenCalledWith({ preventScroll: true });
    outside.remove();
  });

  it("closes only the newest dialog on Escape", () => {
    const older = vi.fn();
    const newer = vi.fn();
    render(
      <>
        <Modal onClose={older}>
          <button type="button">a</button>
        </Modal>
        <Modal onClose={newer}>
          <button type="button">b</button>
        </Modal>
      </>,
    );
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect([older.mock.calls.length, newer.mock.calls.length]).toEqual([0, 1]);
  });

  it("draws the newest dialog above an older one placed after it in the page, and its keys go there", () => {
    const older = vi.fn();
    function Host({ late }: { late: boolean }) {
      return (
        <>
          {late && (
            <Modal onClose={noop}>
              <button type="button">newer</button>
            </Modal>
          )}
          <Modal onClose={older}>
            <button type="button">older</button>
          </Modal>
        </>
      );
    }
    const { rerender } = render(<Host late={false} />);
    rerender(<Host late />);
    const layer = (text: string) => {
      const card = [...document.querySelectorAll<HTMLElement>(".modal-card")].find((c) => c.textContent === text)!;
      return [Number(getComputedStyle(card.previousElementSibling!).zIndex), Number(getComputedStyle(card).zIndex) || 2001];
    };
    expect(focused()).toBe("newer");
    const [newerBackdrop, newerCard] = layer("newer");
    const [, olderCard] = layer("older");
    expect(newerBackdrop).toBeGreaterThan(olderCard);
    expect(newerCard).toBeGreaterThan(newerBackdrop);
  });

  it("the editor behind an open dialog takes no keys", () => {
    const onChange = vi.fn();
    render(<MarkdownEditor content="# Deck" onChange={onChange} />);
    const content = document.querySelector<HTMLElement>(".cm-content")!;
    render(
      <Modal onClose={noop}>
        <button type="button">ok</button>
      </Modal>,
    );
    for (const key of ["Tab", "a", "Enter", "Backspace"]) {
      const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      act(() => void content.dispatchEvent(e));
      expect(e.defaultPrevented).toBe(true);
    }
    expect(onChange).not.toHaveBeenCalled();
  });
});
