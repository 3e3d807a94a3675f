// A deck and a theme written to attack the page, drawn by the real program
// in the slide strip and the single-screen view and exported as HTML and PDF. The page holds a bridge to
// the user's files, so no text of a deck may run as script there. The
// content-security policy would stop an inline handler from running, so the
// checks do not wait for a script to run: an event attribute, a script
// address or a foreign script element in the page is already a failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { By, Key } from "selenium-webdriver";
import { answerDialogs, find, makeHome, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 240000 };
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");
const deckText = readFileSync(path.join(fixtures, "hostile.md"), "utf8");
const deckBody = deckText.replace(/^---\n[\s\S]*?\n---\n/, "");
// Slides are cut at every line that is exactly `---`.
const slideCount = deckBody.split("\n").filter((l) => l === "---").length + 1;

/** A home with the hostile deck and the hostile theme in the user's theme folder. */
function hostileHome() {
  const home = makeHome();
  const deck = path.join(home.HOME, "talk", "hostile.md");
  mkdirSync(path.dirname(deck), { recursive: true });
  copyFileSync(path.join(fixtures, "hostile.md"), deck);
  const themes = path.join(home.XDG_CONFIG_HOME, "wexa", "themes");
  mkdirSync(themes, { recursive: true });
  copyFileSync(path.join(fixtures, "hostile-theme.yaml"), path.join(themes, "hostile.yaml"));
  return { home, deck };
}

// The recorder: every payload calls window.__pwned; a watcher notes every
// element that ever carries an event attribute, even for a moment (the
// diagram library draws in a scratch element before it hands the drawing
// back).
const installRecorder = `
  window.__pwnedCalls = [];
  window.__pwned = (what) => { window.__pwnedCalls.push(String(what)); };
  window.__seen = [];
  const note = (el) => {
    if (el.nodeType !== 1) return;
    for (const a of el.attributes) if (/^on/i.test(a.name)) window.__seen.push(el.localName + " " + a.name);
    if (el.localName === "script" && !el.src) window.__seen.push("inline script " + el.textContent.slice(0, 40));
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes") note(r.target);
      for (const n of r.addedNodes) { note(n); if (n.querySelectorAll) n.querySelectorAll("*").forEach(note); }
    }
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true });
`;

// Everything wrong in the page as it stands.
const findProblems = `
  const found = [];
  const ADDRESS = new Set(["href", "xlink:href", "src", "srcset", "action", "formaction", "poster", "data", "background", "cite"]);
  const SCRIPT_URL = /^(?:javascript|vbscript|livescript):|^data:(?:text\\/html|application\\/xhtml)/;
  for (const el of document.querySelectorAll("*")) {
    for (const a of el.attributes) {
      const name = a.name.toLowerCase();
      const value = a.value.replace(/[\\u0000-\\u0020]+/g, "").toLowerCase();
      if (name.startsWith("on") || name === "srcdoc") found.push(el.localName + " " + name);
      if (ADDRESS.has(name) && SCRIPT_URL.test(value)) found.push(el.localName + " " + name + "=" + a.value.slice(0, 60));
      if ((ADDRESS.has(name) || name === "style") && value.includes("pwned.invalid")) found.push(el.localName + " loads " + a.value.slice(0, 60));
      // An SVG document as a link target runs its own scripts.
      if ((name === "href" || name === "xlink:href") && value.startsWith("data:")) found.push(el.localName + " " + name + " data");
    }
  }
  for (const el of document.querySelectorAll("iframe, object, embed, frame, base, meta[http-equiv], form, body script, .slide-frame style:not(svg style), .slide-frame link")) {
    found.push("<" + el.localName + ">");
  }
  for (const s of document.styleSheets) {
    try { for (const r of s.cssRules) if (r.cssText.includes("pwned.invalid")) found.push("style rule " + r.cssText.slice(0, 60)); } catch {}
  }
  if (document.title === "PWNED") found.push("document title");
  for (const e of performance.getEntriesByType("resource")) if (e.name.includes("pwned.invalid")) found.push("request " + e.name);
  return { found, calls: window.__pwnedCalls ?? null, seen: window.__seen ?? null };
`;

async function assertClean(d, where) {
  const { found, calls, seen } = await d.executeScript(findProblems);
  assert.deepEqual(found, [], `${where}: the page holds something that could run`);
  if (calls !== null) assert.deepEqual(calls, [], `${where}: a payload ran`);
  if (seen !== null) assert.deepEqual(seen, [], `${where}: an event attribute or inline script appeared`);
}

const thumbCount = (d) => d.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length");

/** Waits until every diagram in `scope` has drawn or failed. */
async function diagramsSettled(d, scope, ms = 90000) {
  await waitFor(
    async () =>
      d.executeScript(
        `const box = document.querySelector(arguments[0]);
         if (!box) return false;
         const all = [...box.querySelectorAll('[data-mermaid-src]')];
         return all.every((el) => el.querySelector('svg') || el.textContent.startsWith('⚠'));`,
        scope,
      ),
    ms,
    `the diagrams in ${scope}`,
  );
}

