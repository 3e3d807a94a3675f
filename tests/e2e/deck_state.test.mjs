// The deck's own data in the real program: with front matter that cannot be
// read, the slide under the cursor is the one the strip shows and the hide
// shortcut marks; a theme chosen while the deck's theme is not installed
// keeps the deck's header and footer settings when saved.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { load } from "js-yaml";
import { cursorAtEndOf, editorText, find, makeHome, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 120000 };

function deckHome(name, text) {
  const home = makeHome();
  const deck = path.join(home.HOME, name);
  writeFileSync(deck, text);
  return { home, deck };
}

const thumbTitles = (d) =>
  d.executeScript("return [...document.querySelectorAll('.slide-thumb .slide-frame')].map((f) => f.innerText.trim().split('\\n')[0])");
const hiddenThumbs = (d) =>
  d.executeScript("return [...document.querySelectorAll('.slide-thumb--hidden')].map((t) => t.dataset.slidePosition)");
const activeLine = (d) => d.executeScript("return document.querySelector('.cm-activeLine')?.textContent ?? null");

// The text of the line after the one that holds the page's selection.
const lineAfterCursor = (d) =>
  d.executeScript(`const lines = [...document.querySelectorAll('.cm-content .cm-line')];
    const node = window.getSelection()?.focusNode;
    const line = (node instanceof Element ? node : node?.parentElement)?.closest('.cm-line');
    const at = lines.indexOf(line);
    return at < 0 ? null : lines[at + 1]?.textContent ?? null;`);

test("with unreadable front matter the hide shortcut and a thumbnail click act on the slide under the cursor", T, async () => {
  const text = "---\ntitle: [unclosed\n---\n\n# Alpha\n\n---\n\n# Beta\n\n---\n\n# Gamma\n";
  const { home, deck } = deckHome("unreadable.md", text);
  await withWexa("deck-state-unreadable", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    // The block is slide text, the first of four slides.
    await waitFor(async () => (await thumbTitles(d)).length === 4, 20000, "four thumbnails");
    assert.deepEqual((await thumbTitles(d)).slice(1), ["Alpha", "Beta", "Gamma"]);
    // The document fields say why they take nothing.
    await find(d, By.xpath("//*[@role='note'][contains(normalize-space(), 'The front matter could not be read.')]"), "the front matter note");
    assert.equal(await d.findElement(By.css(".inspector-field-input[placeholder='Untitled']")).isEnabled(), false);

    await cursorAtEndOf(d, "# Beta");
    await waitFor(async () => (await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition")) === "2", 5000, "Beta as the current thumbnail");
    assert.match(await d.findElement(By.css(".status-bar")).getText(), /Slide 3 of 4/);
    await d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("h").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await hiddenThumbs(d)).join() === "2", 5000, "Beta's thumbnail hidden");
    assert.match(await editorText(d), /---\n\n<!-- hidden -->\n# Beta\n/);
    // The cursor stays in Beta's slide.
    assert.equal(await activeLine(d), "# Beta");

    // A click on a thumbnail brings the cursor to that slide: Alpha's to
    // the blank line after its separator, Beta's to the one before its mark.
    for (const [position, next] of [["1", "# Alpha"], ["2", "<!-- hidden -->"]]) {
      await d.findElement(By.css(`.slide-thumb[data-slide-position='${position}']`)).click();
      await waitFor(async () => (await lineAfterCursor(d)) === next, 5000, `the cursor before ${next}`);
      assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), position);
    }
  });
});

test("a theme chosen while the deck's theme is missing keeps its header and footer on save", T, async () => {
  const text =
    "---\ntitle: Talk\ntheme: ocean\ntheme_overrides:\n  colors:\n    accent: \"#ff0000\"\n  header:\n    show: true\n    text: Top\n  footer:\n    show: true\n    text: Bottom\n---\n\n# A\n\n---\n\n# B\n";
  const { home, deck } = deckHome("missing.md", text);
  await withWexa("deck-state-missing-theme", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await find(d, By.xpath("//*[contains(normalize-space(), \"which isn't in the Theme Library.\")]"), "the missing-theme notice");
    const section = await d.findElement(By.css(".inspector [data-section='theme']"));
    await section.findElement(By.css(".inspector-section-head")).click();
    await (await find(d, By.css(".inspector [data-theme-id='slate']"), "the Slate row")).click();
    await waitFor(
      async () => (await d.findElement(By.css(".inspector .inspector-theme-row--chosen")).getAttribute("data-theme-id")) === "slate",
      5000,
      "Slate chosen",
    );
    // The deck names the missing theme no more, and the prompt about it goes.
    await waitFor(
      async () => (await d.findElements(By.xpath("//*[contains(normalize-space(), \"which isn't in the Theme Library.\")]"))).length === 0,
      5000,
      "the missing-theme prompt gone",
    );
    // The strip draws the kept header and footer with the new theme.
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.slide-thumb .sl-footer-text')?.textContent ?? null")) === "Bottom",
      10000,
      "the kept footer on the thumbnails",
    );
    await d.findElement(By.css(".cm-content")).click();
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    let saved;
    await waitFor(
      async () => {
        saved = load(/^---\n([\s\S]*?)\n---\n/.exec(readFileSync(deck, "utf8"))?.[1] ?? "");
        return saved?.theme === "slate";
      },
      10000,
      "the saved theme",
    );
    assert.deepEqual(saved, {
      title: "Talk",
      theme: "slate",
      theme_overrides: { header: { show: true, text: "Top" }, footer: { show: true, text: "Bottom" } },
    });
  });
});
