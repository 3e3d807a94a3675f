import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { defaultTheme } from "../themes";
import { PresentationOverlay } from "./PresentationOverlay";

vi.mock("../shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const deck = (...raws: string[]): Slide[] => raws.map((raw, i) => parseSlide(raw, i));
const five = deck("# One", "## Two\n\n???\nSay <b>hi</b> & wave", "## Three", "## Four\n\n???\nFour's notes", "## Five");

let host: HTMLElement;
let root: Root;
let navigated: number[];
let exits: number;

function Harness({ slides, start, showTimer }: { slides: Slide[]; start: number; showTimer: boolean }) {
  const [index, setIndex] = useState(start);
  return (
    <PresentationOverlay
      slides={slides}
      currentIndex={index}
      theme={defaultTheme}
      docTitle="Deck"
      docDate="2024"
      showTimer={showTimer}
      onNavigate={(p) => {
        navigated.push(p);
        setIndex(p);
      }}
      onExit={() => (exits += 1)}
    />
  );
}

function show(slides: Slide[] = five, { start = 0, showTimer = false } = {}) {
  act(() => root.render(<Harness slides={slides} start={start} showTimer={showTimer} />));
}

const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
const counter = () => $(".pres-hud__counter")?.textContent;
const hud = () => $(".pres-hud")!;
const blank = () => $<HTMLElement>(".pres-blank");

function key(k: string, target: EventTarget = window) {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}
function wheel(deltaY: number) {
  act(() => {
    window.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true }));
  });
}
function typeInto(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const click = (el: Element, clientX = 0) =>
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX }));
  });

beforeEach(() => {
  vi.useFakeTimers();
  navigated = [];
  exits = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("keys", () => {
  it("step forward and back and stop at both ends", () => {
    show();
    for (const k of ["ArrowRight", " ", "PageDown", "ArrowDown"]) key(k);
    expect(counter()).toBe("5 / 5");
    key("ArrowRight");
    for (const k of ["ArrowLeft", "PageUp", "ArrowUp"]) key(k);
    expect(counter()).toBe("2 / 5");
    key("End");
    key("Home");
    key("ArrowLeft");
    expect(navigated).toEqual([1, 2, 3, 4, 3, 2, 1, 4, 0]);
  });

  it("handled keys are stopped, others pass on; keys typed into a field are left alone", () => {
    show();
    expect(key("ArrowRight").defaultPrevented).toBe(true);
    expect(key("x").defaultPrevented).toBe(false);
    const field = document.createElement("input");
    document.body.append(field);
    key("ArrowRight", field);
    field.remove();
    expect(navigated).toEqual([1]);
  });

  it("Escape exits", () => {
    show();
    key("Escape");
    expect(exits).toBe(1);
  });

  it("a one-slide deck: both arrows disabled, Home and End stay", () => {
    show(deck("# Only"));
    const buttons = host.querySelectorAll<HTMLButtonElement>(".pres-hud__btn");
    expect([buttons[0].disabled, buttons[1].disabled]).toEqual([true, true]);
    key("End");
    key("Home");
    expect(counter()).toBe("1 / 1");
    expect(navigated.every((p) => p === 0)).toBe(true);
  });
});

describe("click split", () => {
  it.each([
    [290, 0],
    [300, 2],
    [999, 2],
  ])("a click at x=%d of 1000 px goes to position %d", (x, want) => {
    show(five, { start: 1 });
    const area = $(".pres-slide-area")!;
    area.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => ({}) });
    click(area, x);
    expect(navigated).toEqual([want]);
  });

  it("clicks on HUD controls do not reach the slide area", () => {
    show(five, { start: 1 });
    click($(".pres-hud__btn--exit")!);
    expect(exits).toBe(1);
    expect(navigated).toEqual([]);
  });
});

