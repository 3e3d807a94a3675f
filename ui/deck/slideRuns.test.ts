import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { createDeckParser, type TextEdit } from "./parse";
import { createFlaggedPlaces, createVisibleSlides, keptSlideRuns } from "./slideRuns";

// Lines that make slides, hide them, split them and join them when edited in.
const line = fc.constantFrom("# A", "## B", "- x", "text", "<!-- hidden -->", "!toc", "---", "--", "", "```", "> q");
const deckArb = fc.array(line, { maxLength: 40 }).map((lines) => lines.join("\n"));
const editArb = fc.record({
  at: fc.nat(),
  remove: fc.nat({ max: 12 }),
  insert: fc.constantFrom("", "a", "\n", "-", "\n---\n", "---", "<!-- hidden -->", "\n\n# T\n", "-\n"),
});

describe("slide lists made from the one before", () => {
  it("keep what they say they kept, and the places and visible slides follow them edit after edit", () => {
    fc.assert(
      fc.property(deckArb, fc.array(editArb, { minLength: 1, maxLength: 12 }), fc.boolean(), (start, edits, told) => {
        const parser = createDeckParser();
        const hiddenPlaces = createFlaggedPlaces((s) => s.hidden);
        const visible = createVisibleSlides();
        let text = start;
        let slides = parser.parse(text).slides;
        hiddenPlaces(slides);
        visible(slides);
        for (const { at, remove, insert } of edits) {
          const from = at % (text.length + 1);
          const to = Math.min(text.length, from + remove);
          const next = text.slice(0, from) + insert + text.slice(to);
          const edit: TextEdit = { previous: text, prefix: from, suffix: text.length - to };
          const previous = slides;
          slides = parser.parse(next, told ? edit : undefined).slides;
          text = next;
          const runs = keptSlideRuns(slides, previous);
          if (runs) {
            expect(runs.before + runs.after).toBeLessThanOrEqual(Math.min(slides.length, previous.length));
            for (let i = 0; i < runs.before; i++) expect(slides[i]).toBe(previous[i]);
            for (let k = 1; k <= runs.after; k++) expect(slides[slides.length - k]).toBe(previous[previous.length - k]);
          }
          const fresh = createDeckParser().parse(next).slides;
          expect(slides).toEqual(fresh);
          expect(hiddenPlaces(slides)).toEqual(fresh.flatMap((s, i) => (s.hidden ? [i] : [])));
          expect(visible(slides)).toEqual(fresh.filter((s) => !s.hidden));
        }
      }),
      { numRuns: 300 },
    );
  });

  it("are known only against the list they were made from", () => {
    const parser = createDeckParser();
    const first = parser.parse("# a\n---\n# b\n---\n# c").slides;
    const second = parser.parse("# a\n---\n# bb\n---\n# c").slides;
    const third = parser.parse("# a\n---\n# bbb\n---\n# c").slides;
    expect(keptSlideRuns(second, first)).toEqual({ before: 1, after: 1 });
    expect(keptSlideRuns(third, first)).toBeNull();
    // A slide more renumbers the ones after it: those are new records.
    const fourth = parser.parse("# a\n---\n# bbb\n---\n# x\n---\n# c").slides;
    expect(keptSlideRuns(fourth, third)).toEqual({ before: 2, after: 0 });
  });
});
