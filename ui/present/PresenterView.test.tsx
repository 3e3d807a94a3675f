import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { defaultTheme } from "../themes";
import { PresenterView, presenterWidthStorageKey, readRightWidth } from "./PresenterView";
import { fake } from "./testing/fakeShell";

vi.mock("../shell", () => import("./testing/fakeShell"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const deck = (...raws: string[]): Slide[] => raws.map((raw, i) => parseSlide(raw, i));
// The second slide has notes, the others none.
const three = deck("# One", "## Two\n\n???\nSay hello", "## Three");

let host: HTMLElement;
let root: Root;
let exits: number;

function Harness({ slides, start, showNextSlide }: { slides: Slide[]; start: number; showNextSlide: boolean }) {
  const [index, setIndex] = useState(start);
  return (
    <PresenterView
      slides={slides}
      currentIndex={index}
      theme={defaultTheme}
      docTitle="Deck"
      docDate="2024"
      aspectRatio={{ w: 16, h: 9 }}
      laserColor="#00ff00"
      showTimer
      showNextSlide={showNextSlide}
      notesFontSize="lg"
      onNavigate={setIndex}
      onExit={() => (exits += 1)}
    />
  );
}

function show(slides: Slide[] = three, { start = 0, showNextSlide = true } = {}) {
  act(() => root.render(<Harness slides={slides} start={start} showNextSlide={showNextSlide} />));
}

const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
const toAudience = () => fake.of("emitTo").map((s) => [s.target, s.name, s.payload]);
const rightWidth = () => $(".pres-presenter")!.style.getPropertyValue("--presenter-right-w");

function key(k: string) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
}
function mouse(target: EventTarget, type: string, clientX: number, clientY = 0) {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, clientY }));
  });
}
/** The current frame as a 1000 × 500 box at the page's top-left corner. */
function frame(): HTMLElement {
  const el = $(".pres-presenter__current-frame")!;
  el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => ({}) });
  return el;
}

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  exits = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("the right column's width", () => {
  it.each([
    [null, 280],
    ["1000", 600],
    ["100", 180],
    ["wide", 280],
    ["250px", 250],
    ["", 280],
  ])("stored %j gives %d", (stored, width) => {
    expect(readRightWidth(stored)).toBe(width);
    if (stored !== null) localStorage.setItem(presenterWidthStorageKey, stored);
    show();
    expect(rightWidth()).toBe(`${width}px`);
  });

  it("dragging the handle 50 px to the left widens it to 330 and stores that on release", () => {
    show();
    const handle = $(".pres-presenter__resize-handle")!;
    mouse(handle, "mousedown", 500);
    expect(document.body.style.cursor).toBe("col-resize");
    mouse(window, "mousemove", 470);
    mouse(window, "mousemove", 450);
    expect(rightWidth()).toBe("330px");
    expect(localStorage.getItem(presenterWidthStorageKey)).toBeNull();
    mouse(window, "mouseup", 450);
    expect(localStorage.getItem(presenterWidthStorageKey)).toBe("330");
    expect(document.body.style.cursor).toBe("");
    // Released: moving on changes nothing.
    mouse(window, "mousemove", 100);
    expect(rightWidth()).toBe("330px");
  });

  it("stops at 600 and 180 however far it is dragged", () => {
    show();
    const handle = $(".pres-presenter__resize-handle")!;
    mouse(handle, "mousedown", 900);
    mouse(window, "mousemove", 0);
    expect(rightWidth()).toBe("600px");
    mouse(window, "mousemove", 2000);
    expect(rightWidth()).toBe("180px");
    mouse(window, "mouseup", 2000);
    expect(localStorage.getItem(presenterWidthStorageKey)).toBe("180");
  });
});

describe("the next slide", () => {
  it.each([
    ["the first slide", 0, true, "Next", true],
    ["the last slide", 2, true, "End of presentation", false],
  ])("on %s", (_name, start, showNext, label, frameShown) => {
    show(three, { start, showNextSlide: showNext });
    expect($(".pres-presenter__next-label")?.textContent).toBe(label);
    expect(!!$(".pres-presenter__next-frame")).toBe(frameShown);
  });

  it("is absent when not wanted, and the notes fill the column", () => {
    show(three, { showNextSlide: false });
    expect($(".pres-presenter__next")).toBeNull();
    expect($(".pres-presenter__right")!.children).toHaveLength(1);
  });
});

