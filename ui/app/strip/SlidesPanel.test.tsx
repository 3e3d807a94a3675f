import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseDeck, type Slide } from "../../deck";
import type { SlideFrameProps } from "../../render";
import { defaultTheme } from "../../themes";
import { autoScrollStep } from "./dragging";
import { slideMenuEntries } from "./SlideContextMenu";
import { SlidesPanel, type SlidesPanelProps } from "./SlidesPanel";
import { actUntil } from "../../testing/waitFor";

// Each drawing of a slide is counted by its text.
const frames = vi.hoisted(() => ({ drawn: [] as string[] }));
vi.mock("../../render", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../render")>()),
  SlideFrame: (props: SlideFrameProps) => {
    frames.drawn.push(props.slide.raw);
    return <div className="mock-frame">{props.slide.title}</div>;
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const deckText = (second: string) => `# One\n---\n${second}\n---\n# Three\n---\n# Four`;

let host: HTMLElement;
let root: Root;
let callbacks: Record<string, ReturnType<typeof vi.fn>>;

function props(slides: readonly Slide[], extra: Partial<SlidesPanelProps> = {}): SlidesPanelProps {
  return {
    ...(callbacks as unknown as SlidesPanelProps),
    slides,
    currentSlide: 0,
    effectiveTheme: defaultTheme,
    docTitle: "Deck",
    docDate: "2024-05-01",
    aspectRatio: { w: 16, h: 9 },
    ...extra,
  };
}

function draw(p: SlidesPanelProps) {
  act(() => root.render(<SlidesPanel {...p} />));
}

const thumbs = () => [...host.querySelectorAll<HTMLElement>("[data-slide-position]")];
const menuItem = (action: string) => document.querySelector<HTMLButtonElement>(`.slide-context-menu [data-action="${action}"]`);

function fire(target: EventTarget, type: string, init: MouseEventInit = {}) {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
  });
}

beforeEach(() => {
  frames.drawn = [];
  callbacks = Object.fromEntries(
    ["onSelect", "onReorder", "onDuplicate", "onToggleHidden", "onSetBackground", "onClearBackground", "onDelete"].map(
      (name) => [name, vi.fn()],
    ),
  );
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = "";
});

