import { describe, expect, it } from "vitest";
import { createDeckParser, parseDeck } from "./index";
import { slideBody, type SlideBody, type SlideBuilder } from "./parse";

const deckOf = (n: number, prefix = "S") =>
  `---\ntitle: T\n---\n${Array.from({ length: n }, (_, i) => `## ${prefix}${i}\n\n- point ${i}`).join("\n---\n")}`;

// Builds in this thread, in batches of `size`, recording what it was asked for;
// `failAfter` batches answered, it throws.
function fakeBuilder(size: number, failAfter = Infinity): SlideBuilder & { asked: string[][] } {
  const asked: string[][] = [];
  const build = async function* (texts: readonly string[]) {
    asked.push([...texts]);
    let sent = 0;
    for (let i = 0; i < texts.length; i += size) {
      if (sent++ >= failAfter) throw new Error("worker gone");
      await Promise.resolve();
      // A structured clone, as a worker's message is.
      yield structuredClone(texts.slice(i, i + size).map(slideBody)) as SlideBody[];
    }
  };
  return Object.assign(build, { asked });
}

describe("a deck built elsewhere", () => {
  it.each([
    ["in one batch", 1000, Infinity],
    ["a few slides a batch", 3, Infinity],
    ["by a builder that fails half-way", 4, 2],
    ["by a builder that fails at once", 4, 0],
  ])("gives what a parse here gives, %s", async (_name, size, failAfter) => {
    const text = deckOf(20);
    const seen: number[] = [];
    const deck = await createDeckParser().parseElsewhere(text, fakeBuilder(size, failAfter), {
      onSlice: (d) => seen.push(d.slides.length),
    });
    expect(deck).toEqual(parseDeck(text));
    // The partial decks grow, first slides first.
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    expect(seen.every((n) => n < 20)).toBe(true);
  });

  it("asks only for the slides not built yet, and hands back the records of the others", async () => {
    const parser = createDeckParser();
    const before = parser.parse(deckOf(10));
    const edited = deckOf(10).replace("## S4\n", "## Four\n");
    const builder = fakeBuilder(2);
    const deck = await parser.parseElsewhere(edited, builder);
    expect(builder.asked).toEqual([["## Four\n\n- point 4"]]);
    expect(deck!.slides[4].title).toBe("Four");
    expect(deck!.slides[3]).toBe(before.slides[3]);
    expect(deck!.slides[5]).toBe(before.slides[5]);
  });

  it("stopped, answers null and keeps what came in for the next parse", async () => {
    const parser = createDeckParser();
    const text = deckOf(12);
    const signal = { aborted: false };
    const first = fakeBuilder(4);
    const stopped = await parser.parseElsewhere(text, first, {
      signal,
      onSlice: () => {
        signal.aborted = true;
      },
    });
    expect(stopped).toBeNull();
    const again = fakeBuilder(4);
    const deck = await parser.parseElsewhere(text, again);
    // The batch that came in after the stop is kept too.
    expect(again.asked[0]).toHaveLength(4);
    expect(deck).toEqual(parseDeck(text));
    // The next key finds every slide built.
    expect(parser.unbuiltSlides(text)).toBe(0);
  });
});