describe("the audience window follows", () => {
  it("showing the view uncovers it and hides the laser, without moving it", () => {
    show();
    expect(toAudience()).toEqual([
      ["audience", "present:laser", { x: 0, y: 0, active: false }],
      ["audience", "present:blank", { mode: null }],
    ]);
  });

  it("every slide change, with the position", () => {
    show();
    fake.sent = [];
    key("ArrowRight");
    key("End");
    key("ArrowRight"); // on the last slide: stays
    key("Home");
    expect(toAudience()).toEqual([
      ["audience", "present:navigate", { index: 1 }],
      ["audience", "present:navigate", { index: 2 }],
      ["audience", "present:navigate", { index: 0 }],
    ]);
  });

  it("the laser only while it is on, in the laser colour; turning it off sends one inactive event", () => {
    show();
    fake.sent = [];
    const f = frame();
    mouse(f, "mousemove", 250, 250);
    expect(toAudience()).toEqual([]);
    key("l");
    mouse(f, "mousemove", 500, 125);
    expect(toAudience()).toEqual([["audience", "present:laser", { x: 0.5, y: 0.25, active: true, color: "#00ff00" }]]);
    expect($(".pres-laser-dot")).not.toBeNull();
    expect(f.style.cursor).toBe("crosshair");
    fake.sent = [];
    key("l");
    expect(toAudience()).toEqual([["audience", "present:laser", { x: 0, y: 0, active: false }]]);
    expect($(".pres-laser-dot")).toBeNull();
  });

  it("b blanks it in black and dims the slide here; b again uncovers it", () => {
    show();
    fake.sent = [];
    key("b");
    const cover = $(".pres-presenter__blank");
    expect(cover?.textContent).toBe("Audience screen is blank");
    expect(cover?.style.background).toBe("rgba(0, 0, 0, 0.75)");
    key("w");
    expect($(".pres-presenter__blank")?.style.background).toBe("rgba(255, 255, 255, 0.75)");
    key("b");
    key("b");
    expect($(".pres-presenter__blank")).toBeNull();
    expect(toAudience()).toEqual([
      ["audience", "present:blank", { mode: "black" }],
      ["audience", "present:blank", { mode: "white" }],
      ["audience", "present:blank", { mode: "black" }],
      ["audience", "present:blank", { mode: null }],
    ]);
  });

  it("the view keeps working once the audience window has gone", () => {
    fake.emitToFails = true;
    show();
    key("ArrowRight");
    key("b");
    expect($(".pres-presenter__counter")?.textContent).toBe("2 / 3");
    expect($(".pres-presenter__blank")).not.toBeNull();
  });
});

describe("notes", () => {
  it("n hides the notes even on a slide without any, and the button then reads Show", () => {
    show();
    expect($(".pres-presenter__notes-empty")?.textContent).toBe("No notes for this slide");
    const toggle = () => $(".pres-presenter__notes-label button")!;
    expect(toggle().textContent).toBe("Hide");
    key("n");
    expect($(".pres-presenter__notes-empty")).toBeNull();
    expect(toggle().textContent).toBe("Show");
    expect(toggle().classList.contains("pres-presenter__btn--active")).toBe(true);
    // Hidden notes stay hidden on a slide that has some.
    key("ArrowRight");
    expect($(".pres-presenter__notes-text")).toBeNull();
    act(() => toggle().click());
    expect($(".pres-presenter__notes-text")?.className).toBe("pres-presenter__notes-text pres-presenter__notes-text--lg");
    expect($(".pres-presenter__notes-text")?.textContent).toBe("Say hello");
  });
});

describe("keys", () => {
  it("Escape exits; a digit opens the number entry and Enter jumps", () => {
    show();
    key("3");
    const input = $<HTMLInputElement>(".pres-presenter__jump-input")!;
    expect(input.value).toBe("3");
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    expect($(".pres-presenter__counter")?.textContent).toBe("3 / 3");
    key("Escape");
    expect(exits).toBe(1);
  });
});
