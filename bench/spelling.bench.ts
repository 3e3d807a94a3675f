// Spell-checking cost: building each language's dictionary (what the worker
// does once per language, off the page's main thread), and the main thread's
// share of a check of a 300-slide deck after a one-word edit: tokenizing the
// whole text and looking every word up in the verdict cache, with only the
// new word going to the dictionary.
import { readFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { spellLanguages } from "../ui/editor/spellWords";
import { buildSpellEngine, type SpellEngine } from "../ui/editor/spellEngine";
import { spellTokens } from "../ui/editor/spellTokens";

const dir = new URL("../ui-dist/dictionaries/", import.meta.url);
const files = (code: string) => [readFileSync(new URL(`${code}.aff`, dir), "utf8"), readFileSync(new URL(`${code}.dic`, dir), "utf8")];
const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

describe("dictionary build per language", () => {
  for (const { code } of spellLanguages) {
    const [aff, dic] = files(code);
    bench(code, () => void buildSpellEngine(code, aff, dic), once);
  }
});

function makeDeck(slides: number, edit: string): string {
  const parts = ["---\ntitle: Benchmark deck\n---"];
  for (let i = 0; i < slides; i++) {
    parts.push(`## Topic ${i}\n\n- The first point about planning and ${i === 150 ? edit : "delivery"}\n- Second point with **bold** words and a [link](https://example.com/${i})\n\n\`\`\`js\nconst x = ${i};\n\`\`\`\n\nA longer paragraph of plain text that fills the slide with ordinary words.`);
  }
  return parts.join("\n\n---\n\n");
}

describe("300-slide deck after a one-word edit", () => {
  const [aff, dic] = files("en_US");
  const engine: SpellEngine = buildSpellEngine("en_US", aff, dic);
  const cache = new Map<string, boolean>();
  const check = (text: string) => {
    const tokens = spellTokens(text);
    const unknown = [...new Set(tokens.map((t) => t.word).filter((w) => !cache.has(w)))];
    engine.check(unknown).forEach((ok, i) => cache.set(unknown[i], ok));
    return tokens.filter((t) => !cache.get(t.word)).length;
  };
  check(makeDeck(300, "delivery"));
  let n = 0;
  bench("tokenize, look up, check the new word", () => {
    n++;
    check(makeDeck(300, `deliverz${"abcdefghij"[n % 10]}${n}`));
  });
});
