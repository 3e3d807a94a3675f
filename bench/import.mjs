// PowerPoint imports in the real program, through the menu and the dialog:
// for each package the time from Continue to the dialog's last step, the
// longest task the page's main thread ran meanwhile (a 10 ms timer's worst
// lateness), and the peak resident size of the program and its web
// processes. The import starts once the page has been quiet for a while
// (the first seconds after start run the page's own warm-up work, with
// tasks of 0.1-0.2 s on a busy machine); the worst lateness of that quiet
// second is printed too, as the machine's own noise. Packages: a
// real-sized deck (34 slides, 102 pictures of 32 kinds, 2 MB), a 200 MB
// deck of five 40 MB pictures, a deck with one 150 MB video, and a 0.5 MB
// file whose five slide parts inflate to 95 MiB each.
// Run under a display, after building:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/import.mjs [name ...]
import { mkdirSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, binary, childPids, find, makeHome, openMenuPath, programPid, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { installGapProbe, writeDeck, writeInflatingDeck } from "../tests/e2e/pptx_decks.mjs";
import { mb, statusKb } from "./common.mjs";

const only = process.argv.slice(2);
const MB = 1024 * 1024;

const cases = [
  ["34 slides, 102 pictures, 2 MB", (f) => writeDeck(f, { slides: 34, picturesPerSlide: 3, distinct: 32, padBytes: 1.6 * MB })],
  ["200 MB: five 40 MB pictures", (f) => writeDeck(f, { slides: 5, picturesPerSlide: 1, distinct: 2, bigPictures: Array(5).fill(40 * MB) })],
  ["one 150 MB video", (f) => writeDeck(f, { slides: 3, picturesPerSlide: 1, distinct: 2, padBytes: 150 * MB })],
  ["0.5 MB inflating to 5 × 95 MiB", (f) => writeInflatingDeck(f, 95)],
].filter(([name]) => only.length === 0 || only.some((o) => name.includes(o)));

// Until a whole second passes with no timer late by more than 20 ms
// (within a minute), then the worst lateness of that second.
const quietPage = (d) =>
  d.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const started = performance.now();
    let last = started, quietSince = started, worst = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      const late = now - last - 10;
      last = now;
      if (late > 20) { quietSince = now; worst = 0; } else worst = Math.max(worst, late);
      if (now - quietSince >= 1000 || now - started > 60000) { clearInterval(timer); done(worst); }
    }, 10);`);

const dialogText = (d) => d.executeScript("return document.querySelector('[role=dialog]')?.textContent ?? ''");
const buttonIn = (el, text) => el.findElement(By.xpath(`.//button[normalize-space()='${text}']`));

for (const [name, make] of cases) {
  const home = makeHome();
  const pptx = path.join(home.HOME, "deck.pptx");
  await make(pptx);
  mkdirSync(path.join(home.HOME, "out"));
  const s = await startWexa({ home });
  const peaks = new Map();
  const sample = () => {
    const program = programPid(s.driverProcess.pid);
    if (!program) return;
    for (const p of [program, ...childPids(program, (cmd) => path.basename(cmd) === "WebKitWebProcess")]) {
      peaks.set(p, Math.max(peaks.get(p) ?? 0, statusKb(p, "VmHWM")));
    }
  };
  const sampler = setInterval(sample, 100);
  try {
    await s.ready(120000);
    const d = s.driver;
    await openMenuPath(d, "Import", "From PowerPoint…");
    // The dialog's code is loaded when it is first opened: it shows a little later.
    const modal = await find(d, By.css("[role=dialog][aria-label='Import from PowerPoint']"), "the import dialog");
    await answerDialogs(d, [pptx, path.join(home.HOME, "out", "deck")]);
    await buttonIn(modal, "Browse…").click();
    await waitFor(async () => (await dialogText(d)).includes("deck.pptx"), 10000, "the chosen file");
    const noise = await quietPage(d);
    await d.executeScript(installGapProbe);
    const started = Date.now();
    await buttonIn(modal, "Continue").click();
    await waitFor(async () => /Import complete|Import failed/.test(await dialogText(d)), 600000, "the import to end");
    const ms = Date.now() - started;
    const longest = await d.executeScript("return window.__gaps.longest");
    const outcome = (await dialogText(d)).match(/Import complete.*?imported|Import failed.*?(?=Back)/)?.[0] ?? "";
    sample();
    const [program, ...web] = [...peaks.keys()];
    console.log(
      `${name}: ${ms} ms, longest main-thread task ${longest.toFixed(0)} ms (quiet page before: ${noise.toFixed(0)} ms) — ${outcome}\n` +
        `  peak resident (VmHWM): ${path.basename(binary)} ${mb(peaks.get(program) ?? 0)}; ` +
        web.map((p) => `WebKitWebProcess ${mb(peaks.get(p))}`).join("; "),
    );
  } finally {
    clearInterval(sampler);
    await s.close();
  }
}
