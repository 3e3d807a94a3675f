import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import fc from "fast-check";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  activeSpellLanguageCode,
  checkWords,
  isSpellCheckReady,
  isWordCorrect,
  loadDictionary,
  loadingSpellLanguage,
  resetSpellCheckForTests,
  setSpellBackend,
  suggestWords,
  type SpellChecker,
} from "./spellCheck";
import { buildSpellEngine } from "./spellEngine";
import { spellCheckDelayMs, spellCheckExtension, spellMarkField, wordAt } from "./spellExtension";
import { SpellTokenReader, spellTokens, spellTokensOfLines } from "./spellTokens";
import { addCustomWord, customWordCount, ignoreWord, listCustomWords, removeCustomWord, subscribeSpellCheck } from "./spellWords";

const words = (text: string) => spellTokens(text).map((t) => t.word);

describe("spellTokens", () => {
  it.each([
    ["plain words are checked", "Hello wrold", ["Hello", "wrold"]],
    ["front matter is skipped", "---\ntitle: Qzx Deck\n---\nbody", ["body"]],
    ["front matter may end with dots", "---\ntheme: qzx\n...\nbody", ["body"]],
    ["a rule later on is no front matter", "intro\n---\nqzx", ["intro", "qzx"]],
    ["backtick fences are skipped", "```js\nconst qzx = 1\n```\nafter", ["after"]],
    ["tilde fences need tildes to close", "~~~\nqzx\n```\nstill\n~~~\nafter", ["after"]],
    ["inline code", "use `qzxFunc` here", ["use", "here"]],
    ["web addresses", "see https://qzx.example/path now", ["see", "now"]],
    ["image alt texts", "![qzx picture](pic.png) caption", ["caption"]],
    ["link text is checked, its target is not", "[visible text](https://qzx.io/a)", ["visible", "text"]],
    ["HTML tags", '<span class="qzx">inside</span>', ["inside"]],
    ["a trailing apostrophe is dropped", "the students' work", ["the", "students", "work"]],
    ["inner apostrophes and hyphens stay", "don't well-known", ["don't", "well-known"]],
    ["one-letter words are skipped", "a I x is", ["is"]],
    ["a typographic apostrophe splits the word", "don’t we’re", ["don", "we", "re"]],
    ["letters of other scripts", "Привет мир Καλημέρα", ["Привет", "мир", "Καλημέρα"]],
    ["a decomposed accent stays in its word", "Scho\u0308\u0308n cafe\u0301", ["Scho\u0308\u0308n", "cafe\u0301"]],
    ["inline maths", "area $\\pi r^2$ and $x$ here", ["area", "and", "here"]],
    ["display maths on one line", "so $$\\frac{abc}{def}$$ there", ["so", "there"]],
    ["a display-maths block", "before\n$$\n\\mathrm{qzx} \\cdot y\n$$\nafter", ["before", "after"]],
    ["dollars around spaces are prices, not maths", "costs $5 and $10 each", ["costs", "and", "each"]],
    ["element lines", "!toc\n!progress[Qzx done](75)\n!youtube[Qzx](https://y/a)\n!ref[Qzx paper]\n  !poll[Qzx](p)\nend", ["end"]],
    ["a word like an element keyword is prose", "!tocs here", ["tocs", "here"]],
    ["a callout's marker, not its title", "> [!tldr]- Short summary\n> [!warning] Mind it", ["Short", "summary", "Mind", "it"]],
  ])("%s", (_name, text, expected) => {
    expect(words(text)).toEqual(expected);
  });

  it("read a part at a time, or only from a line on, finds what one pass finds", () => {
    const lineArb = fc.constantFrom("---", "...", "title: Qzx", "```", "~~~", "$$", "$$ x $$", "!toc", "  Hello wrold", "a b cd", "", "`code` word");
    fc.assert(
      fc.property(fc.array(lineArb, { maxLength: 16 }), fc.array(fc.nat({ max: 4 }), { maxLength: 8 }), fc.nat({ max: 16 }), (lines, steps, from) => {
        const whole = spellTokensOfLines(lines);
        const parts = new SpellTokenReader(lines);
        for (const step of steps) parts.read(parts.line + step);
        parts.read(lines.length);
        expect(parts.tokens).toEqual(whole);
        const starts = [0];
        for (const l of lines) starts.push(starts[starts.length - 1] + l.length + 1);
        const later = new SpellTokenReader(lines);
        later.read(lines.length, from);
        expect(later.tokens).toEqual(whole.filter((t) => t.from >= starts[Math.min(from, lines.length)]));
      }),
      { numRuns: 500 },
    );
  });

  it("gives document offsets of the word without the dropped characters", () => {
    const text = "---\na: b\n---\nstudents' x";
    const [t] = spellTokens(text);
    expect(text.slice(t.from, t.to)).toBe("students");
  });
});