describe("thumbnails", () => {
  it("draws again only the slide whose text changed on a re-parse", () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    expect(frames.drawn).toEqual(["# One", "# Two", "# Three", "# Four"]);

    frames.drawn = [];
    draw(props(parseDeck(deckText("# Two!")).slides));
    expect(frames.drawn).toEqual(["# Two!"]);

    frames.drawn = [];
    draw(props(parseDeck(deckText("# Two!")).slides, { currentSlide: 2 }));
    expect(frames.drawn).toEqual([]);
    expect(thumbs().map((t) => t.classList.contains("slide-thumb--current"))).toEqual([false, false, true, false]);
  });

  // [theme, slides drawn after the title changes, after a fifth slide is added]
  it.each([
    ["no bar", defaultTheme, 0, 1],
    ["a footer with the title", { ...defaultTheme, footer: { ...defaultTheme.footer, show: true, text: "{title}" } }, 4, 5],
    ["a header with the count", { ...defaultTheme, header: { ...defaultTheme.header, show: true, text: "{total}" } }, 0, 5],
  ])("with %s, draws slides again for a new title or count only when a bar shows them", (_name, theme, onTitle, onAdd) => {
    draw(props(parseDeck(deckText("# Two")).slides, { effectiveTheme: theme }));
    frames.drawn = [];
    draw(props(parseDeck(deckText("# Two")).slides, { effectiveTheme: theme, docTitle: "Other" }));
    expect(frames.drawn).toHaveLength(onTitle);
    frames.drawn = [];
    draw(props(parseDeck(`${deckText("# Two")}\n---\n# Five`).slides, { effectiveTheme: theme, docTitle: "Other" }));
    expect(frames.drawn).toHaveLength(onAdd);
  });

  it("hands the thumbnails the theme's colours through the list, and a new theme's too", () => {
    const list = () => host.querySelector<HTMLElement>(".slides-panel-list")!;
    draw(props(parseDeck(deckText("# Two")).slides));
    expect(list().style.getPropertyValue("--sl-bg")).toBe(defaultTheme.colors.background);
    const dark = { ...defaultTheme, colors: { ...defaultTheme.colors, background: "#102030" } };
    draw(props(parseDeck(deckText("# Two")).slides, { effectiveTheme: dark }));
    expect(list().style.getPropertyValue("--sl-bg")).toBe("#102030");
  });

  it("numbers every slide, hidden ones included, and dims the hidden", () => {
    draw(props(parseDeck("# A\n---\n<!-- hidden -->\n# B\n---\n# C").slides));
    expect(thumbs().map((t) => t.querySelector(".slide-thumb-number")?.textContent)).toEqual(["1", "2", "3"]);
    expect(thumbs().map((t) => t.style.opacity)).toEqual(["1", "0.45", "1"]);
    expect(thumbs()[1].querySelector(".slide-thumb-eye")?.getAttribute("title")).toBe("Show slide in presentation/export");
  });

  it("shows the hint instead of a list when there are no slides", () => {
    draw(props([]));
    expect(host.textContent).toContain("Slides");
    expect(host.textContent).toContain("Open a Markdown file to see slides");
    expect(thumbs()).toEqual([]);
  });

  it("asks for no file while the opened one's first slides are still being read", () => {
    draw(props([], { reading: true }));
    expect(host.textContent).toContain("Slides");
    expect(host.textContent).not.toContain("Open a Markdown file");
  });

  it("selects on a click; the eye toggles the mark without selecting", () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    fire(thumbs()[1], "click");
    expect(callbacks.onSelect).toHaveBeenCalledWith(1);
    fire(thumbs()[3].querySelector(".slide-thumb-eye")!, "click");
    expect(callbacks.onToggleHidden).toHaveBeenCalledWith(3);
    expect(callbacks.onSelect).toHaveBeenCalledTimes(1);
  });
});

describe("drag reordering", () => {
  // pointer y in a list from 100 to 500 -> pixels scrolled this frame
  it.each([
    [100, -10],
    [128, -5],
    [155, -1],
    [156, 0],
    [300, 0],
    [444, 0],
    [472, 5],
    [500, 10],
    [99, 0],
    [501, 0],
  ])("auto-scrolls at y=%i by %i", (y, step) => {
    expect(autoScrollStep(y, 100, 500)).toBe(step);
  });

  let under: Element | null;
  beforeEach(() => {
    under = null;
    document.elementFromPoint = () => under;
    draw(props(parseDeck(deckText("# Two")).slides));
  });

  const pointAt = (el: Element | null) => {
    under = el;
    fire(window, "mousemove", { clientX: 10, clientY: 10 });
  };

  it("drops the source at the slide under the pointer, marking the place first", () => {
    fire(thumbs()[0], "mousedown", { button: 0 });
    expect(document.body.style.cursor).toBe("grabbing");
    pointAt(thumbs()[2].querySelector(".slide-thumb-clip"));
    expect(thumbs()[2].querySelector(".slide-thumb-drop--after")).not.toBeNull();
    expect(thumbs()[0].style.opacity).toBe("0.4");
    fire(window, "mouseup");
    expect(callbacks.onReorder).toHaveBeenCalledWith(0, 2);
    expect(document.body.style.cursor).toBe("");
  });

  it.each([
    ["released over the source", () => pointAt(thumbs()[3]), "mouseup"],
    ["released outside the strip", () => pointAt(document.body), "mouseup"],
    ["window loses focus", () => pointAt(thumbs()[0]), "blur"],
  ])("changes nothing when %s", (_name, move, end) => {
    fire(thumbs()[3], "mousedown", { button: 0 });
    move();
    fire(window, end as string);
    expect(callbacks.onReorder).not.toHaveBeenCalled();
    expect(host.querySelector(".slide-thumb-drop")).toBeNull();
  });

  it("marks a drop before the target when it lies above the source", () => {
    fire(thumbs()[3], "mousedown", { button: 0 });
    pointAt(thumbs()[1]);
    expect(thumbs()[1].querySelector(".slide-thumb-drop--before")).not.toBeNull();
    fire(window, "mouseup");
    expect(callbacks.onReorder).toHaveBeenCalledWith(3, 1);
  });
});

