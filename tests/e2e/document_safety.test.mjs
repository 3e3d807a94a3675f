// The user's words survive the keyboard: undo stops at the loaded document,
// a question owns the keys, the interface scale zooms the page but not
// presentations, and a second monitor still gives a presentation to leave.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, cpSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { answerDialogs, editorText, makeHome, pageTime, repoRoot, screenshot, settled, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 180000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

const docTitle = (d) => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent ?? null");
const dialogText = (d) =>
  d.executeScript("const el = document.querySelector('[role=dialog][aria-modal=true]'); return el ? el.textContent : null");
const ctrl = (d, key) => d.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

/** Stores settings and restarts the page, which reads them once at start. */
async function withSettings(s, settings) {
  await s.reload(
    `const stored = JSON.parse(localStorage.getItem("wexa:settings") || "{}");
     localStorage.setItem("wexa:settings", JSON.stringify({ ...stored, ...${JSON.stringify(settings)} }));
     location.reload();`,
  );
}

// The editor's whole text, not only the lines it has in the page.
const wholeText = (d) =>
  d.executeScript(
    `const content = document.querySelector('.cm-content');
     const view = content && content.cmTile && content.cmTile.root && content.cmTile.root.view;
     return view ? view.state.doc.toString() : null;`,
  );

async function openDeck(d, deck) {
  await answerDialogs(d, [deck]);
  await ctrl(d, "o");
  await waitFor(async () => (await docTitle(d)) === path.basename(deck), 15000, `the deck ${path.basename(deck)}`);
}

/** Waits for talk.md, types into its last slide by keys and answers the editor's text once it is marked unsaved. */
async function editTalk(d) {
  await waitFor(async () => (await docTitle(d)) === "talk.md", 15000, "the deck");
  await d.findElement(By.css(".cm-content")).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await d.actions().sendKeys(" edited").perform();
  await waitFor(async () => (await docTitle(d)) === "talk.md *", 5000, "the unsaved mark");
  return editorText(d);
}

function sampleCopy(home) {
  const dir = path.join(home.HOME, "decks");
  mkdirSync(dir, { recursive: true });
  cpSync(path.join(repoRoot, "examples", "assets"), path.join(dir, "assets"), { recursive: true });
  const deck = path.join(dir, "sample-deck.md");
  copyFileSync(path.join(repoRoot, "examples", "sample-deck.md"), deck);
  return deck;
}

test("undo right after opening changes nothing, on disk or on screen; after a second open it stays in that deck", T, async () => {
  const home = makeHome();
  const deck = sampleCopy(home);
  const second = path.join(path.dirname(deck), "second.md");
  writeFileSync(second, "# Second deck\n\nIts own words.\n");
  const original = readFileSync(deck, "utf8");
  await withWexa("undo-after-open", { home }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    await withSettings(s, { autosaveIntervalSeconds: 2, showFrontmatter: true });
    await openDeck(d, deck);
    await d.findElement(By.css(".cm-content")).click();
    for (let k = 0; k < 5; k++) await ctrl(d, "z");
    // Three autosave intervals of the page's own clock: an autosave the undo
    // had started would have fired by then, however slow the machine, and
    // its write would have been answered.
    await pageTime(d, 3 * 2000);
    await settled(d);
    assert.equal(readFileSync(deck, "utf8"), original, "the file on disk is unchanged");
    assert.equal(await docTitle(d), "sample-deck.md", "no unsaved mark");
    assert.ok((await editorText(d)).startsWith("---"), "the editor still shows the deck");

    await openDeck(d, second);
    await d.findElement(By.css(".cm-content")).click();
    for (let k = 0; k < 5; k++) await ctrl(d, "z");
    await settled(d);
    assert.equal(await editorText(d), "# Second deck\n\nIts own words.\n");
    assert.equal(await docTitle(d), "second.md");
    await ctrl(d, "s");
    // A save the key started has been answered once the page has settled.
    await settled(d);
    assert.equal(readFileSync(second, "utf8"), "# Second deck\n\nIts own words.\n");
  });
});

