// The slide strip and the editor in the real program: each follows the other.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key, Origin } from "selenium-webdriver";
import { withWexa, makeHome, waitFor, find, cursorAtEndOf, onPath, programWindow, xdotool } from "./harness.mjs";

const T = { timeout: 60000 };
const deckText = "# One\n\n---\n\n## Two\n\n---\n\n## Three\n\n- plain words\n\n---\n\n## Four\n";

function deckHome() {
  const home = makeHome();
  const deck = path.join(home.HOME, "strip.md");
  writeFileSync(deck, deckText);
  return { home, args: [deck] };
}

// The deck is short, so every line of it is in the editor's DOM.
const editorText = (d) =>
  d.executeScript("return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')");
const thumbText = (d, position) =>
  d.executeScript(
    "return document.querySelector(`.slide-thumb[data-slide-position='${arguments[0]}'] .slide-frame`)?.textContent ?? null",
    position,
  );
const thumb = (d, position) => d.findElement(By.css(`.slide-thumb[data-slide-position='${position}']`));
const thumbTitles = (d) =>
  d.executeScript(
    "return [...document.querySelectorAll('.slide-thumb')].map((t) => t.querySelector('.slide-frame')?.innerText.trim().split('\\n')[0] ?? null)",
  );

async function openDeck(s) {
  await s.ready();
  await waitFor(
    async () => (await s.driver.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length")) === 4,
    15000,
    "four drawn thumbnails",
  );
}

test("typing reaches the thumbnail, and Ctrl+B bolds the selection", T, async () => {
  await withWexa("strip-typing", deckHome(), async (s) => {
    await openDeck(s);
    const d = s.driver;
    assert.equal((await thumbText(d, 1)).trim(), "Two");

    await cursorAtEndOf(d, "## Two");
    await d.actions().sendKeys(" and more").perform();
    await waitFor(async () => (await thumbText(d, 1)).includes("Two and more"), 5000, "the thumbnail showing the typed text");
    // The cursor's slide is the current thumbnail.
    assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "1");

    // Select the last word of a bullet and bold it.
    await cursorAtEndOf(d, "- plain words");
    await d.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys(Key.ARROW_LEFT).keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    await d.actions().keyDown(Key.CONTROL).sendKeys("b").keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await editorText(d)).includes("- plain **words**"), 5000, "the bolded word");
    await waitFor(
      async () => d.executeScript("return document.querySelector(`.slide-thumb[data-slide-position='2'] strong`)?.textContent === 'words'"),
      5000,
      "the bold word in the thumbnail",
    );
  });
});

test("dragging a thumbnail moves its slide, and the context menu hides one", T, async () => {
  await withWexa("strip-drag-menu", deckHome(), async (s) => {
    await openDeck(s);
    const d = s.driver;

    // Press on the first thumbnail, move over the third in steps, release.
    const source = await thumb(d, 0);
    const target = await thumb(d, 2);
    const from = await source.getRect();
    const to = await target.getRect();
    const start = { x: Math.round(from.x + from.width / 2), y: Math.round(from.y + from.height / 2) };
    const end = { x: Math.round(to.x + to.width / 2), y: Math.round(to.y + to.height / 2) };
    let drag = d.actions().move({ origin: Origin.VIEWPORT, ...start }).press();
    for (let i = 1; i <= 8; i++) {
      drag = drag.move({
        origin: Origin.VIEWPORT,
        x: Math.round(start.x + ((end.x - start.x) * i) / 8),
        y: Math.round(start.y + ((end.y - start.y) * i) / 8),
        duration: 20,
      });
    }
    await drag.perform();
    // While over the target the drop bar shows below it (the target lies after the source).
    await waitFor(
      () => d.executeScript("return !!document.querySelector(`.slide-thumb[data-slide-position='2'] .slide-thumb-drop--after`)"),
      10000,
      "the drop bar below the third thumbnail",
      { seen: () => d.executeScript("return [...document.querySelectorAll('[class*=slide-thumb-drop]')].map((e) => e.className)") },
    );
    await d.actions().release().perform();

    await waitFor(async () => (await editorText(d)).trimStart().startsWith("## Two"), 5000, "the reordered text");
    const text = await editorText(d);
    assert.deepEqual(
      text.split("\n").filter((l) => /^#/.test(l)),
      ["## Two", "## Three", "# One", "## Four"],
    );
    assert.deepEqual(await thumbTitles(d), ["Two", "Three", "One", "Four"]);
    assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "2");
    assert.match(await d.executeScript("return document.querySelector('.toolbar-doctitle').textContent"), / \*$/);

    // Right click the second thumbnail and hide it.
    await d.actions().contextClick(await thumb(d, 1)).perform();
    const menu = await find(d, By.css("[aria-label='Slide options']"), "the slide's menu");
    const entries = await menu.findElements(By.css("button"));
    let hide = null;
    for (const e of entries) if ((await e.getText()) === "Hide slide") hide = e;
    assert.ok(hide, "a Hide slide entry");
    await hide.click();
    await waitFor(async () => (await editorText(d)).includes("<!-- hidden -->\n## Three"), 5000, "the hidden mark");
    assert.equal((await editorText(d)).match(/<!-- hidden -->/g).length, 1);
    assert.equal(await d.findElements(By.css("[aria-label='Slide options']")).then((m) => m.length), 0);
    assert.equal(
      await d.executeScript("return document.querySelector(`.slide-thumb[data-slide-position='1']`).classList.contains('slide-thumb--hidden')"),
      true,
    );
  });
});