describe("wordAt", () => {
  const at = (spec: string) => {
    const pos = spec.indexOf("|");
    const view = new EditorView({ state: EditorState.create({ doc: spec.replace("|", "") }) });
    const w = wordAt(view, pos);
    view.destroy();
    return w?.word ?? null;
  };
  it.each([
    ["inside a word", "one tw|o three", "two"],
    ["at its end", "one two| three", "two"],
    ["quotes and apostrophes around are dropped", "say \"'hel|lo'\" now", "hello"],
    ["a one-letter word", "a | b", null],
    ["after a trailing apostrophe", "the students'| work", "students"],
    ["leading punctuation is no part of the word", "(-|word)", "word"],
  ])("%s", (_name, spec, expected) => {
    expect(at(spec)).toBe(expected);
  });
});

describe("wordAt in other languages", () => {
  // Each word with the cursor at every position inside it: the context menu
  // finds the word the checker marked, whole.
  it.each([
    ["de", "Grüßenn", "sagt Grüßenn!"],
    ["de", "Schöön", "Das Schöön."],
    ["de (decomposed)", "Scho\u0308\u0308n", "Das Scho\u0308\u0308n."],
    ["sl", "šolaa", "v šolaa danes"],
    ["sl", "Ljubljanaa", "iz Ljubljanaa"],
    ["el", "Καλημέραα", "Καλημέραα φίλε"],
    ["uk", "Привітт", "«Привітт» всім"],
    ["uk", "п'ятниця", "у п'ятниця"],
  ])("%s: %s", (_lang, word, line) => {
    const start = line.indexOf(word);
    const view = new EditorView({ state: EditorState.create({ doc: line }) });
    for (let pos = start; pos <= start + word.length; pos++) {
      expect(wordAt(view, pos), `at ${pos - start}`).toEqual({ from: start, to: start + word.length, word });
    }
    expect(spellTokens(line).map((t) => t.word)).toContain(word);
    view.destroy();
  });
});

// A dictionary that knows a fixed list of words, in letter case as written.
function fakeChecker(known: string[]): SpellChecker {
  return {
    check: async (ws) => ws.map((w) => known.includes(w)),
    suggest: async (w) => known.filter((k) => k[0] === w[0]),
  };
}

function fakeBackend(dictionaries: Record<string, string[]>) {
  setSpellBackend(
    async (code) => fakeChecker(dictionaries[code]),
    async (url) => {
      const code = /dictionaries\/(\w+)\.(aff|dic)$/.exec(url)?.[1] ?? "";
      return new Response(code in dictionaries ? "x" : null, { status: code in dictionaries ? 200 : 404 });
    },
  );
}

describe("spelling state", () => {
  beforeEach(() => {
    resetSpellCheckForTests();
    for (const w of listCustomWords()) removeCustomWord(w);
    fakeBackend({ en_US: ["hello", "help"], de_DE: ["hallo"] });
  });
  afterEach(() => vi.restoreAllMocks());

  it("counts every word correct until a dictionary is loaded", async () => {
    await checkWords(["wrold"]);
    expect(isWordCorrect("wrold")).toBe(true);
    expect(await suggestWords("wrold")).toEqual([]);
  });

  it("keeps the previous language when the new one is missing", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await loadDictionary("en_US");
    await loadDictionary("fr_FR");
    expect(log).toHaveBeenCalledWith("[Wexa] Spell checker failed to load:", new Error("fr_FR.aff not found"));
    await checkWords(["hallo", "hello"]);
    expect([isWordCorrect("hallo"), isWordCorrect("hello")]).toEqual([false, true]);
    expect(await suggestWords("hx")).toEqual(["hello", "help"]);
  });

  it("switches to a loaded dictionary", async () => {
    await loadDictionary("en_US");
    await loadDictionary("de_DE");
    await checkWords(["hallo", "hello"]);
    expect([isWordCorrect("hallo"), isWordCorrect("hello")]).toEqual([true, false]);
  });

  it("accepts a user word or an ignored word in every letter case", async () => {
    await loadDictionary("en_US");
    await checkWords(["Wexa", "WEXA", "Qzx"]);
    expect(isWordCorrect("Wexa")).toBe(false);
    addCustomWord("wexa");
    ignoreWord("QZX");
    expect(["wexa", "Wexa", "WEXA", "qzx", "Qzx"].map(isWordCorrect)).toEqual([true, true, true, true, true]);
    expect([listCustomWords(), customWordCount()]).toEqual([["wexa"], 1]);
  });

  it("lists the user's words sorted by code units", () => {
    for (const w of ["zebra", "Äpfel", "apple", "Banana"]) addCustomWord(w);
    expect(listCustomWords()).toEqual(["apple", "banana", "zebra", "äpfel"]);
    expect(JSON.parse(localStorage.getItem("wexa:spell-custom-words") ?? "")).toEqual(["zebra", "äpfel", "apple", "banana"]);
  });
});

