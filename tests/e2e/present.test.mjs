// Presenting on one screen in the real program: start, step, blank screens, exit.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key, Origin } from "selenium-webdriver";
import { withWexa, makeHome, waitFor, repoRoot, screenshot } from "./harness.mjs";

const T = { timeout: 60000 };
// The second slide is hidden, so presented positions and deck positions differ.
const deckText = "# One\n\n---\n\n<!-- hidden -->\n## Two\n\n---\n\n## Three\n\n- a point\n\n---\n\n## Four\n";

const shown = (d) =>
  d.executeScript(`const o = document.querySelector('.pres-overlay');
    if (!o) return null;
    const blank = o.querySelector('.pres-blank');
    return {
      counter: o.querySelector('.pres-hud__counter')?.textContent ?? null,
      title: o.querySelector('.pres-slide-frame .slide-frame')?.innerText.trim().split('\\n')[0] ?? null,
      blank: blank ? getComputedStyle(blank).backgroundColor : null,
    };`);

async function waitShown(d, counter, title) {
  let last;
  await waitFor(
    async () => {
      last = await shown(d);
      return last?.counter === counter && last?.title === title;
    },
    5000,
    `slide ${counter} "${title}" (last seen ${JSON.stringify(last)})`,
  );
}

const press = (d, key) => d.actions().sendKeys(key).perform();

/** Clicks the slide area at `share` of its width, half way down. */
async function clickArea(d, share) {
  const area = await d.findElement(By.css(".pres-slide-area"));
  const r = await area.getRect();
  await d
    .actions()
    .move({ origin: Origin.VIEWPORT, x: Math.round(r.x + r.width * share), y: Math.round(r.y + r.height / 2) })
    .click()
    .perform();
}

/** Whether the editor, the strip and the presentation are drawn: the opacity of their part of the window. */
const underView = `
  const drawn = (sel) => {
    const el = document.querySelector(sel);
    return el ? getComputedStyle(el.closest(".app-root > *")).opacity : null;
  };
  return { editor: drawn(".cm-scroller"), strip: drawn(".slide-thumb"), view: drawn(".pres-overlay .slide-frame") };
`;

test("F5 presents the visible slides; keys, clicks and blank screens; Escape lands the editor on the slide shown", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "present.md");
  writeFileSync(deck, deckText);
  await withWexa("present-single", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 15000, "the deck");

    await d.findElement(By.css(".cm-content")).click();
    await press(d, Key.F5);
    await waitShown(d, "1 / 3", "One");
    // The editor stays mounted under the view, but nothing of it is drawn:
    // its scroll bars and the strip's would show through the slide.
    assert.equal(await d.executeScript("return !!document.querySelector('.cm-content')"), true);
    assert.deepEqual(await d.executeScript(underView), { editor: "0", strip: "0", view: "1" });

    await press(d, Key.ARROW_RIGHT);
    await waitShown(d, "2 / 3", "Three");
    await press(d, " ");
    await waitShown(d, "3 / 3", "Four");
    await press(d, Key.ARROW_LEFT);
    await waitShown(d, "2 / 3", "Three");

    await clickArea(d, 0.8);
    await waitShown(d, "3 / 3", "Four");
    await clickArea(d, 0.1);
    await waitShown(d, "2 / 3", "Three");

    // A screenshot of the view while it shows a slide with content.
    const dir = path.join(repoRoot, "build", "e2e-artifacts");
    mkdirSync(dir, { recursive: true });
    await screenshot(s, path.join(dir, "present-single-view.png"));

    await press(d, "b");
    await waitFor(async () => (await shown(d)).blank === "rgb(0, 0, 0)", 5000, "the black screen");
    await press(d, "w");
    await waitFor(async () => (await shown(d)).blank === "rgb(255, 255, 255)", 5000, "b then w: the white screen");
    // Keys keep working under a blank screen.
    await press(d, Key.HOME);
    await waitShown(d, "1 / 3", "One");
    await press(d, Key.END);
    await waitShown(d, "3 / 3", "Four");
    await press(d, Key.ARROW_LEFT);
    await waitShown(d, "2 / 3", "Three");
    await press(d, "w");
    await waitFor(async () => (await shown(d)).blank === null, 5000, "the slide back from white");

    await press(d, Key.ESCAPE);
    await waitFor(async () => (await shown(d)) === null, 5000, "the view closed");
    assert.deepEqual(await d.executeScript(underView), { editor: "1", strip: "1", view: null });
    // "Three" is the third slide of the deck (position 2), not the second presented one.
    assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "2");
  });
});

test("the present button starts at slide 1; Shift+F5 at the current slide", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "present.md");
  writeFileSync(deck, deckText);
  await withWexa("present-button", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 15000, "the deck");

    // Make the fourth slide current from the strip, then present from the button.
    await d.findElement(By.css(".slide-thumb[data-slide-position='3']")).click();
    const button = await d.findElement(By.css(".app-present-button"));
    assert.equal(await button.getText(), "▶ Present");
    await button.click();
    await waitShown(d, "1 / 3", "One");
    await press(d, Key.ESCAPE);
    await waitFor(async () => (await shown(d)) === null, 5000, "the view closed");
    assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "0");

    await d.findElement(By.css(".slide-thumb[data-slide-position='2']")).click();
    await d.actions().keyDown(Key.SHIFT).sendKeys(Key.F5).keyUp(Key.SHIFT).perform();
    await waitShown(d, "2 / 3", "Three");
    // The HUD's exit button ends it too.
    await d.findElement(By.css(".pres-hud__btn--exit")).click();
    await waitFor(async () => (await shown(d)) === null, 5000, "the view closed by its button");
  });
});

