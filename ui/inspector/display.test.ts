import { describe, expect, it } from "vitest";
import { windowTitle } from "../app/derive";
import { splitFrontMatter } from "../deck/frontmatter";
import { fieldText, shownValueLength } from "./display";

// Nine lists of nine aliases, each to the list before: a few hundred bytes
// that stand for 9^9 words when joined out.
function aliasBomb(field: string): string {
  const lists = ["x0: &x0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]"];
  for (let i = 1; i < 8; i++) lists.push(`x${i}: &x${i} [${Array(9).fill(`*x${i - 1}`).join(", ")}]`);
  return `---\n${lists.join("\n")}\n${field}: [${Array(9).fill("*x7").join(", ")}]\n---\n# One\n`;
}

describe("front matter values as the fields show them", () => {
  const big = "t".repeat(10 * 1024 * 1024);
  // [name, deck text, field, what the field shows (a function for long texts)]
  const cases: [string, string, string, string | ((shown: string) => void)][] = [
    ...["title", "author", "date"].map((field): [string, string, string, (shown: string) => void] => [
      `an alias bomb in ${field}`,
      aliasBomb(field),
      field,
      (shown) => {
        expect(shown.length).toBe(shownValueLength);
        expect(shown.startsWith("lol,lol,lol")).toBe(true);
      },
    ]),
    ["an alias bomb of empty lists", `---\nx0: &x0 [[], [], [], [], [], [], [], [], []]\n${Array.from({ length: 7 }, (_, i) => `x${i + 1}: &x${i + 1} [${Array(9).fill(`*x${i}`).join(", ")}]`).join("\n")}\nauthor: [*x7, *x7]\n---\n`, "author", (shown) => expect(shown.length).toBeLessThanOrEqual(shownValueLength)],
    ["a mapping nested 2,000 levels in flow style", `---\nauthor: ${"{a: ".repeat(2000)}x${"}".repeat(2000)}\n---\n`, "author", (shown) => expect(shown.length).toBeLessThanOrEqual(shownValueLength)],
    ["lists nested 2,000 levels", `---\nauthor: ${"[".repeat(2000)}x${"]".repeat(2000)}\n---\n`, "author", (shown) => expect(shown.length).toBeLessThanOrEqual(shownValueLength)],
    ["a list holding a 10 MB text", `---\nauthor: [${big}, b]\n---\n`, "author", (shown) => expect(shown).toBe("t".repeat(shownValueLength))],
    // A plain text is the user's own, shown and edited whole.
    ["a 10 MB title", `---\ntitle: ${big}\n---\n`, "title", (shown) => expect(shown.length).toBe(big.length)],
    ["a small list, as before", "---\nauthor: [Ann, Bob]\n---\n", "author", "Ann,Bob"],
    ["a mapping", "---\nauthor: {name: Ann}\n---\n", "author", "[object Object]"],
    ["a number", "---\ndate: 2024\n---\n", "date", "2024"],
    ["a flag", "---\ndate: true\n---\n", "date", "true"],
    ["null", "---\ndate: null\n---\n", "date", ""],
    ["absent", "---\ntitle: T\n---\n", "date", ""],
  ];
  it.each(cases)("%s", (_name, text, field, expected) => {
    const { frontmatter } = splitFrontMatter(text);
    const shown = fieldText(frontmatter[field]);
    if (typeof expected === "string") expect(shown).toBe(expected);
    else expected(shown);
  });

  it("hands the window system at most a short title", () => {
    const { frontmatter } = splitFrontMatter(`---\ntitle: ${"t".repeat(10 * 1024 * 1024)}\n---\n`);
    expect(windowTitle(frontmatter.title, "/d/deck.md", false)).toBe(`${"t".repeat(200)} — Wexa`);
    expect(windowTitle(splitFrontMatter(aliasBomb("title")).frontmatter.title, "/d/deck.md", false)).toBe("deck.md — Wexa");
  });
});