test("after a drag in a long deck the strip stays where it was, the moved slide in view", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "long.md");
  writeFileSync(deck, Array.from({ length: 100 }, (_, i) => `# Slide ${i + 1}\n\nText ${i + 1}`).join("\n\n---\n\n"));
  await withWexa("strip-long-drag", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(
      () => d.executeScript("return !!document.querySelector(`.slide-thumb[data-slide-position='1'] .slide-frame`)"),
      15000,
      "the first thumbnails",
    );
    // Scroll the strip down to slide 23, as the wheel would, again until the
    // deck has been read that far and the thumbnails there are drawn.
    await waitFor(
      () =>
        d.executeScript(`
          const list = document.querySelector('.slides-panel-list');
          const [a, b] = document.querySelectorAll('.slide-thumb');
          const pitch = b.offsetTop - a.offsetTop;
          list.scrollTop = a.offsetTop + (22 - Number(a.dataset.slidePosition)) * pitch - 8;
          return !!document.querySelector(".slide-thumb[data-slide-position='24'] .slide-frame");`),
      15000,
      "the thumbnails around slide 23",
    );
    const strip = () =>
      d.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        // Two frames, so that a glide under way shows in the reading.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const list = document.querySelector('.slides-panel-list');
          const shown = list.getBoundingClientRect();
          const current = document.querySelector('.slide-thumb--current');
          const box = current?.getBoundingClientRect();
          done({
            top: list.scrollTop,
            current: current?.dataset.slidePosition ?? null,
            inView: !!box && box.top >= shown.top && box.bottom <= shown.bottom,
          });
        }));`);
    // Select slide 23, which puts the editor's cursor in the middle of the
    // text. The scroll above leaves its top edge hidden (the thumbnails'
    // offsets count from above the list), so the click glides the strip
    // until it is wholly in view. The place to hold is where that glide
    // ends: slide 23 shown whole and the list no longer moving.
    await thumb(d, 22).click();
    let before = await strip();
    await waitFor(
      async () => {
        const now = await strip();
        const settled = now.current === "22" && now.inView && now.top === before.top;
        before = now;
        return settled;
      },
      5000,
      "slide 23 current, wholly in view and the strip at rest",
    );

    // Drag slide 23 below slide 25.
    const from = await (await thumb(d, 22)).getRect();
    const to = await (await thumb(d, 24)).getRect();
    const start = { x: Math.round(from.x + from.width / 2), y: Math.round(from.y + from.height / 2) };
    const end = { x: Math.round(to.x + to.width / 2), y: Math.round(to.y + to.height / 2) };
    let drag = d.actions().move({ origin: Origin.VIEWPORT, ...start }).press();
    for (let i = 1; i <= 8; i++) {
      drag = drag.move({ origin: Origin.VIEWPORT, x: start.x, y: Math.round(start.y + ((end.y - start.y) * i) / 8), duration: 20 });
    }
    await drag.perform();
    await waitFor(
      () => d.executeScript("return !!document.querySelector(`.slide-thumb[data-slide-position='24'] .slide-thumb-drop--after`)"),
      10000,
      "the drop bar below slide 25",
    );
    await d.actions().release().perform();

    await waitFor(async () => (await thumbText(d, 24))?.includes("Slide 23"), 5000, "slide 23 moved to the 25th place");
    // The editor follows the moved slide: its first heading in view is slide 23's.
    await waitFor(
      () =>
        d.executeScript(`
          const top = document.querySelector('.cm-scroller').getBoundingClientRect().top;
          const heading = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('# ') && l.getBoundingClientRect().top >= top);
          return heading?.textContent === '# Slide 23';`),
      5000,
      "the editor at the moved slide",
    );
    const after = await strip();
    assert.deepEqual(after, { top: before.top, current: "24", inView: true });
  });
});

test("thumbnails are drawn in the deck's theme colours", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "coloured.md");
  writeFileSync(
    deck,
    '---\ntheme_overrides:\n  colors:\n    background: "#123456"\n    text: "#fedcba"\n---\n\n# One\n\n---\n\n## Two\n',
  );
  await withWexa("strip-theme-colours", { home, args: [deck] }, async (s) => {
    await s.ready();
    const colours = () =>
      s.driver.executeScript(
        "return [...document.querySelectorAll('.slide-thumb .slide-frame')].map((f) => { const c = getComputedStyle(f); return c.backgroundColor + ' ' + c.color; })",
      );
    await waitFor(
      async () => JSON.stringify(await colours()) === JSON.stringify(Array(2).fill("rgb(18, 52, 86) rgb(254, 220, 186)")),
      15000,
      "both thumbnails in the deck's colours",
    );
  });
});

test("Move up by the real pointer, then Ctrl+S, keeps a front matter block that cannot be read, and the deck's CR LF line ends", { ...T, skip: onPath("xdotool") ? false : "needs xdotool" }, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "unreadable.md");
  const block = "---\r\ntitle: [unclosed\r\n---\r\n";
  writeFileSync(deck, `${block}\r\n# Alpha\r\n\r\n---\r\n\r\n# Beta\r\n\r\n---\r\n\r\n# Gamma\r\n`);
  await withWexa("strip-unreadable-move-up", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    // The block is slide text to the deck model: the first of four slides.
    await waitFor(async () => (await thumbTitles(d)).join() === "title: [unclosed,Alpha,Beta,Gamma", 20000, "four thumbnails");
    const win = programWindow(s);
    const centre = async (el) => {
      const r = await el.getRect();
      return [win.x + Math.round(r.x + r.width / 2), win.y + Math.round(r.y + r.height / 2)];
    };
    xdotool("mousemove", "--sync", ...(await centre(await thumb(d, 2))), "click", "3");
    const menu = await find(d, By.css("[aria-label='Slide options']"), "Beta's menu");
    const up = await menu.findElement(By.css("[data-action='moveUp']"));
    assert.equal(await up.getText(), "Move up");
    xdotool("mousemove", "--sync", ...(await centre(up)), "click", "1");
    await waitFor(async () => (await thumbTitles(d)).join() === "title: [unclosed,Beta,Alpha,Gamma", 5000, "Beta above Alpha");

    xdotool("key", "--clearmodifiers", "ctrl+s");
    await waitFor(() => readFileSync(deck, "utf8").includes("Beta\r\n\r\n---\r\n\r\n# Alpha"), 10000, "the moved slides saved");
    assert.equal(readFileSync(deck, "utf8"), `${block}# Beta\r\n\r\n---\r\n\r\n# Alpha\r\n\r\n---\r\n\r\n# Gamma\r\n`);
  });
});
