// Typing latency in the real program, through WebDriver, on decks of several
// sizes: characters typed into the middle slide, each timed inside the page
// from its key event to the frame in which the slide strip's thumbnail shows
// it. Keys are sent one at a time, each after the last one has shown.
// Run under a display, after building:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/typing.mjs [--sizes=300,1000,3000] [--characters=80]
// WEXA_BINARY picks another build of the program.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { deckRead, deckText, numberArg, percentile, showThumbnail, sizesFromArgs } from "./common.mjs";

const sizes = sizesFromArgs();
const characters = numberArg("characters", 80);

// Letters only: the text stays one word, so what was typed is exactly what the thumbnail shows.
const typed = Array.from({ length: characters }, (_, i) => "abcdefghijklmnopqrstuvwxyz"[i % 26]).join("");

async function typingRun(slideCount) {
  const middle = Math.floor(slideCount / 2);
  const home = makeHome();
  const deck = path.join(home.HOME, `typing-${slideCount}.md`);
  writeFileSync(deck, deckText(slideCount, "Typing bench"));
  const s = await startWexa({ home, args: [deck] });
  const shown = [];
  const inDom = [];
  try {
    await s.ready();
    const d = s.driver;
    await deckRead(d, slideCount);
    await showThumbnail(d, middle);
    await d.findElement(By.css(`.slide-thumb[data-slide-position='${middle}']`)).click();
    await d.actions().sendKeys(Key.END).perform();
    await new Promise((r) => setTimeout(r, 500));

    // One recorder for the whole run: each key's time stamp, and the frame
    // after the thumbnail first holds the text typed up to that key.
    await d.executeScript(
      `const position = arguments[0];
       const rec = (window.__typing = { pending: null, results: [] });
       const frame = () => document.querySelector(".slide-thumb[data-slide-position='" + position + "'] .slide-frame");
       const base = frame().textContent.match(/Slide \\d+/)[0];
       window.addEventListener('keydown', (e) => {
         if (e.key.length !== 1) return;
         rec.pending = { t0: e.timeStamp, want: base + (rec.typed = (rec.typed ?? '') + e.key) };
       }, true);
       const list = document.querySelector('.slides-panel-list');
       new MutationObserver(() => {
         const p = rec.pending;
         if (!p || !(frame()?.textContent ?? '').includes(p.want)) return;
         rec.pending = null;
         const inDom = performance.now() - p.t0;
         requestAnimationFrame(() => {
           const c = new MessageChannel();
           c.port1.onmessage = () => rec.results.push({ inDom, shown: performance.now() - p.t0 });
           c.port2.postMessage(0);
         });
       }).observe(list, { subtree: true, childList: true, characterData: true });`,
      middle,
    );

    for (let i = 0; i < typed.length; i++) {
      await d.actions().sendKeys(typed[i]).perform();
      await waitFor(async () => (await d.executeScript("return window.__typing.results.length")) > i, 10000, `key ${i + 1} shown`);
    }
    for (const r of await d.executeScript("return window.__typing.results")) {
      shown.push(r.shown);
      inDom.push(r.inDom);
    }
  } finally {
    await s.close();
  }
  return { shown, inDom };
}

const rows = [];
for (const size of sizes) {
  const r = await typingRun(size);
  rows.push({ size, ...r });
  console.log(`${size} slides: ${r.shown.length} characters typed into slide ${Math.floor(size / 2) + 1}`);
}

const cell = (xs, p) => `${percentile(xs, p).toFixed(1)} ms`.padStart(10);
console.log("");
console.log(`${"".padEnd(44)}${rows.map((r) => `${r.size} slides`.padStart(12)).join("")}`);
console.log(`${"key to thumbnail shown, median".padEnd(44)}${rows.map((r) => cell(r.shown, 50).padStart(12)).join("")}`);
console.log(`${"key to thumbnail shown, p95".padEnd(44)}${rows.map((r) => cell(r.shown, 95).padStart(12)).join("")}`);
console.log(`${"key to thumbnail's DOM holding it, median".padEnd(44)}${rows.map((r) => cell(r.inDom, 50).padStart(12)).join("")}`);
const first = rows[0];
const last = rows[rows.length - 1];
if (rows.length > 1) {
  console.log(`${last.size} against ${first.size} slides, median: ${(percentile(last.shown, 50) / percentile(first.shown, 50)).toFixed(2)} times`);
}
