import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Key, By } from "selenium-webdriver";
import { answerDialogs, withWexa, makeHome, waitFor, programPid } from "./harness.mjs";

const T = { timeout: 180000 };
const docTitle = (d) => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent ?? null");
const notice = (d) => d.executeScript("return document.querySelector('.notice-line')?.textContent ?? ''");

async function typeAtEnd(d, text) {
  await (await d.findElement(By.css(".cm-content"))).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await d.actions().sendKeys(text).perform();
}

test("a deck of 10,000 nested quotes opens as plain text and a typed key is taken", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "quotes.md");
  writeFileSync(deck, `${"> ".repeat(10_000)}deep\n`);
  await withWexa("hostile-quotes", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "quotes.md", 30000, "the deck named on the command line");
    await waitFor(async () => /Slide 1 is shown as plain text/.test(await notice(d)), 30000, "the plain-text notice");
    await typeAtEnd(d, "x");
    await waitFor(async () => (await docTitle(d)) === "quotes.md *", 30000, "the typed key");
    // Thumbnails are drawn after the frame that takes the key, so a busy machine sees the number first.
    const thumb = () => d.executeScript("return document.querySelector('.slide-thumb .slide-frame')?.textContent ?? ''");
    await waitFor(async () => /> > > /.test(await thumb()), 30000, "the quotes drawn as text in the thumbnail");
  });
});

test("a slide of 20,000 list items opens as a list of its first items, takes a key, and saves every line", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "long.md");
  const text = `## Long\n\n${Array.from({ length: 20_000 }, (_, i) => `- item ${i}`).join("\n")}\n`;
  writeFileSync(deck, text);
  await withWexa("hostile-long-list", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "long.md", 30000, "the deck named on the command line");
    const items = () =>
      d.executeScript("return [...document.querySelectorAll('.slide-thumb .slide-frame li')].map((li) => li.textContent)");
    await waitFor(async () => (await items()).length > 0, 30000, "the list drawn in the thumbnail");
    const drawn = await items();
    assert.equal(drawn[0], "item 0");
    assert.ok(drawn.length < 1000, `${drawn.length} items drawn`);
    assert.equal(await notice(d), "", "no plain-text notice");
    await typeAtEnd(d, "x");
    await waitFor(async () => (await docTitle(d)) === "long.md *", 30000, "the typed key");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    // Ctrl+End puts the cursor at the start of the last slide, here the text's start.
    await waitFor(async () => readFileSync(deck, "utf8") === `x${text}`, 30000, "the whole text saved with the key");
  });
});

test("while a deck of many large formulas is read, a typed key reaches the editor and the window answers", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "formulas.md");
  const term = (k) => `\\frac{x_{${k}}^{2} + \\sqrt{y_{${k}}}}{\\alpha_{${k}} - \\beta^{${k}}}`;
  const formula = Array.from({ length: 40 }, (_, k) => term(k)).join(" + ");
  writeFileSync(deck, Array.from({ length: 300 }, (_, i) => `## Formula ${i + 1}\n\n$$\n${formula}\n$$\n`).join("\n---\n"));
  await withWexa("hostile-formulas", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "formulas.md", 30000, "the deck named on the command line");
    await waitFor(
      async () => d.executeScript("return !!document.querySelector('.slide-thumb .slide-frame .katex')"),
      60000,
      "the first formulas typeset in the strip",
    );
    await (await d.findElement(By.css(".cm-content"))).click();
    await d.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys("x").perform();
    const firstLine = () => d.executeScript("return document.querySelector('.cm-content .cm-line')?.textContent ?? ''");
    await waitFor(async () => (await firstLine()).startsWith("x## Formula 1"), 60000, "the typed key in the editor");
    // The window answers: a frame is drawn on request.
    const framed = await d.executeAsyncScript("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => done(true));");
    assert.equal(framed, true);
    assert.equal(await notice(d), "", "no slide shown as plain text");
  });
});

test("a FIFO named on the command line is refused and the window still comes up", T, async () => {
  const home = makeHome();
  const fifo = path.join(home.HOME, "pipe.md");
  execFileSync("mkfifo", [fifo]);
  await withWexa("hostile-fifo", { home, args: [fifo] }, async (s) => {
    await s.ready();
    await waitFor(
      async () => (await notice(s.driver)) === "Could not open file: Failed to read file: not a regular file",
      30000,
      "the notice",
    );
  });
});

test("after a save killed mid-way, a thousand leftovers beside the deck do not stop the next save", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "talk.md");
  writeFileSync(deck, "# Talk\n");
  await withWexa("hostile-killed-save", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "talk.md", 30000, "the deck");
    await typeAtEnd(d, "\nfirst run");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    process.kill(programPid(s.driverProcess.pid), "SIGKILL");
  });
  // What a thousand killed runs that each counted their writes from 0 left.
  for (let n = 0; n < 1000; n++) writeFileSync(`${deck}.${n}.wexa-tmp`, "left over");
  await withWexa("hostile-after-kill", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "talk.md", 30000, "the deck after the restart");
    await typeAtEnd(d, "\nsecond run");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor(() => readFileSync(deck, "utf8").includes("second run"), 30000, "the saved file");
    assert.doesNotMatch(await notice(d), /Save failed/);
  });
});

test("a deck whose name is as long as the file system allows is typed into and saved under its name", T, async () => {
  const home = makeHome();
  const name = `${"n".repeat(247)}.md`;
  const deck = path.join(home.HOME, name);
  writeFileSync(deck, "# Long name\n");
  await withWexa("hostile-long-name", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === name, 30000, "the deck named on the command line");
    await typeAtEnd(d, "Typed.");
    await waitFor(async () => (await docTitle(d)) === `${name} *`, 30000, "the typed keys");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor(() => readFileSync(deck, "utf8").includes("Typed."), 30000, "the save under the long name");
    assert.match(readFileSync(deck, "utf8"), /# Long name/);
    await waitFor(async () => (await docTitle(d)) === name, 30000, "no unsaved mark after the save");
    assert.doesNotMatch(await notice(d), /failed/i);
  });
});

test("a deck whose file name is not UTF-8 opens, takes keys and saves under that very name", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "old disk");
  mkdirSync(folder);
  // "café.md" as an older disk wrote it, in Latin-1.
  const deck = Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from(".md")]);
  writeFileSync(deck, "# Old disk\n");
  await withWexa("hostile-latin1-name", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    // The page holds such a byte as the lone surrogate of its value.
    await answerDialogs(d, [`${folder}/caf\udce9.md`]);
    await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
    await waitFor(async () => /^caf.\.md$/.test((await docTitle(d)) ?? ""), 30000, "the deck with the Latin-1 name");
    await typeAtEnd(d, "Typed.");
    await waitFor(async () => / \*$/.test((await docTitle(d)) ?? ""), 30000, "the typed keys");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor(() => readFileSync(deck, "utf8").includes("Typed."), 30000, "the save under the Latin-1 name");
    assert.match(readFileSync(deck, "utf8"), /# Old disk/);
    assert.deepEqual(readdirSync(folder, { encoding: "buffer" }).map((n) => n.toString("latin1")), ["café.md"]);
  });
});
