import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ExportProgressDialog, type ExportProgressView } from "./AppDialogs";
import { cleanup, render } from "./toolbar/testing/render";

afterEach(cleanup);

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

describe("the export progress dialog", () => {
  it("shows the slides done, holds the keyboard, and cancels only when asked", () => {
    const behind = document.createElement("textarea");
    document.body.append(behind);
    const typed: string[] = [];
    behind.addEventListener("keydown", (e) => typed.push(e.key));
    behind.focus();
    const cancel = vi.fn();
    const progress: ExportProgressView = { kind: "pptx", done: 3, total: 12, cancelled: false, cancel };
    render(<ExportProgressDialog progress={progress} />);
    expect(document.querySelector(".export-progress-text")?.textContent).toBe("Building PowerPoint… 3 of 12 slides");
    expect(document.querySelector("[aria-modal=true]")).not.toBeNull();

    // A select-all and a typed path, as someone who did not see the dialog
    // come up: nothing reaches the deck, nothing presses Cancel.
    const keys = [["a", { ctrlKey: true }], ["/"], ["t"], [" "], ["Enter"], ["Backspace"]] as const;
    for (const [key, init] of keys) {
      expect(press(document.activeElement ?? document.body, key, init ?? {}).defaultPrevented, key).toBe(true);
      expect(press(behind, key, init ?? {}).defaultPrevented, key).toBe(true);
    }
    expect(typed).toEqual([]);
    expect(cancel).not.toHaveBeenCalled();

    // Cancel reached on purpose, by Tab or Escape.
    press(document.activeElement!, "Tab");
    expect(document.activeElement?.textContent).toBe("Cancel");
    (document.activeElement as HTMLButtonElement).click();
    expect(cancel).toHaveBeenCalledTimes(1);
    press(document.activeElement!, "Escape");
    expect(cancel).toHaveBeenCalledTimes(2);
    behind.remove();
  });
});