test("Escape at any moment after F5 ends the presentation; keys pressed meanwhile never reach the deck; the end keeps the place", { timeout: 240000 }, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "present.md");
  writeFileSync(deck, deckText);
  await withWexa("present-start-race", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 15000, "the deck");
    const text = () => d.executeScript("return document.querySelector('.cm-content').innerText");
    const before = await text();
    const caretLine = () =>
      d.executeScript(`const s = getSelection(); const n = s.anchorNode;
        const line = (n && (n.nodeType === 1 ? n : n.parentElement))?.closest('.cm-line');
        return line ? line.textContent : null;`);
    // The caret on the point of the third slide.
    await d.findElement(By.xpath("//div[contains(@class,'cm-line')][normalize-space()='- a point']")).click();
    assert.equal(await caretLine(), "- a point");

    // Escape 0 to 285 ms after F5, with a letter between: the view may or
    // may not have come up, but it never stays, and the letter is never typed.
    for (let i = 0; i < 20; i++) {
      const wait = i * 15;
      await d.actions().sendKeys(Key.F5).pause(Math.floor(wait / 2)).sendKeys("w").pause(Math.ceil(wait / 2)).sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => (await shown(d)) === null, 10000, `the view gone after Escape ${wait} ms after F5`);
    }
    // Whatever start was under way has ended: F5 now presents, Escape ends.
    await press(d, Key.F5);
    await waitShown(d, "1 / 3", "One");
    await press(d, Key.ESCAPE);
    await waitFor(async () => (await shown(d)) === null, 10000, "the view closed");
    assert.equal(await text(), before, "no key reached the deck");

    // Ended on a slide, the editor's current slide is that one every time,
    // and the caret is where it was.
    for (let i = 0; i < 6; i++) {
      await press(d, Key.F5);
      await waitShown(d, "1 / 3", "One");
      await press(d, Key.END);
      await waitShown(d, "3 / 3", "Four");
      await press(d, Key.ESCAPE);
      await waitFor(async () => (await shown(d)) === null, 10000, "the view closed");
      await waitFor(
        async () => (await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition")) === "3",
        5000,
        "the current slide is the one shown last",
      );
      assert.equal(await caretLine(), "- a point", "the caret stayed where it was");
      // The end position holds once the editor has the keyboard back.
      assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "3");
    }
  });
});

// Maths is typeset into markup of its own, which must still take the theme's
// text colour: on a dark theme, maths in the default dark ink is unreadable.
test("maths takes the theme's text colour chosen in the inspector, in the strip and when presenting", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "maths.md");
  const slides = [
    "$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$",
    "## Inline\n\n- a point with $e^{i\\pi} + 1 = 0$",
    "## Math and code\n\n```js\nlet x = 1;\n```\n\n$$\nE = mc^2\n$$",
    // A title slide's body is drawn on the primary colour in the title's ink.
    "# Euler\n\n$$\ne^{i\\pi} + 1 = 0\n$$",
  ];
  writeFileSync(deck, slides.join("\n\n---\n\n") + "\n");
  // The colour of every typeset formula under `scope`, with the slide's own text colour.
  const maths = (d, scope) =>
    d.executeScript(
      `return [...document.querySelectorAll(arguments[0] + ' .katex')].map((k) => ({
        maths: getComputedStyle(k).color,
        text: getComputedStyle(k.closest('.sl-title__body') ?? k.closest('.slide-frame')).color,
      }));`,
      scope,
    );
  await withWexa("present-maths-colour", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await maths(d, ".slide-thumb")).length === 4, 15000, "the strip's formulas");
    const light = "rgb(26, 26, 26)";
    const dark = "rgb(243, 244, 246)";
    // The first three in the theme's text colour, the title slide's in the ink of its body.
    const inks = (found, text) => {
      assert.deepEqual(found.slice(0, 3), Array(3).fill({ maths: text, text }));
      assert.equal(found[3].maths, found[3].text, "the title slide's formula");
      assert.notEqual(found[3].maths, text, "the title slide's formula");
    };
    inks(await maths(d, ".slide-thumb"), light);

    await d.findElement(By.css(".inspector [data-section='theme'] .inspector-section-head")).click();
    await d.findElement(By.css(".inspector [data-theme-id='dark']")).click();
    await waitFor(
      async () => (await maths(d, ".slide-thumb"))[0]?.text === dark,
      5000,
      "the strip in the dark theme",
      { seen: () => maths(d, ".slide-thumb") },
    );
    inks(await maths(d, ".slide-thumb"), dark);

    await d.findElement(By.css(".cm-content")).click();
    await press(d, Key.F5);
    for (let i = 1; i <= slides.length; i++) {
      await waitFor(
        async () => (await shown(d))?.counter === `${i} / 4` && (await maths(d, ".pres-slide-frame")).length > 0,
        5000,
        `slide ${i} with its formula`,
      );
      const [found, ...more] = await maths(d, ".pres-slide-frame");
      assert.equal(more.length, 0, `slide ${i}`);
      if (i < 4) assert.deepEqual(found, { maths: dark, text: dark }, `slide ${i}`);
      else assert.equal(found.maths, found.text, "the title slide's formula");
      if (i < slides.length) await press(d, Key.ARROW_RIGHT);
    }
    await press(d, Key.ESCAPE);
    await waitFor(async () => (await shown(d)) === null, 5000, "the view closed");
  });
});