describe("context menu", () => {
  // [position, slide count, hidden, has background] -> disabled entries
  it.each<[number, number, boolean, boolean, string[]]>([
    [0, 3, false, false, ["moveUp", "clearBackground"]],
    [2, 3, false, true, ["moveDown"]],
    [0, 1, false, false, ["moveUp", "moveDown", "clearBackground", "delete"]],
  ])("at %i of %i slides disables the right entries", (position, slideCount, hidden, hasBackground, disabled) => {
    const entries = slideMenuEntries({ position, slideCount, hidden, hasBackground });
    expect(entries.filter((e) => e.disabled).map((e) => e.action)).toEqual(disabled);
  });

  const open = (position: number) => fire(thumbs()[position], "contextmenu", { clientX: 40, clientY: 60, button: 2 });

  it("hides a slide from the menu and closes", () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    open(1);
    const menu = document.querySelector<HTMLElement>(".slide-context-menu")!;
    expect(menu.getAttribute("aria-label")).toBe("Slide options");
    expect([menu.style.left, menu.style.top]).toEqual(["40px", "60px"]);
    expect(menuItem("toggleHidden")?.textContent).toBe("Hide slide");
    fire(menuItem("toggleHidden")!, "click");
    expect(callbacks.onToggleHidden).toHaveBeenCalledWith(1);
    expect(document.querySelector(".slide-context-menu")).toBeNull();
  });

  it.each([
    ["moveUp", "onReorder", [2, 1]],
    ["moveDown", "onReorder", [2, 3]],
    ["duplicate", "onDuplicate", [2]],
    ["setBackground", "onSetBackground", [2]],
    ["clearBackground", "onClearBackground", [2]],
    ["delete", "onDelete", [2]],
  ])("%s runs %s", (action, callback, args) => {
    draw(props(parseDeck("# A\n---\n# B\n---\n![bg left](x.png)\n# C\n---\n# D").slides));
    open(2);
    fire(menuItem(action)!, "click");
    expect(callbacks[callback]).toHaveBeenCalledWith(...args);
  });

  it("takes the keys when the pointer opened it: the focus steps over disabled entries and round the ends", () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    const before = document.body.appendChild(document.createElement("textarea"));
    before.focus();
    open(0);
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.action;
    const press = (key: string) =>
      act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    // Move up is disabled on the first slide.
    expect(focused()).toBe("moveDown");
    press("ArrowDown");
    expect(focused()).toBe("duplicate");
    press("ArrowUp");
    press("ArrowUp");
    expect(focused()).toBe("delete");
    press("Home");
    expect(focused()).toBe("moveDown");
    press("End");
    expect(focused()).toBe("delete");
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(document.activeElement).toBe(before);
    before.remove();
  });

  it.each([
    ["Escape", () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })))],
    ["a press outside", () => fire(document.body, "mousedown")],
    ["a window resize", () => act(() => void window.dispatchEvent(new Event("resize")))],
    ["a scroll of the list", () => act(() => void host.querySelector(".slides-panel-list")!.dispatchEvent(new Event("scroll")))],
  ])("closes on %s", (_name, close) => {
    draw(props(parseDeck(deckText("# Two")).slides));
    open(0);
    expect(document.querySelector(".slide-context-menu")).not.toBeNull();
    close();
    expect(document.querySelector(".slide-context-menu")).toBeNull();
  });
});

