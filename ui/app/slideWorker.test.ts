// The slide worker as the page drives it: a worker stuck in one slide is
// ended, that slide is shown as plain text and a new worker reads the rest.
import { afterEach, describe, expect, it, vi } from "vitest";
import { slideBody, type SlideBody } from "../deck/parse";
import { slideWorkerBuilder } from "./slideWorker";

// Reads each slide in a batch of its own; a slide that says so never ends.
class FakeWorker {
  static made = 0;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  ended = false;

  constructor() {
    FakeWorker.made++;
  }

  postMessage(message: { id: number; texts?: readonly string[] }) {
    const { id, texts } = message;
    if (!texts) return;
    void (async () => {
      for (let i = 0; i < texts.length; i++) {
        await Promise.resolve();
        if (texts[i].includes("never ends") || this.ended) return;
        this.onmessage?.({ data: structuredClone({ id, bodies: [slideBody(texts[i])], done: i === texts.length - 1 }) });
      }
    })();
  }

  terminate() {
    this.ended = true;
  }
}

describe("the slide worker", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("shows a slide it is stuck in as plain text and reads the rest in a new worker", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("Worker", FakeWorker);
    const texts = ["# One", "# Two", "# Three $$ never ends $$", "# Four", "# Five"];
    const builder = slideWorkerBuilder();
    expect(builder).not.toBeNull();
    const bodies: SlideBody[] = [];
    let finished = false;
    const reading = (async () => {
      for await (const batch of builder!(texts)) bodies.push(...batch);
      finished = true;
    })();
    const madeBefore = FakeWorker.made;
    for (let waited = 0; !finished && waited < 60_000; waited += 500) await vi.advanceTimersByTimeAsync(500);
    await reading;
    // Every slide is there, in order, as its text stands.
    expect(bodies.map((b) => b.raw)).toEqual(texts);
    expect(bodies.map((b) => b.plainText ?? null)).toEqual([null, null, "time", null, null]);
    expect(bodies[1].title).toBe("Two");
    expect(bodies[4].title).toBe("Five");
    // The stuck worker was replaced.
    expect(FakeWorker.made).toBeGreaterThan(madeBefore);
  });
});