// A long deck is taken into the editor a frame or two after it is read;
// keys typed from the open shortcut on land in it, never in the deck before.
test("keys typed as a long deck opens land in it, and undo then stops at it", T, async () => {
  const home = makeHome();
  const first = path.join(home.HOME, "first.md");
  writeFileSync(first, "# First deck\n\nIts own words.\n");
  const long = path.join(home.HOME, "long.md");
  const longText = Array.from({ length: 600 }, (_, i) => `## Slide ${i + 1}\n\nA paragraph of text for slide ${i + 1}.\n`).join("\n---\n\n");
  writeFileSync(long, longText);
  await withWexa("keys-as-long-deck-opens", { home }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    await openDeck(d, first);
    await d.findElement(By.css(".cm-content")).click();
    await d.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys("x").perform();
    await waitFor(async () => (await wholeText(d))?.includes("x"), 10000, "the key in the first deck");
    await ctrl(d, "s");
    await settled(d);

    await answerDialogs(d, [long]);
    // The keys follow the shortcut at once: the deck is read and taken in meanwhile.
    await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).sendKeys("Hi").perform();
    await waitFor(async () => (await wholeText(d)) === `Hi${longText}`, 20000, "the keys at the start of the long deck", {
      seen: () => wholeText(d).then((t) => t?.slice(0, 60)),
    });
    for (let k = 0; k < 5; k++) await ctrl(d, "z");
    await settled(d);
    assert.equal(await wholeText(d), longText, "undo stops at the deck as it was read");
    assert.equal(await docTitle(d), "long.md");
    assert.equal(readFileSync(first, "utf8"), "x# First deck\n\nIts own words.\n", "the first deck kept only its own key");
    assert.equal(readFileSync(long, "utf8"), longText);
  });
});

// A deck of megabytes shows its start while the rest is read: keys and the
// save shortcut typed meanwhile wait for the whole deck, so the file written
// is all of it with exactly those keys.
test("keys and a save typed while a deck of megabytes is read write the whole deck with the keys", T, async () => {
  const home = makeHome();
  const big = path.join(home.HOME, "big.md");
  const slide = `## Part\n\n${Array.from({ length: 400 }, (_, i) => `line ${i} of prose that fills the slide`).join("\n")}\n`;
  const bigText = Array(Math.ceil((10 * 1024 * 1024) / slide.length)).fill(slide).join("\n---\n");
  writeFileSync(big, bigText);
  await withWexa("keys-as-big-deck-opens", { home }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    await answerDialogs(d, [big]);
    await d.findElement(By.css(".cm-content")).click();
    await d
      .actions()
      .keyDown(Key.CONTROL)
      .sendKeys("o")
      .keyUp(Key.CONTROL)
      .sendKeys("Hi")
      .keyDown(Key.CONTROL)
      .sendKeys("s")
      .keyUp(Key.CONTROL)
      .perform();
    await waitFor(() => readFileSync(big, "utf8").length === bigText.length + 2, 60000, "the save of the deck with the keys");
    assert.equal(readFileSync(big, "utf8"), `Hi${bigText}`);
    await settled(d);
    assert.equal(await docTitle(d), "big.md", "saved, with no unsaved mark");
    for (let k = 0; k < 5; k++) await ctrl(d, "z");
    await settled(d);
    assert.equal((await wholeText(d)).length, bigText.length, "undo stops at the deck as it was read");
  });
});

// The cursor of a deck just opened is at its start, and so is what the
// editor shows, however far down the deck before was scrolled: for a deck
// taken in at once and for one taken in a frame or two later.
test("another deck opens showing its start, wherever the one before was scrolled", T, async () => {
  const home = makeHome();
  const deckOf = (name, slides) => {
    const file = path.join(home.HOME, name);
    writeFileSync(file, Array.from({ length: slides }, (_, i) => `## ${name} ${i + 1}\n\nWords of slide ${i + 1}.\n`).join("\n---\n\n"));
    return file;
  };
  const short = deckOf("short.md", 60);
  const long = deckOf("long.md", 600);
  const shown = (d) =>
    d.executeScript(
      `const scroller = document.querySelector('.cm-scroller');
       const box = scroller.getBoundingClientRect();
       const first = [...document.querySelectorAll('.cm-line')].find((l) => l.getBoundingClientRect().bottom > box.top);
       return { top: scroller.scrollTop, first: first ? first.textContent : null };`,
    );
  await withWexa("open-at-start", { home }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    for (const [from, to] of [
      [long, short],
      [short, long],
    ]) {
      await openDeck(d, from);
      await d.findElement(By.css(".cm-content")).click();
      await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
      await waitFor(async () => (await shown(d)).top > 0, 10000, `${path.basename(from)} scrolled down`);
      await openDeck(d, to);
      const start = `## ${path.basename(to)} 1`;
      await waitFor(async () => (await shown(d)).first === start, 15000, `${path.basename(to)} shown from its first line`, {
        seen: () => shown(d),
      });
      await settled(d);
      assert.deepEqual(await shown(d), { top: 0, first: start });
    }
  });
});

