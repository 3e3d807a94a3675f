// The slide strip of a 300-slide deck in the real program, through WebDriver:
// the time from the open shortcut to every thumbnail being shown (boxes for
// all slides, and the ones in view drawn), and the time for the strip to
// settle after a one-character edit. Times are taken inside the page, from
// the key's event to the frame after the last change, so the driver's own
// round trips do not count.
// Run under a display, after building:
//   WEXA_BINARY=build-wire/wexa DISPLAY=:94 node bench/strip.mjs [runs]
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { answerDialogs, makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 3);
const slideCount = 300;
const edits = 15;

function deckText(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    const kind = i % 3;
    if (kind === 0) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- second point\n- **bold** and *italic*\n`);
    else if (kind === 1) slides.push(`## Slide ${i}\n\nA paragraph of text for slide ${i}, long enough to wrap across the line.\n`);
    else slides.push(`## Slide ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`);
  }
  return `---\ntitle: Strip bench\n---\n${slides.join("\n---\n")}`;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Resolves after the frame that shows the current DOM has been produced.
const afterPaintJs = `const afterPaint = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => r(performance.now()); c.port2.postMessage(0); }));`;

async function openTime(s, deck) {
  const d = s.driver;
  await answerDialogs(d, [deck]);
  return d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const count = arguments[0];
     ${afterPaintJs}
     const allShown = () => {
       const list = document.querySelector('.slides-panel-list');
       const thumbs = document.querySelectorAll('.slide-thumb');
       if (!list || thumbs.length !== count) return false;
       const box = list.getBoundingClientRect();
       for (const t of thumbs) {
         const r = t.getBoundingClientRect();
         if (r.bottom < box.top || r.top > box.bottom) continue;
         if (!t.querySelector('.slide-frame')) return false;
       }
       return true;
     };
     const t0 = performance.now();
     window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, bubbles: true, cancelable: true }));
     const poll = async () => {
       if (!allShown()) return requestAnimationFrame(poll);
       const t1 = await afterPaint();
       done({ ms: t1 - t0, drawn: document.querySelectorAll('.slide-thumb .slide-frame').length });
     };
     requestAnimationFrame(poll);
     setTimeout(() => done({ ms: NaN, drawn: -1 }), 30000);`,
    slideCount,
  );
}

/** Arms a recorder: from the next key press to the strip's last change (then quiet for 150 ms), and to the frame after it. */
const armSettle = (d) =>
  d.executeScript(
    `${afterPaintJs}
     const list = document.querySelector('.slides-panel-list');
     const rec = (window.__settle = { t0: null, last: null, painted: null, result: null });
     const onKey = (e) => { if (rec.t0 === null) rec.t0 = e.timeStamp; };
     window.addEventListener('keydown', onKey, true);
     const mo = new MutationObserver(() => {
       const at = (rec.last = performance.now());
       afterPaint().then((t) => { if (rec.last === at) rec.painted = t; });
     });
     mo.observe(list, { subtree: true, childList: true, characterData: true, attributes: true });
     const check = async () => {
       if (rec.last !== null && performance.now() - rec.last > 150) {
         mo.disconnect();
         window.removeEventListener('keydown', onKey, true);
         rec.result = { settle: rec.last - rec.t0, painted: rec.painted - rec.t0 };
         return;
       }
       setTimeout(check, 20);
     };
     check();`,
  );

async function settleTime(s) {
  const d = s.driver;
  await armSettle(d);
  await d.actions().sendKeys("x").perform();
  let result = null;
  await waitFor(async () => (result = await d.executeScript("return window.__settle.result")) !== null, 10000, "the strip to settle");
  return result;
}

const home = makeHome();
const deck = path.join(home.HOME, "bench-300.md");
writeFileSync(deck, deckText(slideCount));

const opens = [];
const settles = [];
const painted = [];
let drawnInView = 0;
for (let run = 0; run < runs; run++) {
  const s = await startWexa({ home: makeHome() });
  try {
    await s.ready();
    const open = await openTime(s, deck);
    opens.push(open.ms);
    drawnInView = open.drawn;
    // The cursor goes to the middle slide's title line, from the strip.
    const middle = await s.driver.findElement(By.css(`.slide-thumb[data-slide-position='${slideCount / 2}']`));
    await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", middle);
    await middle.click();
    await s.driver.actions().sendKeys(Key.END).perform();
    await new Promise((r) => setTimeout(r, 300));
    for (let i = 0; i < edits; i++) {
      const r = await settleTime(s);
      settles.push(r.settle);
      painted.push(r.painted);
    }
  } finally {
    await s.close();
  }
}

console.log(`deck: ${slideCount} slides; runs: ${runs}; edits per run: ${edits}`);
console.log(`open to all thumbnails shown, median:   ${median(opens).toFixed(0)} ms (runs: ${opens.map((x) => x.toFixed(0)).join(", ")})`);
console.log(`  thumbnails drawn at that moment:      ${drawnInView} (the rest draw as they scroll into view)`);
console.log(`key to the strip's last change, median: ${median(settles).toFixed(1)} ms (max ${Math.max(...settles).toFixed(1)})`);
console.log(`key to that change painted, median:     ${median(painted).toFixed(1)} ms (max ${Math.max(...painted).toFixed(1)})`);
