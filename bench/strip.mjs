// The slide strip in the real program, through WebDriver, on decks of
// several sizes: the open shortcut to the first thumbnails shown and to the
// whole deck read, the time from the editor taking the text to the first
// thumbnails, the longest gap between frames while it opens, the cost
// of scrolling the strip one screen at a time from top to bottom, and the
// memory of the program's processes once it has scrolled (and once more after
// a second scroll-through). Times are taken inside the page, so the driver's
// round trips do not count. Each size opens its deck twice, in a fresh
// program each time: at once when the window is ready, while the start-up
// warm-up drawings still run (as a deck named at start does), and after the
// warm-up has ended (as a deck opened later does); the strip is scrolled
// after the second. Besides the plain deck, the same deck with a formula
// inline and one displayed on every third slide (the first deck with maths
// a session opens), and that deck with its maths as plain text, to tell the
// typesetter's share apart.
// Run under a display, after building:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/strip.mjs [--sizes=300,1000,3000] [--scroll-seconds=120] [--open=both|early|warm] [--decks=plain,maths,maths-as-text]
// WEXA_BINARY picks another build of the program.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { answerDialogs, makeHome, startWexa } from "../tests/e2e/harness.mjs";
import { afterPaintJs, deckText, mb, median, numberArg, programProcesses, sizesFromArgs, statusKb, warmUpEnded } from "./common.mjs";

const sizes = sizesFromArgs();
const scrollSeconds = numberArg("scroll-seconds", 120);
const openArg = process.argv.find((a) => a.startsWith("--open="))?.slice("--open=".length) ?? "both";
const opens = openArg === "both" ? ["early", "warm"] : [openArg];
const deckKinds = {
  plain: { label: "plain", maths: "none" },
  maths: { label: "with maths", maths: "typeset" },
  "maths-as-text": { label: "with its maths as plain text", maths: "text" },
};
const decks = (process.argv.find((a) => a.startsWith("--decks="))?.slice("--decks=".length) ?? "plain,maths,maths-as-text").split(",");
for (const kind of decks) if (!deckKinds[kind]) throw new Error(`no deck kind ${kind}; the kinds are ${Object.keys(deckKinds).join(", ")}`);
// Each in a fresh program: every kind of deck is the first of its session.
const openings = decks.flatMap((kind) => opens.map((when) => ({ kind, when })));

// Whether every thumbnail in the list's view is drawn (and there is one).
const inViewDrawnJs = `const inViewDrawn = () => {
  const list = document.querySelector('.slides-panel-list');
  if (!list) return false;
  const box = list.getBoundingClientRect();
  let seen = 0;
  for (const t of list.querySelectorAll('.slide-thumb')) {
    const r = t.getBoundingClientRect();
    if (r.bottom < box.top || r.top > box.bottom) continue;
    seen++;
    if (!t.querySelector('.slide-frame')) return false;
  }
  return seen > 0;
};`;

async function openTimes(d, deck, count) {
  await answerDialogs(d, [deck]);
  return d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const count = arguments[0];
     ${afterPaintJs}
     ${inViewDrawnJs}
     const read = () => [...document.querySelectorAll('.status-bar-field')].some((f) => f.textContent.endsWith(' of ' + count));
     const t0 = performance.now();
     let last = t0, gap = 0, first = null, readAt = null, watching = true;
     // Every frame counts for the gap, also those the checks below wait through.
     const frame = () => {
       const t = performance.now();
       gap = Math.max(gap, t - last);
       last = t;
       if (watching) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     // The read is done when the editor takes the deck's text.
     const editor = document.querySelector('.cm-content');
     const seeRead = new MutationObserver(() => {
       if (readAt === null && editor.textContent.includes('Slide 1')) {
         readAt = performance.now() - t0;
         seeRead.disconnect();
       }
     });
     seeRead.observe(editor, { subtree: true, childList: true, characterData: true });
     window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, bubbles: true, cancelable: true }));
     const poll = async () => {
       if (first === null && inViewDrawn()) first = (await afterPaint()) - t0;
       if (first !== null && read()) {
         const all = (await afterPaint()) - t0;
         watching = false;
         return done({ first, all, gap, readAt });
       }
       requestAnimationFrame(poll);
     };
     requestAnimationFrame(poll);
     setTimeout(() => {
       watching = false;
       done({ first, all: NaN, gap, readAt });
     }, 120000);`,
    count,
  );
}

/** Scrolls one screen at a time until the bottom or the time budget; answers ms per screen. */
async function scrollThrough(d) {
  return d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const budget = arguments[0] * 1000;
     ${afterPaintJs}
     ${inViewDrawnJs}
     const list = document.querySelector('.slides-panel-list');
     list.scrollTop = 0;
     const screens = Math.ceil((list.scrollHeight - list.clientHeight) / list.clientHeight);
     const times = [];
     const start = performance.now();
     const step = async () => {
       if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1 || performance.now() - start > budget) {
         return done({ times, screens });
       }
       const t0 = performance.now();
       list.scrollTop += list.clientHeight;
       const wait = async () => {
         if (!inViewDrawn()) return requestAnimationFrame(wait);
         times.push((await afterPaint()) - t0);
         step();
       };
       requestAnimationFrame(wait);
     };
     step();`,
    scrollSeconds,
  );
}

