// The editor by real keys: text that a terminal tool put on the X clipboard
// pastes as text, and Enter in the find box walks the matches without ever
// typing into the deck.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { deckHome, editorText, onPath, programWindow, spawnTracked, waitFor, withWexa, xdotool } from "./harness.mjs";

const T = { timeout: 90000 };
const skip = ["xclip", "xdotool"].every(onPath) ? false : "needs xclip and xdotool";


/** Opens the deck and clicks, by the real pointer, at the end of its last line. */
async function clickLastLine(s) {
  await s.ready();
  const d = s.driver;
  await waitFor(
    async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "talk.md",
    15000,
    "the deck open",
  );
  const win = programWindow(s);
  const [lx, ly] = await d.executeScript(
    "const r = [...document.querySelectorAll('.cm-content .cm-line')].at(-1).getBoundingClientRect(); return [Math.round(r.right - 2), Math.round(r.top + r.height / 2)];",
  );
  xdotool("mousemove", "--sync", win.x + lx, win.y + ly, "click", "1");
  await waitFor(() => d.executeScript("return document.activeElement?.classList.contains('cm-content')"), 5000, "the editor focused");
}

const keys = (...names) => xdotool("key", "--clearmodifiers", ...names);

test("Ctrl+V with text from xclip on the clipboard pastes the text and stores no file", { ...T, skip }, async () => {
  const setup = deckHome("# Paste\n\nEnd");
  // xclip owns the clipboard while it runs in the foreground, and answers
  // every type asked of it with this text.
  const owner = spawnTracked("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(" from the terminal\nsecond line");
  try {
    await withWexa("text-paste", setup, async (s) => {
      await waitFor(
        async () => execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }).includes("second line"),
        10000,
        "the text on the clipboard",
      );
      await clickLastLine(s);
      keys("End", "ctrl+v");
      await waitFor(
        async () => (await editorText(s.driver)) === "# Paste\n\nEnd from the terminal\nsecond line",
        20000,
        "the pasted text",
      );
      const assets = path.join(setup.folder, "assets");
      assert.deepEqual(existsSync(assets) ? readdirSync(assets) : [], [], "nothing stored in assets");
    });
  } finally {
    owner.kill();
  }
});

test("Enter in the find box goes from match to match and leaves the text alone; Escape hands the match to the editor", { ...T, skip }, async () => {
  const setup = deckHome("alpha Words gamma words\n");
  await withWexa("find-enter", setup, async (s) => {
    await clickLastLine(s);
    const d = s.driver;
    keys("ctrl+f");
    await waitFor(() => d.executeScript("return document.activeElement?.classList.contains('find-box-input')"), 10000, "the find box focused");
    xdotool("type", "--delay", "20", "WORDS");
    // Where the drawn selection starts on the line: the two matches differ.
    const selectedAt = () =>
      d.executeScript("const r = document.querySelector('.cm-selectionBackground')?.getBoundingClientRect(); return r ? Math.round(r.left) : null;");
    const seen = [];
    for (let k = 0; k < 4; k++) {
      const before = await selectedAt();
      keys("Return");
      await waitFor(async () => (await selectedAt()) !== before, 5000, `match ${k + 1}`);
      seen.push(await selectedAt());
      assert.equal(await d.executeScript("return document.activeElement?.className"), "find-box-input text-field", "the box keeps the keys");
    }
    assert.ok(seen[0] < seen[1], `two matches along the line: ${seen}`);
    assert.deepEqual(seen.slice(2), seen.slice(0, 2), "Enter wraps around to the first match");
    keys("shift+Return");
    await waitFor(async () => (await selectedAt()) === seen[0], 5000, "the previous match");
    assert.equal(await editorText(d), "alpha Words gamma words\n", "the text as it was");
    keys("Escape");
    await waitFor(() => d.executeScript("return !document.querySelector('.find-box')"), 5000, "the box closed");
    await waitFor(() => d.executeScript("return document.activeElement?.classList.contains('cm-content')"), 5000, "the editor focused");
    // A key typed now goes over the match the box stopped at.
    xdotool("type", "--delay", "20", "W");
    await waitFor(async () => (await editorText(d)) === "alpha W gamma words\n", 5000, "the typed key in the editor");
  });
});

test("keys typed from the moment the window shows, before the page has rendered, all reach the deck", { ...T, skip }, async () => {
  const setup = deckHome("# Talk\n\nBody\n");
  await withWexa("keys-before-ready", setup, async (s) => {
    // No wait for the page: the window may well be blank still.
    const win = await waitFor(
      () => {
        try {
          return programWindow(s);
        } catch {
          return null;
        }
      },
      30000,
      "the program's window",
    );
    xdotool("mousemove", "--sync", win.x + Math.round(win.width / 2), win.y + Math.round(win.height / 2));
    xdotool("type", "--delay", "20", "Early");
    keys("Return");
    await s.ready();
    await waitFor(async () => (await editorText(s.driver)) === "Early\n# Talk\n\nBody\n", 20000, "every key in the deck", {
      seen: () => editorText(s.driver),
    });
  });
});

test("after Ctrl+V of 12 slides the status bar, Shift+F5 and Ctrl+Shift+H take the slide the cursor is in", { ...T, skip }, async () => {
  const setup = deckHome("# One\n\n---\n\n# Two");
  // About 16 KB: long enough that the deck takes the pasted slides in after the key's frame.
  const slide = (i) => `## Pasted ${i}\n\n${"Words of a pasted slide, long enough to count. ".repeat(26).trim()}`;
  const pasted = Array.from({ length: 12 }, (_, i) => `\n\n---\n\n${slide(i + 1)}`).join("");
  const owner = spawnTracked("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(pasted);
  try {
    await withWexa("paste-many-slides", setup, async (s) => {
      const d = s.driver;
      await waitFor(
        async () => execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }).includes("Pasted 12"),
        10000,
        "the slides on the clipboard",
      );
      await clickLastLine(s);
      const status = () => d.executeScript("return document.querySelector('.status-bar')?.textContent ?? ''");
      await waitFor(async () => (await status()).includes("Slide 2 of 2"), 5000, "the cursor in slide 2");
      keys("End", "ctrl+v");
      await waitFor(async () => (await status()).includes("Slide 14 of 14"), 20000, "the cursor's slide, the last pasted one, in the status bar", {
        seen: status,
      });
      assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "13");

      keys("shift+F5");
      const counter = () => d.executeScript("return document.querySelector('.pres-overlay .pres-hud__counter')?.textContent ?? null");
      await waitFor(async () => (await counter()) === "14 / 14", 10000, "the presentation at the cursor's slide", { seen: counter });
      keys("Escape");
      await waitFor(async () => (await counter()) === null, 10000, "the presentation ended");
      await waitFor(() => d.executeScript("return document.activeElement?.classList.contains('cm-content')"), 5000, "the editor focused");

      keys("ctrl+shift+h");
      const hidden = () => d.executeScript("return [...document.querySelectorAll('.slide-thumb--hidden')].map((t) => t.dataset.slidePosition).join()");
      await waitFor(async () => (await hidden()) === "13", 5000, "the last pasted slide hidden", { seen: hidden });
      await waitFor(async () => (await editorText(d)).includes("---\n\n<!-- hidden -->\n## Pasted 12\n"), 5000, "the hidden mark in the last pasted slide");
      assert.equal((await editorText(d)).match(/<!-- hidden -->/g).length, 1);
    });
  } finally {
    owner.kill();
  }
});