describe("black and white screens", () => {
  it("b and w switch, repeat uncovers, and keys keep working", () => {
    show();
    key("b");
    expect(blank()?.style.background).toBe("rgb(0, 0, 0)");
    key("w");
    expect(blank()?.style.background).toBe("rgb(255, 255, 255)");
    key("b");
    expect(blank()?.style.background).toBe("rgb(0, 0, 0)");
    key("ArrowRight");
    expect(counter()).toBe("2 / 5");
    expect(blank()).not.toBeNull();
    key("B");
    expect(blank()).toBeNull();
  });
});

describe("HUD", () => {
  it("hides 3 s after the last activity with the pointer, and comes back on a mouse move", () => {
    show();
    const area = $<HTMLElement>(".pres-slide-area")!;
    act(() => vi.advanceTimersByTime(2999));
    expect(hud().style.opacity).toBe("1");
    key("x"); // any key is activity
    act(() => vi.advanceTimersByTime(2999));
    expect(hud().style.opacity).toBe("1");
    act(() => vi.advanceTimersByTime(1));
    expect(hud().style.opacity).toBe("0");
    expect(area.style.cursor).toBe("none");
    act(() => {
      $(".pres-overlay")!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    });
    expect(hud().style.opacity).toBe("1");
    expect(area.style.cursor).toBe("default");
    key("l");
    expect(area.style.cursor).toBe("crosshair");
  });
});

describe("wheel", () => {
  it("takes one step per 300 ms; a zero delta goes back", () => {
    show(five, { start: 2 });
    wheel(100);
    act(() => vi.advanceTimersByTime(200));
    wheel(100);
    expect(navigated).toEqual([3]);
    act(() => vi.advanceTimersByTime(150));
    wheel(100);
    expect(navigated).toEqual([3, 4]);
    act(() => vi.advanceTimersByTime(350));
    wheel(0);
    expect(navigated).toEqual([3, 4, 3]);
  });

  it("always prevents the page from scrolling", () => {
    show();
    const a = new WheelEvent("wheel", { deltaY: 1, cancelable: true });
    const b = new WheelEvent("wheel", { deltaY: 1, cancelable: true });
    act(() => {
      window.dispatchEvent(a);
      window.dispatchEvent(b);
    });
    expect([a.defaultPrevented, b.defaultPrevented]).toEqual([true, true]);
  });
});

describe("notes", () => {
  it("n works only on slides with notes; the strip follows the slides that have them", () => {
    show();
    key("n");
    expect($(".pres-notes")).toBeNull();
    expect(host.textContent).not.toContain("Notes");
    key("ArrowRight");
    key("n");
    expect($(".pres-notes__text")?.textContent).toBe("Say <b>hi</b> & wave");
    expect($(".pres-notes__text b")).toBeNull();
    expect($(".pres-overlay")!.style.getPropertyValue("--pres-notes-h")).toBe("160px");
    key("ArrowRight");
    expect($(".pres-notes")).toBeNull();
    expect($(".pres-overlay")!.style.getPropertyValue("--pres-notes-h")).toBe("0px");
    key("ArrowRight");
    expect($(".pres-notes__text")?.textContent).toBe("Four's notes");
  });
});

describe("number entry", () => {
  const entry = () => $<HTMLInputElement>(".pres-hud__jump-input");

  it("a digit opens it; Enter jumps, clamped to the deck", () => {
    show();
    key("7");
    expect(entry()?.value).toBe("7");
    expect(document.activeElement).toBe(entry());
    key("Enter", entry()!);
    expect(entry()).toBeNull();
    expect(navigated).toEqual([4]);
  });

  it("an emptied entry closes on Enter without moving; letters are dropped", () => {
    show();
    key("3");
    typeInto(entry()!, "a");
    expect(entry()!.value).toBe("");
    key("Enter", entry()!);
    expect(entry()).toBeNull();
    expect(navigated).toEqual([]);
  });

  it("opened by a digit keeps the caret after it, so more digits add up", () => {
    show(deck(...Array.from({ length: 15 }, (_, i) => `## S${i + 1}`)));
    key("1");
    expect([entry()!.selectionStart, entry()!.selectionEnd]).toEqual([1, 1]);
    typeInto(entry()!, "12");
    key("Enter", entry()!);
    expect(navigated).toEqual([11]);
  });

  it("opened from the counter it holds the current number, selected; Escape and blur close it", () => {
    show(five, { start: 2 });
    click($(".pres-hud__counter")!);
    expect(entry()!.value).toBe("3");
    expect([entry()!.selectionStart, entry()!.selectionEnd]).toEqual([0, 1]);
    key("Escape", entry()!);
    expect(entry()).toBeNull();
    expect(exits).toBe(0);
    click($(".pres-hud__counter")!);
    act(() => entry()!.blur());
    expect(entry()).toBeNull();
  });
});

