import { describe, expect, it } from "vitest";
import { convertFileSrc, encodeFileName } from "./index";

// A name that is not UTF-8 arrives with each such byte as U+DC80..U+DCFF.
describe("encodeFileName", () => {
  it.each([
    ["plain", "/decks/talk.md", "%2Fdecks%2Ftalk.md"],
    ["UTF-8", "/decks/café 😀.md", encodeURIComponent("/decks/café 😀.md")],
    ["a Latin-1 byte", "/decks/caf\udce9.md", "%2Fdecks%2Fcaf%E9.md"],
    ["bytes side by side", "\udcff\udc80x", "%FF%80x"],
    ["a lone surrogate that stands for no byte", "a\ud800b\udc10", "a%EF%BF%BDb%EF%BF%BD"],
  ])("%s", (_name, text, expected) => {
    expect(encodeFileName(text)).toBe(expected);
  });

  it("names the same file in the local-file URL", () => {
    expect(convertFileSrc("/d/caf\udce9/a b.png")).toBe("asset://localhost/%2Fd%2Fcaf%E9%2Fa%20b.png");
  });
});
