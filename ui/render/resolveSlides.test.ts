import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { createDeckParser, type Slide } from "../deck";
import { resolveSlides } from "./mediaPreload";

vi.mock("../shell", () => ({
  invoke: vi.fn(() => Promise.reject(new Error("no bridge"))),
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
}));

// Lines with pictures, tables of contents and titles they list, edited in and out.
const line = fc.constantFrom("# A", "## B", "![p](a.png)", "- ![q](b.png)", "!toc", "<!-- hidden -->", "text", "---", "");
const deckArb = fc.array(line, { maxLength: 30 }).map((lines) => lines.join("\n"));
const editArb = fc.record({
  at: fc.nat(),
  remove: fc.nat({ max: 10 }),
  insert: fc.constantFrom("", "a", "\n", "\n---\n", "!toc", "\n## T\n", "![r](a.png)"),
});

describe("resolving the slides key after key", () => {
  it("gives what resolving the whole deck afresh gives", () => {
    const dataUrls = new Map([["/deck/a.png", "data:image/png;base64,AAAA"]]);
    fc.assert(
      fc.property(deckArb, fc.array(editArb, { minLength: 1, maxLength: 10 }), (start, edits) => {
        const parser = createDeckParser();
        const cache = new WeakMap<Slide, Slide>();
        let text = start;
        let input = parser.parse(text).slides;
        let last = { input, output: resolveSlides(input, "/deck", dataUrls, cache) };
        for (const { at, remove, insert } of edits) {
          const from = at % (text.length + 1);
          const to = Math.min(text.length, from + remove);
          const next = text.slice(0, from) + insert + text.slice(to);
          input = parser.parse(next, { previous: text, prefix: from, suffix: text.length - to }).slides;
          text = next;
          last = { input, output: resolveSlides(input, "/deck", dataUrls, cache, last) };
          expect(last.output).toEqual(resolveSlides(createDeckParser().parse(next).slides, "/deck", dataUrls));
        }
      }),
      { numRuns: 300 },
    );
  });
});
