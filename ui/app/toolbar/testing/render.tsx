// A small mount helper for the toolbar's view tests.

import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let mounted: { root: Root; host: HTMLElement }[] = [];

export function render(element: ReactElement) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() => root.render(element));
  mounted.push({ root, host });
  return {
    host,
    rerender: (next: ReactElement) => act(() => root.render(next)),
  };
}

export function cleanup() {
  for (const { root, host } of mounted) {
    act(() => root.unmount());
    host.remove();
  }
  mounted = [];
}

/** The button or menu entry whose text starts with `text`. */
export function button(text: string, within: ParentNode = document): HTMLButtonElement {
  const found = [...within.querySelectorAll("button")].find((b) => (b.textContent ?? "").startsWith(text));
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

export function maybeButton(text: string): HTMLButtonElement | undefined {
  return [...document.querySelectorAll("button")].find((b) => (b.textContent ?? "").startsWith(text));
}

export function byTitle(title: string): HTMLElement {
  const found = document.querySelector(`[title="${title}"]`);
  if (!found) throw new Error(`nothing titled ${title}`);
  return found as HTMLElement;
}

export function click(el: Element, init: MouseEventInit = {}) {
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  });
}

export function press(el: Element, init: MouseEventInit = {}) {
  let event!: MouseEvent;
  act(() => {
    event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, ...init });
    el.dispatchEvent(event);
  });
  return event;
}

export function hover(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body }));
  });
}

export function key(el: Element, keyName: string, init: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key: keyName, ...init }));
  });
}

export function type(input: HTMLInputElement, value: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
