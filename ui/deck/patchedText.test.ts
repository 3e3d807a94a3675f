import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { PatchedText } from "./patchedText";

describe("a text edited a little at a time", () => {
  // Edits near each other, far apart (the span then covers everything
  // between), and long enough to be folded into a new base.
  const edit = fc.tuple(fc.nat(), fc.nat(40), fc.oneof(fc.string({ maxLength: 6 }), fc.constant("x".repeat(20_000))));
  it("reads and joins as the string edited the same way, slice by slice", () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 300 }), fc.array(edit, { maxLength: 12 }), fc.array(fc.tuple(fc.nat(), fc.nat()), { maxLength: 6 }), (start, edits, reads) => {
        let pieces = PatchedText.of(start);
        let text = start;
        for (const [at, cut, inserted] of edits) {
          const from = at % (text.length + 1);
          const to = Math.min(text.length, from + cut);
          pieces = pieces.edited(from, text.length - to, inserted);
          text = text.slice(0, from) + inserted + text.slice(to);
          expect(pieces.length).toBe(text.length);
          for (const [a, b] of reads) {
            const from = a % (text.length + 1);
            expect(pieces.slice(from, from + (b % 50))).toBe(text.slice(from, from + (b % 50)));
          }
          expect(pieces.slice(0)).toBe(text);
          expect(pieces.toString()).toBe(text);
        }
      }),
      { numRuns: 300 },
    );
  });
});
