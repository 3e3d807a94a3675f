import { describe, expect, it } from "vitest";
import { aspectRatioLabel, nextAspectRatioLabel } from "./aspectRatio";
import { countExternalImages, createExternalImageCounter } from "./externalImages";
import { slideQueryText, slideTarget } from "./findQuery";
import { formatCombo } from "./shortcuts";
import { parseDeck } from "../../deck";
import { countWords, createWordCounter, estimatedMinutes } from "./wordCount";

describe("word count and speaking time", () => {
  it.each([
    ["Größe", 2],
    ["it's", 2],
    ["snake_case and 42", 3],
    ["---\ntitle: Many words in here\n---\n# One", 1],
    ["", 0],
    ["  \n- \n---\n", 0],
  ])("counts %j as %i words", (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it("counts the same from the slides, edit after edit", () => {
    const count = createWordCounter();
    for (const text of [
      "---\ntitle: T\n---\n# One two\n---\n- three\n---\n---\nfour_five 6",
      "---\ntitle: T\n---\n# One two\n---\n- three more\n---\n---\nfour_five 6",
      "---\ntitle: [\n---\n# Größe\n---\n- three more",
      "# a\n---\n# a\n----\nb",
    ]) {
      expect(count(parseDeck(text).slides)).toBe(countWords(text));
    }
    // Many keys in one slide, past the clearing of old texts, then the slides move.
    let typed = "";
    for (let k = 0; k < 150; k++) {
      const text = `# ${(typed += k % 7 === 0 ? " w" : "x")}\n---\n- one\n---\ntwo three`;
      expect(count(parseDeck(text).slides)).toBe(countWords(text));
    }
    const moved = `new first\n---\n# ${typed}\n---\n- one\n---\ntwo three`;
    expect(count(parseDeck(moved).slides)).toBe(countWords(moved));
  });

  it.each([
    [0, 0],
    [1, 1],
    [110, 1],
    [111, 2],
    [220, 2],
  ])("%i words take %i minutes", (words, minutes) => {
    expect(estimatedMinutes(words)).toBe(minutes);
  });

  it("estimates a 111-word deck at 2 minutes", () => {
    expect(estimatedMinutes(countWords(Array.from({ length: 111 }, (_, i) => `w${i}`).join(" ")))).toBe(2);
  });
});

describe("aspect-ratio button", () => {
  it.each([
    [undefined, "16:9", "4:3"],
    ["16:9", "16:9", "4:3"],
    ["4:3", "4:3", "16:10"],
    ["16:10", "16:10", "16:9"],
    ["21:9", "16:9", "4:3"],
    [43, "16:9", "4:3"],
  ])("front matter %j shows %s and offers %s next", (value, shown, next) => {
    expect(aspectRatioLabel(value)).toBe(shown);
    expect(nextAspectRatioLabel(aspectRatioLabel(value))).toBe(next);
  });
});

describe("external image count", () => {
  const img = (target: string) => `![x](${target})`;
  it.each([
    ["/talks/deck.md", img("/talks/a.png"), 0],
    ["/talks/deck.md", img("/talks/sub/a.png"), 0],
    ["/talks/deck.md", img("/other/a.png"), 1],
    // The folder must be followed by a separator: deck2 is not inside deck.
    ["/talks/deck/d.md", img("/talks/deck2/a.png"), 1],
    ["/talks/deck/d.md", img("/talks/deck/a.png"), 0],
    ["/talks/deck.md", img("assets/a.png"), 0],
    ["/talks/deck.md", img("../a.png"), 1],
    ["/talks/deck.md", img("..\\a.png"), 1],
    ["/talks/deck.md", img("..a.png"), 0],
    ["/talks/deck.md", img("https://x.org/a.png"), 0],
    ["/talks/deck.md", img("HTTP://x.org/a.png"), 0],
    ["/talks/deck.md", img("asset://localhost/%2Fother%2Fa.png"), 0],
    ["/talks/deck.md", img("wexa://localhost/a.png"), 0],
    ["/talks/deck.md", img("data:image/png;base64,AAAA"), 0],
    ["/talks/deck.md", img('/other/a.png "Title"'), 1],
    ["/my talks/deck.md", img("/my%20talks/a.png"), 0],
    ["C:\\talks\\deck.md", img("C:\\talks\\a.png"), 0],
    ["C:\\talks\\deck.md", img("C:/talks/a.png"), 0],
    ["C:\\talks\\deck.md", img("D:\\a.png"), 1],
    ["C:\\talks\\deck.md", img("C:\\talks2\\a.png"), 1],
    ["/talks/deck.md", `${img("/a.png")} ${img("../b.png")}\n${img("/talks/c.png")}`, 2],
    [null, img("/other/a.png"), 0],
    ["", img("/other/a.png"), 0],
  ])("in %j, %j counts %i", (path, text, count) => {
    expect(countExternalImages(text, path)).toBe(count);
  });

  it("counts the same slide by slide, edit after edit and when the deck moves", () => {
    const count = createExternalImageCounter();
    const texts = [
      "---\ntitle: T\n---\n![a](/other/a.png)\n---\n![b](../b.png) ![c](assets/c.png)",
      "---\ntitle: T\n---\n![a](/other/a.png)\n---\n![b](../b.png) ![c](../c.png)",
      "# New\n---\n![a](/other/a.png)\n---\n![b](../b.png) ![c](../c.png)",
      "# New\n---\n![a](/talks/a.png)",
    ];
    for (const path of ["/talks/deck.md", "/other/deck.md", null]) {
      for (const text of texts) expect(count(parseDeck(text).slides, path)).toBe(countExternalImages(text, path));
    }
  });
});

describe("find box slide numbers", () => {
  it.each([
    ["3", 5, 2],
    ["1", 5, 0],
    ["5", 5, 4],
    [" 2 ", 5, 1],
    ["0", 5, null],
    ["6", 5, null],
    ["", 5, null],
    ["1", 0, null],
  ])("%j of %i slides goes to %j", (query, count, target) => {
    expect(slideTarget(query, count)).toBe(target);
  });

  it("keeps only digits", () => {
    expect(slideQueryText("a1b2 ")).toBe("12");
  });
});

describe("shortcut labels", () => {
  it.each([
    ["ctrl+shift+s", false, "Ctrl+Shift+S"],
    ["ctrl+alt+s", false, "Ctrl+Alt+S"],
    ["ctrl+shift+s", true, "Cmd+Shift+S"],
    ["alt+f2", true, "Option+F2"],
    ["meta+enter", false, "Cmd+Enter"],
    ["", false, ""],
  ])("%j shows as %j (mac %s)", (combo, mac, text) => {
    expect(formatCombo(combo, mac)).toBe(text);
  });
});
