import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { parseDeck } from "../../deck";
import type { SlideFrameProps } from "../../render";
import { warmUpThumbnails } from "./warmUp";

const frames = vi.hoisted(() => ({ drawn: [] as string[] }));
vi.mock("../../render", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../render")>()),
  SlideFrame: (props: SlideFrameProps) => {
    frames.drawn.push(props.slide.title ?? "");
    return <div className="mock-frame" />;
  },
}));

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
  });

  it("draws each slide that loads no media once, one a task, and leaves nothing in the page", async () => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement("div"));
    warmUpThumbnails(parent, () => slides);
    expect(frames.drawn).toEqual([]);
    await firstFrame();
    expect(frames.drawn).toEqual([]);
    await act(async () => void vi.advanceTimersToNextTimer());
    expect(frames.drawn).toEqual(["Text"]);
    await act(async () => void vi.runAllTimers());
    expect(frames.drawn).toEqual(["Text", "Table"]);
    expect(parent.childElementCount).toBe(0);
  });

  it("stops when cancelled and takes its drawing away", async () => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement("div"));
    const stop = warmUpThumbnails(parent, () => slides);
    await firstFrame();
    await act(async () => void vi.advanceTimersToNextTimer());
    stop();
    await act(async () => void vi.runAllTimers());
    expect(frames.drawn).toEqual(["Text"]);
    expect(parent.childElementCount).toBe(0);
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
    await act(async () => void vi.runAllTimers());
    expect(frames.drawn).toEqual([]);
    expect(parent.childElementCount).toBe(0);
  });
});