async function stripShowsDeck(d) {
  await waitFor(
    async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === slideCount,
    20000,
    `${slideCount} thumbnails`,
  );
  // Thumbnails draw once they come near the visible part of the strip.
  await waitFor(
    async () => {
      await d.executeScript("document.querySelector('.slide-thumb:not(:has(.slide-frame))')?.scrollIntoView()");
      return (await thumbCount(d)) === slideCount;
    },
    30000,
    `${slideCount} drawn thumbnails`,
  );
  await diagramsSettled(d, ".slides-panel, body");
}

/** The hostile text is there, as text, and the theme file was read: the checks are not vacuous. */
async function deckIsShown(d, { themed = true } = {}) {
  const text = await d.executeScript("return [...document.querySelectorAll('.slide-thumb .slide-frame')].map((f) => f.textContent).join('\\n')");
  assert.match(text, /x onmouseover=window\.__pwned\('srcattr'\) y/);
  assert.match(text, /<img src=x onerror=window\.__pwned\('progress'\)>/);
  // The theme file's one plain font is in use.
  if (themed) assert.equal(
    await d.executeScript("return getComputedStyle(document.querySelector('.slide-thumb .slide-frame')).getPropertyValue('--sl-font-title').trim()"),
    "Georgia, serif",
  );
}

/** Presents from the first slide and checks every slide of the single-screen view. */
async function presentAll(d) {
  await d.executeScript("document.querySelector('.app-present-button').click()");
  await waitFor(async () => d.executeScript("return !!document.querySelector('.pres-overlay .slide-frame')"), 15000, "the single-screen view");
  for (let i = 0; i < slideCount; i++) {
    await diagramsSettled(d, ".pres-overlay");
    await assertClean(d, `single-screen view, slide ${i + 1}`);
    if (i + 1 < slideCount) {
      const before = await d.executeScript("return document.querySelector('.pres-overlay .slide-frame').textContent");
      await d.actions().sendKeys(Key.ARROW_RIGHT).perform();
      await waitFor(
        async () => (await d.executeScript("return document.querySelector('.pres-overlay .slide-frame')?.textContent")) !== before,
        10000,
        `slide ${i + 2}`,
      );
    }
  }
  // The diagram slide drew its diagrams, and the one that tried a hidden setting was refused.
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => d.executeScript("return !document.querySelector('.pres-overlay')"), 10000, "the view to close");
}

/** Clicks the element at `xpath` once it is there. */
async function clickWhenThere(d, xpath, what) {
  const el = await find(d, By.xpath(xpath), what);
  await el.click();
}

/** Runs File › Export › `label` through the menus. */
async function exportMenu(d, label) {
  const entry = (text) => `//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${text}']]`;
  const menuOpen = () => d.executeScript("return !!document.querySelector('.btn-group-anchor .btn-group-menu')");
  const subOpen = () => d.executeScript("return !!document.querySelector('.btn-group-menu--sub')");
  if (!(await menuOpen())) {
    await clickWhenThere(d, "//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='File']", "File menu");
  }
  // The submenu opens when the pointer comes over its entry, and a click toggles it.
  const sub = await find(d, By.xpath(entry("Export")), "the Export entry");
  await d.actions().move({ origin: sub }).perform();
  await waitFor(async () => (await subOpen()) || (await sub.click(), await subOpen()), 5000, "the Export submenu");
  await clickWhenThere(d, entry(label), `${label} entry`);
}

// The written HTML file, read back inertly by the page's own parser: no
// script, no event attribute, no script address, nothing outside its element.
const fileProblems = `
  const doc = new DOMParser().parseFromString(arguments[0], "text/html");
  const found = [];
  const ADDRESS = new Set(["href", "xlink:href", "src", "srcset", "action", "formaction", "poster", "data", "background", "cite"]);
  const SCRIPT_URL = /^(?:javascript|vbscript|livescript):|^data:(?:text\\/html|application\\/xhtml)/;
  for (const el of doc.querySelectorAll("script, iframe, object, embed, frame, base, meta[http-equiv], form, link")) found.push("<" + el.localName + ">");
  for (const el of doc.querySelectorAll("*")) {
    for (const a of el.attributes) {
      const name = a.name.toLowerCase();
      const value = a.value.replace(/[\\u0000-\\u0020]+/g, "").toLowerCase();
      if (name.startsWith("on") || name === "srcdoc") found.push(el.localName + " " + name);
      if (ADDRESS.has(name) && SCRIPT_URL.test(value)) found.push(el.localName + " " + name + "=" + a.value.slice(0, 60));
      if ((ADDRESS.has(name) || name === "style") && value.includes("pwned.invalid")) found.push(el.localName + " loads " + a.value.slice(0, 60));
    }
  }
  if (doc.head.querySelectorAll("style").length !== 1) found.push("head styles " + doc.head.querySelectorAll("style").length);
  for (const st of doc.querySelectorAll("style")) if (st.textContent.includes("pwned.invalid")) found.push("style loads");
  return { found, slides: doc.querySelectorAll(".wexa-page").length, text: doc.body.textContent };
`;

