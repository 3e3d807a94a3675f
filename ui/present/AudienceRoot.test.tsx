import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadTypesetter, parseSlide, type Slide } from "../deck";
import { builtInThemes, defaultTheme, type Theme } from "../themes";
import { AudienceApp } from "./AudienceRoot";
import { fake } from "./testing/fakeShell";

vi.mock("../shell", () => import("./testing/fakeShell"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The deck's second slide is hidden: the snapshot holds the slides with own
// indices 0, 2 and 3, and the first one links to "Four".
const [one, , three, four]: Slide[] = ["# One", "<!-- hidden -->\n## Two", "## Three", "## Four"].map((raw, i) =>
  parseSlide(raw, i),
);
const withLink: Slide = { ...one, elements: [{ type: "toc", entries: [{ title: "Four", index: 3 }] }] };
const snapshot = [withLink, three, four];

let host: HTMLElement;
let root: Root;

function init(overrides: Record<string, unknown> = {}) {
  act(() =>
    fake.deliver("present:init", {
      slides: snapshot,
      theme: defaultTheme,
      index: 0,
      aspectRatio: { w: 16, h: 9 },
      docTitle: "Deck",
      docDate: "2024",
      ...overrides,
    }),
  );
}
const deliver = (event: string, payload: unknown) => act(() => fake.deliver(event, payload));
const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
const title = () => $(".audience-slide .slide-frame")?.textContent?.trim() ?? null;
const toMain = () => fake.of("emitTo").map((s) => [s.target, s.name, s.payload]);

beforeEach(() => {
  fake.reset();
  window.location.hash = "#audience";
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  window.location.hash = "";
});

const presentEvents = ["present:init", "present:navigate", "present:exit", "present:laser", "present:blank"];

// Cases here show typeset maths: the typesetter, loaded on demand, is there first.
beforeAll(() => loadTypesetter());

describe("connecting", () => {
  it("announces itself once, after all five listeners are in place, and waits", () => {
    const listeningAtReady: number[] = [];
    fake.onSend = (name) => {
      if (name === "present:ready") listeningAtReady.push(...presentEvents.map((e) => fake.listening(e)));
    };
    act(() => root.render(<AudienceApp />));
    expect(fake.of("emit", "present:ready")).toHaveLength(1);
    expect(listeningAtReady).toEqual([1, 1, 1, 1, 1]);
    expect($(".audience-root")?.textContent).toBe("Connecting…");
    // Nothing is forwarded before the deck has arrived.
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
    });
    expect(toMain()).toEqual([]);
  });

  it("lets go of every listener when it goes away", () => {
    act(() => root.render(<AudienceApp />));
    act(() => root.unmount());
    expect(presentEvents.map((e) => fake.listening(e))).toEqual([0, 0, 0, 0, 0]);
    root = createRoot(host);
  });
});