describe("one dictionary in use", () => {
  // Builds that finish when the test says so, in any order.
  type Build = { code: string; finish: () => void; fail: (e: Error) => void; disposed: boolean; aborted: () => boolean };
  let builds: Build[];
  beforeEach(() => {
    resetSpellCheckForTests();
    builds = [];
    const known: Record<string, string[]> = { fr_FR: ["bonjour"], hr_HR: ["dobar"], de_DE: ["hallo"] };
    setSpellBackend(
      (code, _aff, _dic, signal) =>
        new Promise<SpellChecker>((resolve, reject) => {
          const build: Build = {
            code,
            disposed: false,
            aborted: () => signal.aborted,
            finish: () => resolve({ ...fakeChecker(known[code]), dispose: () => void (build.disposed = true) }),
            fail: reject,
          };
          builds.push(build);
        }),
      async () => new Response("x"),
    );
  });
  const build = async (code: string) => {
    await vi.waitFor(() => expect(builds.some((b) => b.code === code)).toBe(true), { timeout: 30_000 });
    return builds.find((b) => b.code === code)!;
  };
  const verdicts = async (...ws: string[]) => {
    await checkWords(ws);
    return ws.map(isWordCorrect);
  };

  it("the language chosen last wins, even when an earlier choice finishes later", async () => {
    const french = loadDictionary("fr_FR");
    const fr = await build("fr_FR");
    const croatian = loadDictionary("hr_HR");
    const hr = await build("hr_HR");
    expect(fr.aborted()).toBe(true);
    hr.finish();
    await croatian;
    fr.finish();
    await french;
    expect(fr.disposed).toBe(true);
    expect([activeSpellLanguageCode(), loadingSpellLanguage()]).toEqual(["hr_HR", null]);
    expect(await verdicts("dobar", "bonjour")).toEqual([true, false]);
  });

  it("lets the previous dictionary go once the new one is in use, and offers none of its help while loading", async () => {
    const french = loadDictionary("fr_FR");
    (await build("fr_FR")).finish();
    await french;
    expect(await verdicts("bonjour", "dobarr")).toEqual([true, false]);
    const croatian = loadDictionary("hr_HR");
    const hr = await build("hr_HR");
    // Loading: no dictionary's verdicts or suggestions pass for Croatian's.
    expect([isSpellCheckReady(), loadingSpellLanguage()]).toEqual([false, "hr_HR"]);
    expect(await verdicts("dobarr")).toEqual([true]);
    expect(await suggestWords("bonjourr")).toEqual([]);
    const fr = builds[0];
    expect(fr.disposed).toBe(false);
    hr.finish();
    await croatian;
    expect(fr.disposed).toBe(true);
    expect(await verdicts("dobar", "bonjour")).toEqual([true, false]);
  });

  it("going back to the language in use drops the other load and keeps the dictionary", async () => {
    const french = loadDictionary("fr_FR");
    (await build("fr_FR")).finish();
    await french;
    const heard = vi.fn();
    const stop = subscribeSpellCheck(heard);
    void loadDictionary("hr_HR");
    const hr = await build("hr_HR");
    await loadDictionary("fr_FR");
    stop();
    expect(hr.aborted()).toBe(true);
    expect(builds[0].disposed).toBe(false);
    expect([isSpellCheckReady(), activeSpellLanguageCode()]).toEqual([true, "fr_FR"]);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(await verdicts("bonjour")).toEqual([true]);
  });

  it("asking again for the language being loaded waits for the same load", async () => {
    const first = loadDictionary("de_DE");
    const again = loadDictionary("de_DE");
    (await build("de_DE")).finish();
    await Promise.all([first, again]);
    expect(builds.length).toBe(1);
  });

  it("a failed load keeps the dictionary in use, and ten switches hold one dictionary", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const french = loadDictionary("fr_FR");
    (await build("fr_FR")).finish();
    await french;
    const failing = loadDictionary("de_DE");
    (await build("de_DE")).fail(new Error("bad affix file"));
    await failing;
    expect(log).toHaveBeenCalledWith("[Wexa] Spell checker failed to load:", new Error("bad affix file"));
    expect([isSpellCheckReady(), activeSpellLanguageCode()]).toEqual([true, "fr_FR"]);
    builds = [];
    for (let k = 0; k < 10; k++) {
      const code = k % 2 === 0 ? "hr_HR" : "fr_FR";
      const load = loadDictionary(code);
      (await build(code)).finish();
      await load;
      builds = builds.filter((b) => !b.disposed);
    }
    expect(builds.map((b) => b.code)).toEqual(["fr_FR"]);
  });
});