/** Exports the open deck as HTML and as PDF, and checks both the files and the page meanwhile. */
async function exportBoth(d, dir) {
  const htmlPath = path.join(dir, "out.html");
  await answerDialogs(d, [htmlPath]);
  await exportMenu(d, "HTML (.html)");
  await waitFor(async () => existsSync(htmlPath) && statSync(htmlPath).size > 0, 120000, "the HTML file");
  // The web images of the deck (on hosts that do not exist) stay outside
  // the file, which the program reports in its own dialog.
  const noticeText = () =>
    d.executeScript("const el = document.querySelector('[role=dialog][aria-modal=true] .modal-text'); return el ? el.textContent : null");
  await waitFor(async () => (await noticeText()) !== null, 30000, "the notice of what stayed outside the file");
  assert.doesNotMatch(await noticeText(), /failed/i);
  assert.match(await noticeText(), /could not be embedded/);
  await d.findElement(By.xpath("//*[@role='dialog']//button[normalize-space()='OK']")).click();
  // The off-screen slides were drawn in this page: the watcher saw them.
  await assertClean(d, "after exporting HTML");
  const { found, slides, text } = await d.executeScript(fileProblems, readFileSync(htmlPath, "utf8"));
  assert.deepEqual(found, [], "the HTML file holds something that could run");
  assert.equal(slides, slideCount);
  assert.match(text, /x onmouseover=window\.__pwned\('srcattr'\) y/);

  const pdfPath = path.join(dir, "out.pdf");
  await waitFor(async () => d.executeScript("return !document.querySelector('.wexa-offscreen')"), 30000, "the HTML export to end");
  await exportMenu(d, "PDF (.pdf)");
  await answerDialogs(d, [pdfPath]);
  await clickWhenThere(d, "//*[@role='dialog']//button[normalize-space()='Export']", "Export PDF dialog's Export button");
  await waitFor(async () => existsSync(pdfPath) && statSync(pdfPath).size > 0, 120000, "the PDF file");
  assert.equal(readFileSync(pdfPath).subarray(0, 5).toString(), "%PDF-");
  await assertClean(d, "after exporting PDF");
}

test("a hostile deck opened after the recorder is in place runs nothing, in the strip, the single-screen view and the HTML and PDF exports", T, async () => {
  const { home, deck } = hostileHome();
  await withWexa("security-recorder-first", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    await d.executeScript(installRecorder);
    await answerDialogs(d, [deck]);
    await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
    await stripShowsDeck(d);
    await assertClean(d, "strip and editor");
    await deckIsShown(d);
    // Diagrams: drawn strictly, and the one whose settings a rewrite could not reach is refused.
    const diagrams = await d.executeScript(
      "return [...document.querySelectorAll('.slide-thumb [data-mermaid-src]')].map((el) => el.querySelector('svg') ? 'drawn' : el.textContent)",
    );
    assert.equal(diagrams.length, 4);
    assert.match(diagrams[3], /Diagram refused/);
    await presentAll(d);
    await assertClean(d, "after the presentation");
    await exportBoth(d, path.dirname(deck));
  });
});

test("a hostile deck opened from the command line leaves nothing that could run", T, async () => {
  const { home, deck } = hostileHome();
  await withWexa("security-command-line", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stripShowsDeck(d);
    // The recorder comes after the first drawing here; the page itself is the evidence.
    await assertClean(d, "strip and editor");
    await deckIsShown(d);
    await d.executeScript(installRecorder);
    // A fresh drawing of every slide, now watched.
    await presentAll(d);
    await assertClean(d, "after the presentation");
  });
});

// A deck that was never saved has no folder: its relative media paths stay
// as decoded text in the slide markup, the case where a rewrite of that
// markup once turned link text into attributes.
test("the same text in an unsaved deck runs nothing either", T, async () => {
  const { home } = hostileHome();
  await withWexa("security-unsaved", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    await d.executeScript(installRecorder);
    await d.actions().keyDown(Key.CONTROL).sendKeys("n").keyUp(Key.CONTROL).perform();
    // The whole body at once, as a paste would bring it (typing it would be
    // re-indented and completed by the editor). The editor holds the body
    // only; the front matter is covered by the saved deck above.
    const put = await d.executeScript(
      `const content = document.querySelector('.cm-content');
       const view = content && content.cmTile && content.cmTile.root && content.cmTile.root.view;
       if (!view) return false;
       view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } });
       return true;`,
      deckBody,
    );
    assert.equal(put, true, "the editor took the text");
    await stripShowsDeck(d);
    await assertClean(d, "strip of the unsaved deck");
    await deckIsShown(d, { themed: false });
    await presentAll(d);
    await assertClean(d, "after presenting the unsaved deck");
  });
});
