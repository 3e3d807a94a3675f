import katex from "katex";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installIdleCallback } from "../../boot/idleCallback";
import { parseDeck, provideTypesetter, type Slide } from "../../deck";
import type { SlideFrameProps } from "../../render";
import { warmUpThumbnails } from "./warmUp";

const frames = vi.hoisted(() => ({ drawn: [] as string[], slides: [] as Slide[] }));
vi.mock("../../render", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../render")>()),
  SlideFrame: (props: SlideFrameProps) => {
    frames.drawn.push(props.slide.title ?? "");
    frames.slides.push(props.slide);
    return <div className="mock-frame" />;
  },
}));
// The typesetter's load, which a test may hold back; it is there at once otherwise.
const typesetting = vi.hoisted(() => ({ load: null as Promise<unknown> | null }));
vi.mock("../../deck/typesetter", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../deck/typesetter")>();
  return { ...real, loadTypesetter: () => typesetting.load ?? real.loadTypesetter() };
});
provideTypesetter(katex);
// As the page has them (the engine has none of its own).
installIdleCallback(window);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const slides = parseDeck("# Text\n---\n# Picture\n\n![a](a.png)\n---\n![bg](b.png)\n# Background\n---\n# Table\n\n| a |\n|---|\n| 1 |").slides;

/** The window draws its first frame, and the task after that frame runs. */
async function firstFrame() {
  await act(async () => void vi.advanceTimersToNextFrame());
  await act(async () => void vi.advanceTimersToNextTimer());
}

describe("thumbnail warm-up", () => {
  afterEach(() => {
    vi.useRealTimers();
    frames.drawn = [];
    frames.slides = [];
    typesetting.load = null;
  });

  it("draws each slide that loads no media once, one a task, then maths, and leaves nothing in the page", async () => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement("div"));
    warmUpThumbnails(parent, () => slides);
    expect(frames.drawn).toEqual([]);
    await firstFrame();
    expect(frames.drawn).toEqual([]);
    await act(async () => void vi.advanceTimersToNextTimer());
    expect(frames.drawn).toEqual(["Text"]);
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(frames.drawn).toEqual(["Text", "Table", "Maths"]);
    expect(parent.childElementCount).toBe(0);
  });

  it("draws its maths, inline and displayed, only once the typesetter has loaded, and at idle", async () => {
    vi.useFakeTimers();
    let loaded!: () => void;
    typesetting.load = new Promise<void>((resolve) => (loaded = resolve));
    const parent = document.body.appendChild(document.createElement("div"));
    const idle = vi.spyOn(window, "requestIdleCallback");
    warmUpThumbnails(parent, () => slides);
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(frames.drawn).toEqual(["Text", "Table"]);
    expect(idle).not.toHaveBeenCalled();
    // Still marked as running, for what is timed after the warm-up.
    expect(parent.querySelector("[data-warm-up]")).not.toBeNull();

    await act(async () => {
      loaded();
      await Promise.resolve();
    });
    expect(idle).toHaveBeenCalledTimes(1);
    expect(frames.drawn).toEqual(["Text", "Table"]);
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(frames.drawn).toEqual(["Text", "Table", "Maths"]);
    const maths = frames.slides[2];
    expect(maths.elements.some((e) => e.type === "math" && e.display)).toBe(true);
    expect(JSON.stringify(maths.elements)).toContain("katex");
    expect(parent.childElementCount).toBe(0);
    idle.mockRestore();
  });

  it("stops when cancelled and takes its drawing away", async () => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement("div"));
    const stop = warmUpThumbnails(parent, () => slides);
    await firstFrame();
    await act(async () => void vi.advanceTimersToNextTimer());
    stop();
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(frames.drawn).toEqual(["Text"]);
    expect(parent.childElementCount).toBe(0);
  });

  it("takes its drawing away at once when cancelled while the typesetter loads", async () => {
    vi.useFakeTimers();
    typesetting.load = new Promise(() => {});
    const parent = document.body.appendChild(document.createElement("div"));
    const stop = warmUpThumbnails(parent, () => slides);
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(parent.childElementCount).toBe(1);
    stop();
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(parent.childElementCount).toBe(0);
    expect(frames.drawn).toEqual(["Text", "Table"]);
  });

  it("waits for the window's first frame, or a second when no frame is drawn", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const parent = document.body.appendChild(document.createElement("div"));
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    warmUpThumbnails(parent, () => slides);
    await act(async () => void (await vi.advanceTimersByTimeAsync(999)));
    expect(frames.drawn).toEqual([]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    await act(async () => void vi.advanceTimersToNextTimer());
    expect(frames.drawn).toEqual(["Text"]);
    frame.mockRestore();
  });

  it("draws nothing when cancelled before the first frame", async () => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement("div"));
    const stop = warmUpThumbnails(parent, () => slides);
    stop();
    await firstFrame();
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(frames.drawn).toEqual([]);
    expect(parent.childElementCount).toBe(0);
  });
});
