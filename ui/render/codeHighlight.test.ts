import { describe, expect, it } from "vitest";
import { codeLanguagePending, highlightCode, loadCodeLanguage, loadCodeLanguages } from "./codeHighlight";
import { parseDeck } from "../deck";

describe("code languages loaded on first use", () => {
  // [name in the deck, has to be loaded first]
  it.each<[string, boolean]>([
    ["js", false],
    ["Python", false],
    ["", false],
    ["nosuchlang", false],
    ["haskell", true],
    ["HS", true],
    ["ex", true],
  ])("%j waits for a load: %s", (lang, pending) => {
    expect(codeLanguagePending(lang)).toBe(pending);
  });

  it("colours code in a language, by its other name too, once loaded", async () => {
    expect(await loadCodeLanguage("hs")).toBe(true);
    expect(codeLanguagePending("haskell")).toBe(false);
    expect(highlightCode("hs", "module Main where")).toContain('class="hljs-keyword"');
    expect(await loadCodeLanguage("hs")).toBe(false);
  });

  it("loads what a deck's code names before an export draws it", async () => {
    const deck = parseDeck("# A\n\n```elixir\ndefmodule A do\nend\n```\n---\n```js\nx\n```");
    expect(codeLanguagePending("elixir")).toBe(true);
    await loadCodeLanguages(deck.slides);
    expect(codeLanguagePending("elixir")).toBe(false);
    expect(highlightCode("elixir", "defmodule A do\nend")).toContain("hljs-keyword");
  });
});