describe("timer and laser", () => {
  it("reads 00:00 when shown and 1:00:00 after an hour", () => {
    show(five, { showTimer: true });
    expect($(".pres-hud__timer")?.textContent).toBe("00:00");
    act(() => vi.advanceTimersByTime(3600 * 1000));
    expect($(".pres-hud__timer")?.textContent).toBe("1:00:00");
  });

  it("has no timer without showTimer", () => {
    show();
    expect($(".pres-hud__timer")).toBeNull();
  });

  it("draws the dot where the pointer is and forgets it when turned off", () => {
    show();
    const frame = $<HTMLElement>(".pres-slide-frame")!;
    frame.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 200, right: 400, bottom: 200, x: 0, y: 0, toJSON: () => ({}) });
    const move = (x: number, y: number) =>
      act(() => {
        frame.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y }));
      });
    move(100, 50);
    expect($(".pres-laser-dot")).toBeNull();
    key("l");
    move(100, 50);
    const dot = $<HTMLElement>(".pres-laser-dot")!;
    expect([dot.style.left, dot.style.top]).toEqual(["25%", "25%"]);
    expect(dot.style.boxShadow).toContain("#ff2020b3");
    key("l");
    key("l");
    expect($(".pres-laser-dot")).toBeNull();
  });
});

describe("fade and empty positions", () => {
  it("redraws the fade layer on each slide change", () => {
    show();
    const first = $(".pres-fade");
    key("ArrowRight");
    expect($(".pres-fade")).not.toBe(first);
  });

  it("draws nothing when there is no slide at the position", () => {
    show([], { start: 0 });
    expect(host.innerHTML).toBe("");
  });
});

describe("the slides around the shown one", () => {
  // A slide of each kind of picture: a background, an image, none.
  const pictured = deck(
    "![bg](assets/one.jpg)\n# One",
    "## Two\n\n![a chart](assets/two.png)",
    "## Three",
    "![bg contain](assets/four.jpg)\n## Four",
    "## Five\n\n![x](assets/five.png)",
  );
  // The neighbours follow once the shown slide's frame has been drawn.
  const settle = () => act(() => vi.advanceTimersByTime(100));
  const ready = () => [...document.querySelectorAll<HTMLElement>("[data-ready-slide]")].map((el) => Number(el.dataset.readySlide)).sort();

  // A slide without pictures is kept drawn; one with pictures is drawn when it comes.
  it("keeps the next and the previous slide drawn out of sight unless they show pictures", () => {
    show(pictured, { start: 1 });
    settle();
    expect(ready()).toEqual([2]);
    expect(document.querySelector(".pres-ready")?.getAttribute("aria-hidden")).toBe("true");

    key("ArrowRight");
    // The step shows its slide at once; the neighbours move after it.
    expect(counter()).toBe("3 / 5");
    settle();
    expect(ready()).toEqual([]);
    // The shown slide's frame holds one slide: the ready ones are not in it.
    expect(host.querySelectorAll(".pres-slide-frame .slide-frame")).toHaveLength(1);
  });

  it("a click on the shown slide's own content reaches the view: the slide drawn ahead answers as the one drawn there", () => {
    show(pictured, { start: 0 });
    settle();
    key("ArrowRight");
    settle();
    click(host.querySelector(".pres-slide-frame .sl-heading")!);
    expect(counter()).toBe("3 / 5");
  });
});