test("with the unsaved-changes question up, Tab, typing and Enter do not reach the document", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "talk.md");
  writeFileSync(deck, "# Talk\n");
  await withWexa("modal-keyboard", { home, args: [deck] }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    const before = await editTalk(d);

    await ctrl(d, "n");
    await waitFor(async () => (await dialogText(d))?.includes("“talk.md” has unsaved changes"), 5000, "the question naming the file");
    assert.equal(await d.executeScript("return document.activeElement.textContent"), "Cancel");
    await d.actions().sendKeys(Key.TAB, Key.TAB, Key.TAB, "typedwords", Key.TAB).perform();
    assert.ok(await d.executeScript("return !!document.activeElement.closest('[role=dialog]')"), "focus stays in the question");
    assert.equal(await editorText(d), before);
    // Focus went round to Save and on to Cancel: Enter cancels.
    await d.actions().sendKeys(Key.TAB, Key.TAB).perform();
    assert.equal(await d.executeScript("return document.activeElement.textContent"), "Cancel");
    await d.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await dialogText(d)) === null, 5000, "the question gone");
    assert.equal(await editorText(d), before);
    assert.equal(readFileSync(deck, "utf8"), "# Talk\n");
    assert.ok(await d.executeScript("return document.activeElement.classList.contains('cm-content')"), "focus back in the editor");
  });
});

test("a deck changed on disk during a presentation over unsaved edits: Return, Right and one Escape are the slides'; the question comes after", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "talk.md");
  writeFileSync(deck, "# One\n\n---\n\n## Two\n\n---\n\n## Three\n");
  await withWexa("outside-change-presenting", { home, args: [deck] }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    const before = await editTalk(d);
    await d.actions().sendKeys(Key.F5).perform();
    const counter = () => d.executeScript("return document.querySelector('.pres-overlay .pres-hud__counter')?.textContent ?? null");
    await waitFor(async () => (await counter()) === "1 / 3", 10000, "the presentation");

    writeFileSync(deck, "# Theirs\n");
    await waitFor(
      () => d.executeScript("const el = document.querySelector('.pres-question-waiting'); return el && getComputedStyle(el).opacity === '1' ? el.textContent : null"),
      15000,
      "the presentation saying a question waits",
    );
    assert.equal(await dialogText(d), null, "no dialog under the cover");
    await d.actions().sendKeys(Key.ENTER).perform();
    await d.actions().sendKeys(Key.ARROW_RIGHT).perform();
    await waitFor(async () => (await counter()) === "2 / 3", 5000, "Right moving the slides");
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await dialogText(d))?.includes("File changed externally"), 5000, "the question after the presentation");
    assert.equal(await counter(), null, "one Escape ended the presentation");
    assert.equal(await d.executeScript("return document.activeElement.textContent"), "Save As…");
    assert.equal(await editorText(d), before, "the edits kept");
    assert.equal(readFileSync(deck, "utf8"), "# Theirs\n");
  });
});

