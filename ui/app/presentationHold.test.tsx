import { act, useState, useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", () => import("./testing/fakeShell"));

import { parseSlide } from "../deck";
import { createPresentIndexStore, type PresentationController } from "../present/controller";
import { PresentationLayer } from "../present/PresentationLayer";
import { defaultTheme } from "../themes";
import { ExternalChangeDialog, MessageDialog } from "./AppDialogs";
import type { AppController } from "./controller";
import { useDialogHold, useWaitingDialogs } from "./Modal";
import { fake } from "./testing/fakeShell";
import { makeApp, settle } from "./testing/harness";
import { cleanup, render } from "./toolbar/testing/render";

const path = "/decks/talk.md";
const slides = ["# One", "## Two", "## Three"].map((raw, i) => parseSlide(raw, i));

let presentAt: (on: boolean) => void;
let shown: number[];
let exits: number;

/** The application view's part in this: the store's dialog, the single-screen view over it, the hold between. */
function Host({ app }: { app: AppController }) {
  const state = useSyncExternalStore(app.store.subscribe, app.store.get);
  const [presenting, setPresenting] = useState(false);
  const [indexStore] = useState(createPresentIndexStore);
  presentAt = setPresenting;
  useDialogHold(presenting);
  const waiting = useWaitingDialogs();
  const presentation = {
    overlayProps: presenting
      ? {
          slides,
          theme: defaultTheme,
          docTitle: "",
          docDate: "",
          aspectRatio: { w: 16, h: 9 },
          laserColor: "#ff2020",
          showTimer: false,
          onNavigate: (p: number) => {
            shown.push(p);
            indexStore.set(p);
          },
          onExit: () => {
            exits++;
            setPresenting(false);
          },
        }
      : null,
    presenterProps: null,
    indexStore,
    audienceLate: false,
    audienceScreenGone: false,
  } as unknown as PresentationController;
  return (
    <>
      <button type="button" className="editor-stand-in">
        editor
      </button>
      {state.externalChangeShown && (
        <ExternalChangeDialog
          dirty={state.externalChangeDirty}
          onReload={() => void app.outside.reload()}
          onSaveAs={() => void app.outside.saveAsFromDialog()}
          onOk={app.outside.acknowledge}
        />
      )}
      <PresentationLayer presentation={presentation} waitingDialogs={waiting} />
    </>
  );
}

function key(k: string) {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(e);
  });
  return e;
}
const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;
const card = () => document.querySelector(".modal-card");
const waitingNote = () => document.querySelector(".pres-question-waiting")?.textContent ?? null;

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  shown = [];
  exits = 0;
});
afterEach(cleanup);

describe("a question that comes during a presentation", () => {
  it("an outside change to an edited deck waits, the keys stay with the slides, and the question comes at the end", async () => {
    const { app } = makeApp();
    fake.files.set(path, "# Talk\n");
    await app.documents.openRecent(path);
    app.outside.listen();
    app.documents.editorChange("# Talk, my edit\n");
    render(<Host app={app} />);
    (document.querySelector(".editor-stand-in") as HTMLElement).focus();
    act(() => presentAt(true));
    expect(document.activeElement?.closest(".pres-overlay")).not.toBeNull();

    fake.files.set(path, "# Theirs\n");
    await act(async () => {
      fake.emit("file-changed");
      await settle();
    });
    expect(app.store.get().externalChangeShown).toBe(true);
    // Nothing out of sight under the cover, and the presentation says that a question waits.
    expect(card()).toBeNull();
    expect(document.querySelector('[aria-modal="true"]')).toBeNull();
    expect(waitingNote()).toBe("A question is waiting. It opens when the presentation ends.");
    expect(document.activeElement?.closest(".pres-overlay")).not.toBeNull();

    // Return answers nothing; Right moves the slides; one Escape ends the presentation.
    key("Enter");
    expect(fake.dialogOptions).toEqual([]);
    key("ArrowRight");
    key("ArrowRight");
    expect(shown).toEqual([1, 2]);
    key("Escape");
    expect(exits).toBe(1);

    // Now the question shows, on its safe answer, and the edits are still there.
    expect(document.querySelector(".pres-overlay")).toBeNull();
    expect(waitingNote()).toBeNull();
    expect(card()?.querySelector(".modal-title")?.textContent).toBe("File changed externally");
    expect(focused()).toBe("Save As…");
    expect(app.store.get()).toMatchObject({ documentText: "# Talk, my edit\n", isDirty: true });
  });

  it("a dialog open when a presentation starts is put away, keeps no focus, and comes again after", () => {
    let close = () => {};
    function Shown() {
      const [open, setOpen] = useState(true);
      close = () => setOpen(false);
      return open ? <MessageDialog text="Exported." onClose={() => setOpen(false)} /> : null;
    }
    const { app } = makeApp();
    render(
      <>
        <Shown />
        <Host app={app} />
      </>,
    );
    expect(focused()).toBe("OK");
    act(() => presentAt(true));
    expect(card()).toBeNull();
    // Not given back to the editor behind the cover, where typed keys would land.
    expect(document.activeElement === document.body || !!document.activeElement?.closest(".pres-overlay")).toBe(true);
    // Escape is the presentation's, not the dialog's.
    key("Escape");
    expect(exits).toBe(1);
    expect(card()?.textContent).toContain("Exported.");
    expect(focused()).toBe("OK");
    act(() => close());
    expect(card()).toBeNull();
  });
});