describe("the spell-check extension", () => {
  beforeEach(() => {
    resetSpellCheckForTests();
    for (const w of listCustomWords()) removeCustomWord(w);
    fakeBackend({ en_US: ["hello", "world", "again"] });
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  const marked = (view: EditorView) =>
    [...view.contentDOM.querySelectorAll(".cm-spell-error")].map((e) => e.textContent);

  it("marks misspelled words after the pause and unmarks a user word in every case", async () => {
    await loadDictionary("en_US");
    const view = new EditorView({ state: EditorState.create({ doc: "hello wrold Wrold `wrold`", extensions: spellCheckExtension() }) });
    expect(marked(view)).toEqual([]);
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold", "Wrold"]);
    view.dispatch({ changes: { from: 0, insert: "again " } });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold", "Wrold"]);
    addCustomWord("WROLD");
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual([]);
    view.destroy();
  });

  it("takes letters typed at either end of a marked word into its mark at once, and the run then hands the editor nothing", async () => {
    await loadDictionary("en_US");
    const view = new EditorView({ state: EditorState.create({ doc: "hello wrold again", extensions: spellCheckExtension() }) });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold"]);
    const type = (at: number, text: string) => view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } });
    // [where, what, marked at once]
    const keys: [number, string, string][] = [
      [11, "x", "wroldx"],
      [12, "yz", "wroldxyz"],
      [6, "q", "qwroldxyz"],
      [15, " ", "qwroldxyz"],
      [6, ".", "qwroldxyz"],
    ];
    for (const [at, text, expected] of keys) {
      type(at, text);
      expect(marked(view), JSON.stringify(text)).toEqual([expected]);
      const before = view.state.field(spellMarkField);
      await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
      // The run found the marks as they were: the editor was handed nothing.
      expect(view.state.field(spellMarkField), JSON.stringify(text)).toBe(before);
    }
    view.destroy();
  });

  it("marks a word misspelled anew beside the marks already there", async () => {
    await loadDictionary("en_US");
    const view = new EditorView({ state: EditorState.create({ doc: "hello wrold", extensions: spellCheckExtension() }) });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold"]);
    view.dispatch({ changes: { from: view.state.doc.length, insert: " agian" } });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold", "agian"]);
    view.dispatch({ changes: { from: 0, to: 6 } });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold", "agian"]);
    view.destroy();
  });

  it("takes the marks away while another language loads, and brings them back when that fails", async () => {
    await loadDictionary("en_US");
    const view = new EditorView({ state: EditorState.create({ doc: "hello wrold", extensions: spellCheckExtension() }) });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold"]);
    let answer!: (r: Response) => void;
    setSpellBackend(
      async () => fakeChecker([]),
      (url) => (url.endsWith(".aff") ? new Promise<Response>((r) => (answer = r)) : Promise.resolve(new Response("x"))),
    );
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const load = loadDictionary("sl_SI");
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual([]);
    answer(new Response(null, { status: 404 }));
    await load;
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual(["wrold"]);
    log.mockRestore();
    view.destroy();
  });

  it("marks a text too long to read in one slice all through, the lines on screen first", async () => {
    vi.useRealTimers();
    await loadDictionary("en_US");
    const lines = Array.from({ length: 40_000 }, (_, i) => (i % 1000 === 0 ? `wrold ${i}` : "hello world again"));
    const host = document.body.appendChild(document.createElement("div"));
    const view = new EditorView({ state: EditorState.create({ doc: lines.join("\n"), extensions: spellCheckExtension() }), parent: host });
    const marks = () => view.state.field(spellMarkField).size;
    await vi.waitFor(() => expect(marks()).toBe(40), { timeout: 20_000, interval: 20 });
    view.destroy();
    host.remove();
  });

  it("marks nothing while no dictionary is loaded", async () => {
    const view = new EditorView({ state: EditorState.create({ doc: "wrold", extensions: spellCheckExtension() }) });
    await vi.advanceTimersByTimeAsync(spellCheckDelayMs + 10);
    expect(marked(view)).toEqual([]);
    view.destroy();
  });
});

describe("the built dictionaries", () => {
  const dir = join(dirname(fileURLToPath(import.meta.url)), "../../ui-dist/dictionaries");
  it.each([
    ["en_US", "house", "hosue"],
    ["de_DE", "Haus", "Huas"],
    ["sl_SI", "hiša", "hišaa"],
  ])("%s knows %s and not %s", (code, good, bad) => {
    const file = (ext: string) => join(dir, `${code}.${ext}`);
    expect(existsSync(file("dic")), "run scripts/setup.sh to build the dictionaries").toBe(true);
    const engine = buildSpellEngine(code, readFileSync(file("aff"), "utf8"), readFileSync(file("dic"), "utf8"));
    expect(engine.check([good, bad])).toEqual([true, false]);
  });
});
