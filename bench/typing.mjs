// Typing latency in the real program, through WebDriver: 200 characters typed
// into the middle slide of a 300-slide deck, each timed inside the page from
// its key event to the frame in which the slide strip's thumbnail shows it.
// Keys are sent one at a time, each after the last one has shown.
// Run under a display, after building:
//   WEXA_BINARY=build-wire/wexa DISPLAY=:94 node bench/typing.mjs [characters]
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";

const characters = Number(process.argv[2] ?? 200);
const slideCount = 300;
const middle = slideCount / 2;

function deckText(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    const kind = i % 3;
    if (kind === 0) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- second point\n- **bold** and *italic*\n`);
    else if (kind === 1) slides.push(`## Slide ${i}\n\nA paragraph of text for slide ${i}, long enough to wrap across the line.\n`);
    else slides.push(`## Slide ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`);
  }
  return `---\ntitle: Typing bench\n---\n${slides.join("\n---\n")}`;
}

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// Letters only: the text stays one word, so what was typed is exactly what the thumbnail shows.
const typed = Array.from({ length: characters }, (_, i) => "abcdefghijklmnopqrstuvwxyz"[i % 26]).join("");

const home = makeHome();
const deck = path.join(home.HOME, "typing-300.md");
writeFileSync(deck, deckText(slideCount));

const s = await startWexa({ args: [deck] });
const latencies = [];
const inDom = [];
try {
  await s.ready();
  const d = s.driver;
  await waitFor(
    async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === slideCount,
    20000,
    "the deck's thumbnails",
  );
  // The strip's click puts the cursor at the start of the middle slide; End takes it past its title.
  const thumb = await d.findElement(By.css(`.slide-thumb[data-slide-position='${middle}']`));
  await d.executeScript("arguments[0].scrollIntoView({ block: 'center' })", thumb);
  await thumb.click();
  await d.actions().sendKeys(Key.END).perform();
  await waitFor(
    async () => d.executeScript(`return !!document.querySelector(".slide-thumb[data-slide-position='${middle}'] .slide-frame")`),
    5000,
    "the middle thumbnail drawn",
  );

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
    await waitFor(async () => (await d.executeScript("return window.__typing.results.length")) > i, 5000, `key ${i + 1} shown`);
  }
  for (const r of await d.executeScript("return window.__typing.results")) {
    latencies.push(r.shown);
    inDom.push(r.inDom);
  }
} finally {
  await s.close();
}

const median = percentile(latencies, 50);
console.log(`deck: ${slideCount} slides; typed into slide ${middle + 1}: ${latencies.length} characters`);
console.log(`key to strip shown, median: ${median.toFixed(1)} ms (target under 16 ms: ${median < 16 ? "met" : "missed"})`);
console.log(`key to strip shown, p95:    ${percentile(latencies, 95).toFixed(1)} ms`);
console.log(`key to strip shown, max:    ${Math.max(...latencies).toFixed(1)} ms`);
console.log(`key to the thumbnail's DOM holding it (before the frame), median: ${percentile(inDom, 50).toFixed(1)} ms, p95: ${percentile(inDom, 95).toFixed(1)} ms`);
