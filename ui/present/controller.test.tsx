import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide, type Slide } from "../deck";
import { defaultSettings } from "../settings";
import type { Monitor } from "../shell";
import { defaultTheme } from "../themes";
import { usePresentationController, type PresentationController } from "./controller";
import { PresentationLayer } from "./PresentationLayer";
import { fake } from "./testing/fakeShell";

vi.mock("../shell", () => import("./testing/fakeShell"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Positions 0..5; the second slide is hidden, so five are presented.
const slides: Slide[] = ["# One", "<!-- hidden -->\n## Two", "## Three", "## Four", "## Five", "## Six"].map((raw, i) =>
  parseSlide(raw, i),
);

const main: Monitor = { name: "DP-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
const side: Monitor = { name: "HDMI-1", position: { x: 2880, y: 0 }, size: { width: 2880, height: 1620 }, scaleFactor: 1.5 };

let host: HTMLElement;
let root: Root;
let ctl: PresentationController;
let ended: number[];

// How often the view that holds the controller (the application view) was drawn.
let viewRenders = 0;

function View({ mode, currentSlide }: { mode: string; currentSlide: number }) {
  viewRenders++;
  ctl = usePresentationController({
    slides,
    currentSlide,
    theme: defaultTheme,
    aspectRatio: { w: 16, h: 9 },
    docTitle: "Deck",
    docDate: "2024",
    settings: { ...defaultSettings(), presentationMode: mode },
    onEnd: (p) => ended.push(p),
  });
  return <PresentationLayer presentation={ctl} />;
}

function mount(mode = "auto", currentSlide = 0) {
  act(() => root.render(<View mode={mode} currentSlide={currentSlide} />));
}
const run = (f: () => Promise<unknown> | void) =>
  act(async () => {
    await f();
  });
const key = (k: string) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
const fullscreenCalls = () => fake.of("window", "setFullscreen").map((s) => s.payload);
const wakeLock = () => fake.of("invoke", "set_wake_lock").map((s) => (s.payload as { active: boolean }).active);

beforeEach(() => {
  fake.reset();
  ended = [];
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("one monitor", () => {
  it.each(["auto", "single", "dual", "mirror"])("%s presents in the single-screen view", async (mode) => {
    fake.monitors = [main];
    fake.current = main;
    mount(mode);
    await run(() => ctl.present());
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([true, false]);
    expect(fake.created).toEqual([]);
    expect(fullscreenCalls()).toEqual([true]);
    expect(host.querySelector(".pres-overlay")).not.toBeNull();
  });

  it("failing monitor queries count as one monitor", async () => {
    fake.monitors = [main, side];
    fake.monitorsFail = true;
    mount("dual");
    await run(() => ctl.present());
    expect(ctl.overlayActive).toBe(true);
    expect(fake.created).toEqual([]);
  });

  it("a deck whose slides are all hidden starts nothing", async () => {
    const hidden = [parseSlide("<!-- hidden -->\n# A", 0)];
    function Hidden() {
      ctl = usePresentationController({
        slides: hidden,
        currentSlide: 0,
        theme: defaultTheme,
        aspectRatio: { w: 16, h: 9 },
        docTitle: "",
        docDate: "",
        settings: defaultSettings(),
        onEnd: (p) => ended.push(p),
      });
      return null;
    }
    act(() => root.render(<Hidden />));
    await run(() => ctl.present(true));
    expect(ctl.overlayActive).toBe(false);
    expect(fullscreenCalls()).toEqual([]);
  });
});

describe("start and end", () => {
  it.each([
    { name: "F5", arg: false, currentSlide: 3, want: 0 },
    { name: "Alt+click on a visible slide", arg: { altKey: true }, currentSlide: 3, want: 2 },
    { name: "Shift+F5 on a hidden slide", arg: true, currentSlide: 1, want: 0 },
  ])("$name starts at position $want", async ({ arg, currentSlide, want }) => {
    mount("single", currentSlide);
    await run(() => ctl.present(arg));
    expect(ctl.presentIndex).toBe(want);
  });

  it("Escape on the fourth visible slide ends on the fifth slide of the deck", async () => {
    mount("single");
    await run(() => ctl.present());
    key("ArrowRight");
    key("ArrowRight");
    key("ArrowRight");
    expect(host.querySelector(".pres-hud__counter")?.textContent).toBe("4 / 5");
    await run(() => key("Escape"));
    expect(ended).toEqual([4]);
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(host.innerHTML).toBe("");
    expect(fake.of("emit", "present:exit")).toHaveLength(1);
    expect(fullscreenCalls()).toEqual([true, false]);
    expect(wakeLock()).toEqual([false, true, false]);
  });

  it.each(["single", "dual"])("%s: an Escape while the start is under way ends it before any view shows", async (mode) => {
    fake.monitors = [main, side];
    fake.current = main;
    let answer = () => {};
    fake.monitorsHeld = new Promise<void>((r) => (answer = r));
    mount(mode, 3);
    let started: Promise<void> = Promise.resolve();
    await run(() => {
      started = ctl.present();
    });
    await run(() => key("Escape"));
    await run(async () => {
      answer();
      await started;
    });
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(host.innerHTML).toBe("");
    expect(fake.created).toEqual([]);
    expect(fullscreenCalls()).toEqual([false]);
    // Nothing was shown, so the editor stays where it was.
    expect(ended).toEqual([]);
  });
});

describe("keys while a presentation starts", () => {
  // The deck's editor: a key that reaches it would be typed into the deck.
  let editor: HTMLTextAreaElement;
  let typed: string[];
  beforeEach(() => {
    fake.monitors = [main, side];
    fake.current = main;
    editor = document.createElement("textarea");
    document.body.append(editor);
    typed = [];
    editor.addEventListener("keydown", (e) => typed.push(e.key));
  });
  afterEach(() => editor.remove());

  const press = (k: string) => {
    const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
    editor.dispatchEvent(e);
    return e.defaultPrevented;
  };

  // Each wait of the start, and the gap between the start's end and the
  // commit that draws the view: a w and an Escape pressed there.
  it.each([
    { mode: "single", at: "monitors" },
    { mode: "single", at: "fullscreen" },
    { mode: "single", at: "commit" },
    { mode: "dual", at: "monitors" },
    { mode: "dual", at: "create" },
    { mode: "dual", at: "fullscreen" },
    { mode: "dual", at: "commit" },
  ])("$mode: during the $at wait a typed key is dropped and Escape ends it", async ({ mode, at }) => {
    let answer = () => {};
    const held = new Promise<void>((r) => (answer = r));
    if (at === "monitors") fake.monitorsHeld = held;
    if (at === "create") fake.createHeld = held;
    if (at === "fullscreen") fake.fullscreenHeld = held;
    mount(mode, 3);
    await act(async () => {
      const started = ctl.present();
      if (at === "commit") await started;
      else await Promise.resolve();
      expect(press("w")).toBe(true);
      expect(press("Escape")).toBe(true);
      answer();
      await started;
    });
    await run(() => Promise.resolve());
    expect(typed).toEqual([]);
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(host.innerHTML).toBe("");
    expect(fake.windows.has("audience")).toBe(false);
    expect(fake.of("emit", "present:exit")).toHaveLength(1);
    expect(fullscreenCalls().at(-1) ?? false).toBe(false);
    // The keys are the editor's again.
    expect(press("w")).toBe(false);
    expect(typed).toEqual(["w"]);
  });

  it("once the view is drawn it has the keys, and a start that shows nothing gives them back", async () => {
    mount("single");
    await run(() => ctl.present());
    expect(host.querySelector(".pres-overlay")).not.toBeNull();
    // Only the view's own keys are taken; the start no longer holds the rest.
    expect(press("x")).toBe(false);
    await run(() => key("ArrowRight"));
    expect(ctl.presentIndex).toBe(1);
    await run(() => key("Escape"));
    expect(ctl.overlayActive).toBe(false);

    fake.createFails = true;
    mount("dual");
    await run(() => ctl.present());
    expect(ctl.presenterActive).toBe(false);
    expect(press("w")).toBe(false);
  });

  it("starting again during a presentation leaves the keys with the view", async () => {
    mount("dual");
    await run(() => ctl.present());
    await run(() => ctl.present());
    expect(ctl.presenterActive).toBe(true);
    expect(press("x")).toBe(false);
    await run(() => key("Escape"));
    expect(ctl.presenterActive).toBe(false);
  });
});

describe("with an external monitor", () => {
  beforeEach(() => {
    fake.monitors = [main, side];
    fake.current = main;
  });

  it("dual: opens the audience window in logical pixels and shows the presenter view", async () => {
    mount("auto");
    await run(() => ctl.present());
    expect(fake.created).toEqual([
      {
        label: "audience",
        options: {
          url: "/#audience",
          x: 1920,
          y: 0,
          width: 1920,
          height: 1080,
          decorations: false,
          title: "Wexa — Presentation",
          resizable: false,
          focus: false,
        },
      },
    ]);
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, true]);
    expect(ctl.presenterProps).toMatchObject({ showNextSlide: true, notesFontSize: "md", showTimer: true, laserColor: "#ff2020" });
    expect(fullscreenCalls()).toEqual([true]);
  });

  it("answers the first ready with the position at that moment, then places the window and refocuses", async () => {
    mount("dual");
    await run(() => ctl.present());
    // The presenter moves on while the audience window is still loading.
    act(() => ctl.setPresentIndex(3));
    await run(() => fake.deliver("present:ready"));
    const init = fake.of("emitTo", "present:init");
    expect(init).toHaveLength(1);
    expect(init[0].target).toBe("audience");
    const payload = init[0].payload as { index: number; slides: Slide[]; docTitle: string; aspectRatio: unknown };
    expect(payload.index).toBe(3);
    expect(payload.slides.map((s) => s.index)).toEqual([0, 2, 3, 4, 5]);
    expect([payload.docTitle, payload.aspectRatio]).toEqual(["Deck", { w: 16, h: 9 }]);
    expect(fake.of("invoke", "setup_audience_window")[0].payload).toEqual({ x: 1920, y: 0, physicalX: 2880, physicalY: 0 });
    expect(fake.of("window", "setFocus")).toHaveLength(1);
    await run(() => fake.deliver("present:ready"));
    expect(fake.of("emitTo", "present:init")).toHaveLength(1);
  });

  it("past 10 s without ready says so; a late ready still starts the audience view", async () => {
    vi.useFakeTimers();
    mount("dual");
    await run(() => ctl.present());
    expect(ctl.audienceLate).toBe(false);
    act(() => vi.advanceTimersByTime(10000));
    expect(ctl.audienceLate).toBe(true);
    expect(host.querySelector(".pres-audience-late")?.textContent).toBe(
      "The second screen has not answered.Try againContinue on one screen",
    );
    expect(fake.listening("present:ready")).toBe(1);
    expect(ctl.presenterActive).toBe(true);
    await run(() => fake.deliver("present:ready"));
    expect(fake.of("emitTo", "present:init")).toHaveLength(1);
    expect(ctl.audienceLate).toBe(false);
    expect(host.querySelector(".pres-audience-late")).toBeNull();
  });

  it("try again opens the audience window anew at the slide shown", async () => {
    vi.useFakeTimers();
    mount("dual");
    await run(() => ctl.present());
    act(() => ctl.setPresentIndex(2));
    act(() => vi.advanceTimersByTime(10000));
    await run(() => (host.querySelector(".pres-audience-late__btn") as HTMLButtonElement).click());
    expect(fake.created).toHaveLength(2);
    expect([ctl.presenterActive, ctl.presentIndex, ctl.audienceLate]).toEqual([true, 2, false]);
    await run(() => fake.deliver("present:ready"));
    expect((fake.of("emitTo", "present:init")[0].payload as { index: number }).index).toBe(2);
  });

  it("continue on one screen closes the audience window and keeps the place", async () => {
    vi.useFakeTimers();
    mount("dual");
    await run(() => ctl.present());
    act(() => ctl.setPresentIndex(3));
    act(() => vi.advanceTimersByTime(10000));
    const buttons = host.querySelectorAll<HTMLButtonElement>(".pres-audience-late__btn");
    await run(() => buttons[1].click());
    expect([ctl.overlayActive, ctl.presenterActive, ctl.presentIndex, ctl.audienceLate]).toEqual([true, false, 3, false]);
    expect(fake.windows.has("audience")).toBe(false);
    expect(fake.listening("present:ready")).toBe(0);
    expect(host.querySelector(".pres-overlay")).not.toBeNull();
    expect(fake.of("emit", "present:exit")).toEqual([]);
    await run(() => key("Escape"));
    expect(ctl.overlayActive).toBe(false);
    expect(ended).toEqual([4]);
  });

  it("the user closing the audience window ends the presentation without present:exit", async () => {
    mount("dual", 3);
    await run(() => ctl.present(true));
    await run(() => fake.destroy("audience"));
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(fake.of("emit", "present:exit")).toEqual([]);
    expect(ended).toEqual([]);
    expect(fullscreenCalls()).toEqual([true, false]);
  });

  it("a window that cannot be created ends the presentation", async () => {
    fake.createFails = true;
    mount("dual");
    await run(() => ctl.present());
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(fake.listening("present:ready")).toBe(0);
    expect(fullscreenCalls()).toEqual([false]);
  });

  it("starting again replaces the audience window; the old one's end is ignored", async () => {
    mount("dual", 3);
    await run(() => ctl.present(true));
    act(() => ctl.setPresentIndex(4));
    await run(() => ctl.present(false));
    expect(fake.of("window", "close").map((s) => s.target)).toEqual(["audience"]);
    expect(fake.created).toHaveLength(2);
    expect([ctl.presenterActive, ctl.presentIndex]).toEqual([true, 0]);
  });

  it("mirror: the single-screen view drives the audience window, and relays its input", async () => {
    mount("mirror");
    await run(() => ctl.present());
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([true, false]);
    const positions = () => fake.of("emitTo", "present:navigate").map((s) => (s.payload as { index: number }).index);
    expect(positions()).toEqual([0]);

    await run(() => fake.deliver("audience:key", { key: "ArrowRight" }));
    await run(() => fake.deliver("audience:wheel", { deltaY: 5 }));
    await run(() => fake.deliver("audience:navigate", { index: 4 }));
    await run(() => fake.deliver("audience:navigate", { index: "x" }));
    expect(positions()).toEqual([0, 1, 2, 4]);

    await run(() => fake.deliver("audience:key", { key: "Escape" }));
    expect(ctl.overlayActive).toBe(false);
    expect(fake.of("emit", "present:exit")).toHaveLength(1);
    expect(fake.windows.has("audience")).toBe(false);
    expect(ended).toEqual([5]);
    expect(fake.listening("audience:key") + fake.listening("audience:wheel") + fake.listening("audience:navigate")).toBe(0);
  });
});

describe("a slide change", () => {
  // The application view under the presentation is covered: a step draws
  // the presentation and leaves that view, with its strip and editor, alone.
  it.each([
    { mode: "single", counter: ".pres-hud__counter" },
    { mode: "dual", counter: ".pres-presenter__counter" },
    { mode: "mirror", counter: ".pres-hud__counter" },
  ])("$mode: draws the presentation and not the view it covers", async ({ mode, counter }) => {
    fake.monitors = [main, side];
    fake.current = main;
    mount(mode);
    await run(() => ctl.present());
    if (mode !== "single") await run(() => fake.deliver("present:ready", null));
    const before = viewRenders;
    for (const k of ["ArrowRight", "ArrowRight", "End", "ArrowLeft"]) key(k);
    expect(host.querySelector(counter)?.textContent).toBe("4 / 5");
    expect(ctl.presentIndex).toBe(3);
    expect(viewRenders).toBe(before);
    if (mode !== "single") {
      const positions = fake.of("emitTo", "present:navigate").map((s) => (s.payload as { index: number }).index);
      expect(positions.slice(-4)).toEqual([1, 2, 4, 3]);
    }
    await run(() => key("Escape"));
    // The end moves the editor to the slide shown: the deck's fifth, past the hidden one.
    expect(ended).toEqual([4]);
  });
});

describe("two monitors: the views each mode draws", () => {
  beforeEach(() => {
    fake.monitors = [main, side];
    fake.current = main;
  });

  // Whatever is shown, Escape ends it, and the audience window goes with it.
  it.each([
    ["auto", ".pres-presenter", true],
    ["dual", ".pres-presenter", true],
    ["mirror", ".pres-overlay", true],
    ["single", ".pres-overlay", false],
  ])("%s draws %s; Escape ends it and closes the audience window", async (mode, view, audience) => {
    mount(mode);
    await run(() => ctl.present());
    expect(host.querySelector(view)).not.toBeNull();
    expect(fake.windows.has("audience")).toBe(audience);
    await run(() => key("Escape"));
    expect([ctl.overlayActive, ctl.presenterActive]).toEqual([false, false]);
    expect(host.querySelector(".pres-presenter, .pres-overlay")).toBeNull();
    expect(fake.windows.has("audience")).toBe(false);
    expect(fullscreenCalls()).toEqual([true, false]);
  });
});