test("an interface scale of 1.25 zooms the window's chrome, while a presentation still fills the screen", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "long.md");
  const bullets = Array.from({ length: 28 }, (_, i) => `- Bullet ${i + 1}: a line of text long enough to wrap once in the column`).join("\n");
  // The last slide keeps one column, so only auto-fit can show all 28 bullets.
  writeFileSync(deck, `# Scale\n\n---\n\n## Two columns\n\n${bullets}\n\n---\n\n<!-- layout: title-content -->\n## Twenty-eight bullets\n\n${bullets}\n`);
  await withWexa("ui-scale", { home }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    // The toolbar's height as drawn on the screen: its CSS height times the
    // window's zoom (the window's width over the page's).
    const toolbarRows = () =>
      d.executeScript("return document.querySelector('.toolbar').getBoundingClientRect().height * outerWidth / innerWidth");
    const plain = await toolbarRows();
    await withSettings(s, { uiScale: 1.25 });
    await openDeck(d, deck);
    await waitFor(async () => Math.abs((await toolbarRows()) / plain - 1.25) < 0.05, 10000, "the window zoomed");
    const zoomed = await toolbarRows();
    assert.ok(Math.abs(zoomed / plain - 1.25) < 0.05, `toolbar ${plain} → ${zoomed} rows`);

    await waitFor(
      () => d.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length === 3"),
      15000,
      "the thumbnails",
    );
    await d.findElement(By.css(".cm-content")).click();
    await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await settled(d);
    mkdirSync(artifacts, { recursive: true });
    await screenshot(s, path.join(artifacts, "ui-scale-main-window.png"));

    await d.actions().keyDown(Key.SHIFT).sendKeys(Key.F5).keyUp(Key.SHIFT).perform();
    await waitFor(() => d.executeScript("return !!document.querySelector('.pres-slide-frame .slide-frame')"), 10000, "the presentation");
    // Shrunk text reflows across the whole region: each bullet stays one
    // line, and as many show as fit at the floor (one-line bullets of this
    // theme need less than it for all 28).
    const measure = () =>
      d.executeScript(`
        const body = document.querySelector('.pres-slide-frame .sl-body').getBoundingClientRect();
        const items = [...document.querySelectorAll('.pres-slide-frame .sl-body li')].map((li) => li.getBoundingClientRect());
        return { shown: items.filter((r) => r.bottom <= body.bottom + 0.5).length,
                 oneLine: items.every((r) => r.height < items[0].height * 1.5), total: items.length,
                 transform: document.querySelector('.pres-slide-frame .sl-body > div')?.style.transform ?? null };`);
    // Auto-fit measures after fonts and frames: read it once a settled page measures the same twice.
    await d.executeAsyncScript("const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done());");
    let fit;
    await waitFor(
      async () => {
        const before = JSON.stringify(await measure());
        await settled(d);
        fit = await measure();
        return JSON.stringify(fit) === before;
      },
      30000,
      "auto-fit to settle",
      { seen: () => fit },
    );
    delete fit.transform;
    await screenshot(s, path.join(artifacts, "ui-scale-presenting.png"));
    // The slide spans the screen's width, drawn at the screen's own size.
    const covered = await d.executeScript(`const w = innerWidth, h = innerHeight;
      return [[2, h / 2], [w - 2, h / 2], [w / 2, 2], [w / 2, h - 2]].map(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.pres-overlay'));`);
    assert.deepEqual(covered, [true, true, true, true], "the overlay covers the window");
    const frameEdges = await d.executeScript(`const w = innerWidth, h = innerHeight;
      return [[3, h / 2], [w - 3, h / 2]].map(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.pres-slide-frame'));`);
    assert.deepEqual(frameEdges, [true, true], "the slide fills the width");
    assert.ok(fit.oneLine && fit.shown >= 22 && fit.total === 28, `bullets shown: ${JSON.stringify(fit)}`);
    assert.equal(await d.executeScript("return outerWidth / innerWidth"), 1, "the presentation drawn unzoomed");
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(() => d.executeScript("return !document.querySelector('.pres-overlay')"), 5000, "the presentation ended");
    await waitFor(async () => Math.abs((await toolbarRows()) / plain - 1.25) < 0.05, 10000, "the interface zoomed again");
  });
});

test("with two monitors the default mode shows the presenter view and opens the audience window, and Escape ends both", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "two.md");
  writeFileSync(deck, "# One\n\n---\n\n## Two\n");
  await withWexa("two-monitors", { home, args: [deck] }, async (s) => {
    await s.ready(60000);
    const d = s.driver;
    await waitFor(async () => (await docTitle(d)) === "two.md", 15000, "the deck");
    const monitor = (name, x) => ({ name, position: { x, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 });
    await d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "test.monitors", args: {monitors: arguments[0]}}))
         .then(() => done(), (e) => done(e.message));`,
      [monitor("MAIN", 0), monitor("PROJECTOR", 1920)],
    );
    await d.findElement(By.css(".cm-content")).click();
    await d.actions().sendKeys(Key.F5).perform();
    await waitFor(() => d.executeScript("return !!document.querySelector('.pres-presenter .slide-frame')"), 10000, "the presenter view");
    const audienceOpen = () =>
      d.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.exists", args: {label: "audience"}}))
           .then((v) => done(v), (e) => done(e.message));`,
      );
    await waitFor(async () => (await audienceOpen()) === true, 10000, "the audience window");
    mkdirSync(artifacts, { recursive: true });
    await screenshot(s, path.join(artifacts, "two-monitors-presenting.png"));
    // The projector goes away and comes back: the presenter is told meanwhile.
    const setMonitors = (list) =>
      d.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "test.monitors", args: {monitors: arguments[0]}}))
           .then(() => done(), (e) => done(e.message));`,
        list,
      );
    const gone = () =>
      d.executeScript("const el = document.querySelector('.pres-audience-gone'); return el && getComputedStyle(el).opacity === '1' ? el.textContent : null");
    await setMonitors([monitor("MAIN", 0)]);
    await waitFor(async () => (await gone()) !== null, 10000, "the presenter told the audience screen is gone");
    assert.equal(await audienceOpen(), true, "the audience window kept");
    await setMonitors([monitor("MAIN", 0), monitor("PROJECTOR", 1920)]);
    await waitFor(async () => (await gone()) === null, 10000, "the audience screen back");
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(() => d.executeScript("return !document.querySelector('.pres-presenter, .pres-overlay')"), 5000, "the presentation ended");
    await waitFor(async () => (await audienceOpen()) === false, 10000, "the audience window closed");
  });
});