function residentKb(s) {
  const { program, web } = programProcesses(s.driverProcess.pid);
  return [program, ...web].reduce((n, p) => n + statusKb(p, "VmRSS"), 0);
}

const rows = [];
for (const size of sizes) {
  const row = { size };
  for (const { kind, when } of openings) {
    const home = makeHome();
    const deck = path.join(home.HOME, `strip-${size}.md`);
    writeFileSync(deck, deckText(size, "Strip bench", { maths: deckKinds[kind].maths }));
    const s = await startWexa({ home });
    try {
      await s.ready();
      const d = s.driver;
      await d.manage().setTimeouts({ script: 15 * 60 * 1000 });
      if (when === "warm") await warmUpEnded(d);
      const open = await openTimes(d, deck, size);
      row[`${kind} ${when}`] = open;
      console.log(
        `${size} slides ${deckKinds[kind].label}, opened ${when === "warm" ? "after the warm-up" : "during the warm-up"}: ` +
          `first thumbnails ${open.first?.toFixed(0)} ms, whole deck ${open.all.toFixed(0)} ms, longest frame gap ${open.gap.toFixed(0)} ms`,
      );
      // The strip is scrolled once per size, with the first kind of deck in
      // the last program started for it.
      if (kind !== decks[0] || when !== opens[opens.length - 1]) continue;
      await new Promise((r) => setTimeout(r, 1000));
      const scroll = await scrollThrough(d);
      await new Promise((r) => setTimeout(r, 1000));
      const rss = residentKb(s);
      const again = await scrollThrough(d);
      await new Promise((r) => setTimeout(r, 1000));
      const rssAgain = residentKb(s);
      const total = scroll.times.reduce((a, b) => a + b, 0);
      Object.assign(row, { scroll, again, total, rss, rssAgain });
      console.log(
        `${size} slides: scrolled ${scroll.times.length} of ${scroll.screens} screens in ${(total / 1000).toFixed(1)} s; ` +
          `resident ${mb(rss)}, after a second scroll-through ${mb(rssAgain)}`,
      );
    } finally {
      await s.close();
    }
  }
  rows.push(row);
}

const line = (label, cell) => console.log(`${label.padEnd(46)}${rows.map((r) => cell(r).padStart(13)).join("")}`);
console.log("");
line("", (r) => `${r.size} slides`);
const ms = (x) => (x === null || x === undefined || Number.isNaN(x) ? "?" : `${x.toFixed(0)} ms`);
for (const { kind, when } of openings) {
  const o = (r) => r[`${kind} ${when}`];
  const says = when === "warm" ? "after the warm-up" : "during the warm-up";
  console.log(`${deckKinds[kind].label}, opened ${says}:`);
  line("  open shortcut to first thumbnails shown", (r) => ms(o(r).first));
  line("  text in the editor to first thumbnails shown", (r) => (o(r).readAt === null ? "?" : ms(o(r).first - o(r).readAt)));
  line("  open shortcut to the whole deck read", (r) => ms(o(r).all));
  line("  longest gap between frames while opening", (r) => ms(o(r).gap));
}
line("one screen of strip scrolled and drawn, median", (r) => ms(median(r.scroll.times)));
line("screens scrolled (of all) in the time allowed", (r) => `${r.scroll.times.length}/${r.scroll.screens}`);
line("whole strip, top to bottom (est. if cut short)", (r) => {
  const mean = r.total / Math.max(1, r.scroll.times.length);
  return `${((mean * r.scroll.screens) / 1000).toFixed(1)} s`;
});
line("resident memory, program + web, after scrolling", (r) => mb(r.rss));
line("  and after scrolling through a second time", (r) => mb(r.rssAgain));