describe("lazy drawing", () => {
  // The strip draws the thumbnails in view at mount for a turn of 24 ms of
  // the clock and leaves the rest to the next frames; on a busy machine one
  // drawing can use up the turn. What is drawn when is the subject here,
  // not how fast: the clock stands still unless a test moves it itself.
  beforeEach(() => void vi.spyOn(performance, "now").mockReturnValue(0));
  afterEach(() => vi.restoreAllMocks());
  const watched: Element[] = [];
  let report: IntersectionObserverCallback = () => {};
  // The strip is not measured here, so the window's height stands for the
  // list's: none of it shows, unless a test says otherwise.
  const windowHeight = window.innerHeight;
  const showHeight = (px: number) => Object.defineProperty(window, "innerHeight", { configurable: true, value: px });
  beforeEach(() => {
    showHeight(0);
    watched.length = 0;
    globalThis.IntersectionObserver = class {
      constructor(callback: IntersectionObserverCallback) {
        report = callback;
      }
      observe(el: Element) {
        watched.push(el);
      }
      unobserve() {}
      disconnect() {}
    } as unknown as typeof IntersectionObserver;
  });
  afterEach(() => {
    showHeight(windowHeight);
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  });

  it("draws the thumbnails in view as they mount, and the others once they come near view", () => {
    // Two thumbnails of 91 px below the list's 8 px padding.
    showHeight(8 + 2 * 91);
    draw(props(parseDeck(deckText("# Two")).slides));
    expect(frames.drawn).toEqual(["# One", "# Two"]);
    expect(watched.map((el) => (el as HTMLElement).dataset.slidePosition)).toEqual(["2", "3"]);
    act(() => report([{ target: watched[1], isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
    expect(frames.drawn).toEqual(["# One", "# Two", "# Four"]);
  });

  it("draws the whole first screen of a deck opened into an empty strip at once, and a screen scrolled to a turn's worth at a time", () => {
    // Five thumbnails in view, more than a turn allows at the first guess of a drawing's cost.
    showHeight(8 + 5 * 91);
    const long = parseDeck(Array.from({ length: 300 }, (_, i) => `# S${i}`).join("\n---\n")).slides;
    draw(props([]));
    draw(props(long));
    expect(frames.drawn).toEqual(["# S0", "# S1", "# S2", "# S3", "# S4"]);
    frames.drawn = [];
    const list = host.querySelector<HTMLElement>(".slides-panel-list")!;
    Object.defineProperty(list, "scrollTop", { configurable: true, value: 8 + 200 * 91 });
    act(() => void list.dispatchEvent(new Event("scroll")));
    expect(frames.drawn).toEqual(["# S200", "# S201", "# S202"]);
  });

  it("draws a thumbnail once it first comes near view, and keeps it", () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    expect(frames.drawn).toEqual([]);
    expect(watched).toHaveLength(4);
    const seen = (i: number, isIntersecting: boolean) =>
      act(() => report([{ target: watched[i], isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver));
    seen(2, true);
    seen(0, false);
    expect(frames.drawn).toEqual(["# Three"]);
    seen(2, false);
    expect(host.querySelectorAll(".mock-frame")).toHaveLength(1);
  });

  it("draws a screen of thumbnails that came into view together over several frames when each is slow to draw", async () => {
    draw(props(parseDeck(deckText("# Two")).slides));
    // Every reading of the clock is 30 ms later: each drawing spends a turn.
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 30));
    try {
      act(() => report(watched.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry), {} as IntersectionObserver));
      expect(frames.drawn).toEqual(["# One"]);
      await actUntil(() => expect(frames.drawn).toEqual(["# One", "# Two", "# Three", "# Four"]));
    } finally {
      now.mockRestore();
    }
  });
});

describe("a long deck", () => {
  // As in the lazy drawing cases, the clock of the drawing turns stands still.
  beforeEach(() => void vi.spyOn(performance, "now").mockReturnValue(0));
  afterEach(() => vi.restoreAllMocks());
  // 16:9 at the first scale: pictures 79 px high, 91 px a thumbnail with its gap.
  const pitch = 91;
  const longDeck = parseDeck(Array.from({ length: 300 }, (_, i) => `# S${i}`).join("\n---\n")).slides;
  let list: HTMLElement;
  let scrolledTo: number[];
  const positions = () => thumbs().map((t) => Number(t.dataset.slidePosition));

  beforeEach(() => {
    draw(props(longDeck));
    list = host.querySelector<HTMLElement>(".slides-panel-list")!;
    let top = 0;
    Object.defineProperty(list, "clientHeight", { configurable: true, value: 455 });
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => top, set: (v: number) => void (top = v) });
    scrolledTo = [];
    list.scrollTo = ((o: ScrollToOptions) => void scrolledTo.push(o.top!)) as typeof list.scrollTo;
  });
  const scrollTo = (top: number) => {
    list.scrollTop = top;
    act(() => void list.dispatchEvent(new Event("scroll")));
  };

  it("puts only the thumbnails near view in the page, sized so the list keeps its length", () => {
    scrollTo(100 * pitch);
    const shown = positions();
    expect(shown[0]).toBeGreaterThan(80);
    expect(shown.at(-1)).toBeLessThan(130);
    expect(shown).toContain(104);
    const spacers = [...host.querySelectorAll<HTMLElement>(".slides-panel-spacer")].map((s) => parseInt(s.style.height));
    expect(spacers[0]).toBe(shown[0] * pitch);
    expect(spacers[0] + shown.length * pitch + spacers[1]).toBe(300 * pitch);
  });

  // [current slide, list scrolled to] -> where the list is asked to go, or nothing
  it.each<[number, number, number | null]>([
    [200, 0, 8 + 200 * pitch + 83 - 455],
    [3, 50 * pitch, 8 + 3 * pitch],
    [2, 0, null],
  ])("scrolls slide %i into view from %i", (current, top, expected) => {
    scrollTo(top);
    draw(props(longDeck, { currentSlide: current }));
    expect(scrolledTo).toEqual(expected === null ? [] : [expected]);
  });

  it("a restored session's slide is scrolled to, at once, when the deck has been read that far", () => {
    // The session names slide 200 while only the first slice of the deck is read.
    draw(props(longDeck.slice(0, 12), { currentSlide: 200, documentGeneration: 2 }));
    expect(list.scrollTop).toBe(0);
    draw(props(longDeck.slice(0, 150), { currentSlide: 200, documentGeneration: 2 }));
    expect(list.scrollTop).toBe(0);
    draw(props(longDeck, { currentSlide: 200, documentGeneration: 2 }));
    expect(list.scrollTop).toBe(8 + 200 * pitch + 83 - 455);
    expect(scrolledTo).toEqual([]);
    // The engine then reports the scroll, and the thumbnail there is drawn outlined.
    act(() => void list.dispatchEvent(new Event("scroll")));
    expect(host.querySelector(".slide-thumb--current")?.getAttribute("data-slide-position")).toBe("200");
  });

  it("another deck opened at its first slide brings the strip back to the top", () => {
    scrollTo(120 * pitch);
    draw(props(longDeck, { currentSlide: 0, documentGeneration: 3 }));
    expect(list.scrollTop).toBe(8);
  });

  it("a strip the user scrolls while the deck is read stays where the user put it", () => {
    draw(props(longDeck.slice(0, 12), { currentSlide: 200, documentGeneration: 2 }));
    scrollTo(3 * pitch);
    draw(props(longDeck, { currentSlide: 200, documentGeneration: 2 }));
    expect(list.scrollTop).toBe(3 * pitch);
  });

  it("a strip scrolled while the deck is still short shows the slides there once the rest is read", () => {
    // The scroll comes while every slide read so far is in the page; the
    // rest of the deck then arrives with no scroll after it.
    draw(props(longDeck.slice(0, 12)));
    scrollTo(0);
    scrollTo(100 * pitch);
    draw(props(longDeck));
    expect(positions()).toContain(104);
  });

  it("drags a slide to one that was not in the page when the drag began", () => {
    document.elementFromPoint = () => null;
    fire(thumbs()[0], "mousedown", { button: 0 });
    expect(positions()).not.toContain(250);
    scrollTo(248 * pitch);
    const target = thumbs().find((t) => t.dataset.slidePosition === "250")!;
    document.elementFromPoint = () => target;
    fire(window, "mousemove", { clientX: 10, clientY: 10 });
    expect(target.querySelector(".slide-thumb-drop--after")).not.toBeNull();
    fire(window, "mouseup");
    expect(callbacks.onReorder).toHaveBeenCalledWith(0, 250);
  });
});
