import { describe, expect, it } from "vitest";
import { codeLanguagePending, detectedLength, highlightCode, loadCodeLanguage, loadCodeLanguages } from "./codeHighlight";
import { parseDeck } from "../deck";

describe("code languages loaded on first use", () => {
  // Every name waits for a load before anything is loaded: none comes with the page.
  it.each(["js", "Python", "", "nosuchlang", "haskell", "HS", "ex"])("%j waits for a load", (lang) => {
    expect(codeLanguagePending(lang)).toBe(true);
  });

  it("colours unnamed and unknown code by detection once the common languages are in", async () => {
    const code = "def greet(name):\n    return f'hi {name}'\n\nclass A:\n    pass";
    expect(highlightCode("", code)).not.toContain("hljs-");
    expect(await loadCodeLanguage("")).toBe(true);
    expect(codeLanguagePending("nosuchlang")).toBe(false);
    expect(codeLanguagePending("js")).toBe(false);
    expect(highlightCode("", code)).toContain('class="hljs-keyword"');
    expect(highlightCode("nosuchlang", code)).toContain('class="hljs-keyword"');
    // A language outside the common ones still has its own file.
    expect(codeLanguagePending("haskell")).toBe(true);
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

describe("long unnamed code", () => {
  it("is coloured in the language its start is detected as, whole", async () => {
    await loadCodeLanguage("");
    const line = "def greet(name):\n    return f'hi {name}'\n";
    const code = line.repeat(Math.ceil((detectedLength * 10) / line.length));
    const html = highlightCode("", code);
    expect(html).toContain('class="hljs-keyword"');
    // Every line is there, coloured the same way as the first.
    expect(html.split('<span class="hljs-keyword">def</span>').length - 1).toBe(code.split("def ").length - 1);
  });

  it("whose start is detected as nothing is shown as plain text", async () => {
    await loadCodeLanguage("");
    const code = "0".repeat(detectedLength * 20);
    expect(highlightCode("", code)).toBe(code);
  });
});