describe("presenting what the main window sends", () => {
  beforeEach(() => act(() => root.render(<AudienceApp />)));

  it("shows the snapshot's position and follows navigation; outside the list shows no slide", () => {
    init({ index: 1 });
    expect(title()).toBe("Three");
    deliver("present:navigate", { index: 2 });
    expect(title()).toBe("Four");
    deliver("present:navigate", { index: 7 });
    expect(title()).toBeNull();
    expect($(".audience-root")).not.toBeNull();
  });

  it("draws a laser without a colour in #ff2020, and hides it again", () => {
    init();
    deliver("present:laser", { x: 0.25, y: 0.5, active: true });
    const dot = $(".pres-laser-dot")!;
    expect(dot.style.background).toBe("rgb(255, 32, 32)");
    expect([dot.style.left, dot.style.top]).toEqual(["25%", "50%"]);
    deliver("present:laser", { x: 0, y: 0, active: false });
    expect($(".pres-laser-dot")).toBeNull();
  });

  it("a white blank covers the whole window but an active laser stays above it; null uncovers", () => {
    init();
    deliver("present:laser", { x: 0.5, y: 0.5, active: true, color: "#00ff00" });
    deliver("present:blank", { mode: "white" });
    const cover = $(".audience-blank")!;
    expect(cover.style.background).toBe("rgb(255, 255, 255)");
    expect(cover.style.inset).toBe("0px");
    expect(Number(cover.style.zIndex)).toBeLessThan(200);
    expect($(".pres-laser-dot")).not.toBeNull();
    deliver("present:blank", { mode: null });
    expect($(".audience-blank")).toBeNull();
  });

  it("a link to a slide after a hidden one asks for its place in the list, and does not move by itself", () => {
    init();
    act(() => $<HTMLElement>("button.sl-toc-link")!.click());
    expect(toMain()).toEqual([["main", "audience:navigate", { index: 2 }]]);
    expect(title()).toContain("Four");
  });

  it("forwards keys and wheel turns to the main window", () => {
    init();
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      window.dispatchEvent(new WheelEvent("wheel", { deltaY: 120 }));
    });
    expect(toMain()).toEqual([
      ["main", "audience:key", { key: "Escape" }],
      ["main", "audience:wheel", { deltaY: 120 }],
    ]);
  });

  it("closes its own window on present:exit", () => {
    init();
    fake.windows.add("audience");
    deliver("present:exit", null);
    expect(fake.of("window", "close").map((s) => s.target)).toEqual(["audience"]);
  });

  it("typeset maths sits under the frame that carries the theme's text colour, with nothing between that sets its own", () => {
    const dark = builtInThemes.find((t) => t.id === "dark")!;
    // A colour the inspector changed on top of the theme, as the main window sends it.
    const theme: Theme = { ...dark, colors: { ...dark.colors, text: "#E0F0FF" } };
    const maths = ["$$\nE = mc^2\n$$", "## Inline\n\n- a point with $e^{i\\pi}$"].map((raw, i) => parseSlide(raw, i));
    act(() => root.render(<AudienceApp />));
    for (const index of [0, 1]) {
      init({ slides: maths, theme, index });
      const formulas = [...host.querySelectorAll<HTMLElement>(".audience-slide .katex")];
      expect(formulas).toHaveLength(1);
      const frame = formulas[0].closest<HTMLElement>(".slide-frame")!;
      expect(frame.style.getPropertyValue("--sl-text")).toBe("#E0F0FF");
      for (let el: HTMLElement | null = formulas[0]; el && el !== frame; el = el.parentElement) {
        expect(el.style.color, el.className).toBe("");
        expect(el.style.getPropertyValue("--sl-text"), el.className).toBe("");
      }
    }
  });

  it("a theme with two remote fonts downloads both", async () => {
    const theme: Theme = {
      ...defaultTheme,
      remoteFonts: [
        { family: "Alpha", url: "https://fonts.example/a.woff2", sha256: "a".repeat(64), weight: "400", style: "normal" },
        { family: "Beta", url: "https://fonts.example/b.woff2", sha256: "b".repeat(64), weight: "700", style: "italic" },
      ],
    };
    fake.answers.set("download_and_cache_font", "/cache/fonts/x.woff2");
    await act(async () => {
      fake.deliver("present:init", { slides: snapshot, theme, index: 0, aspectRatio: { w: 16, h: 9 }, docTitle: "", docDate: "" });
    });
    expect(fake.of("invoke", "download_and_cache_font").map((s) => s.payload)).toEqual([
      { url: "https://fonts.example/a.woff2", sha256: "a".repeat(64) },
      { url: "https://fonts.example/b.woff2", sha256: "b".repeat(64) },
    ]);
  });
});

describe("the slides around the shown one", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps the neighbours without pictures drawn out of sight, and follows navigation", () => {
    const pictured = ["![bg](assets/a.jpg)\n# A", "## B", "## C\n\n![c](assets/c.png)", "![bg](assets/d.jpg)\n## D"].map((raw, i) =>
      parseSlide(raw, i),
    );
    act(() => root.render(<AudienceApp />));
    init({ slides: pictured, index: 1 });
    const ready = () => [...document.querySelectorAll<HTMLElement>("[data-ready-slide]")].map((el) => Number(el.dataset.readySlide));
    // The neighbours follow in a task after the frame.
    const readyAre = (want: number[]) => {
      act(() => vi.advanceTimersByTime(100));
      expect(ready().sort()).toEqual(want);
    };
    // Both neighbours show pictures: they are drawn when they come.
    readyAre([]);
    expect(title()).toBe("B");

    deliver("present:navigate", { index: 2 });
    expect(title()).toBe("C");
    readyAre([1]);
  });
});
