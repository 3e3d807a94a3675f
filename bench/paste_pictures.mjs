// Pictures pasted one after another into one saved deck in the real program,
// each on a slide of its own, by real keys (xdotool) with a picture on the X
// clipboard: the time of each paste, from Ctrl+V to the frame after the new
// slide's thumbnail has drawn the picture, whether each paste stored its
// picture, and the resident memory of the program and its web processes
// before the first paste, after each hundred, and 10 s after the last.
// With --reference, the clipboard holds the text of a reference to one
// picture stored before the first paste instead: the same keys, pastes and
// slides with no new picture, so the two runs side by side tell what the
// pictures cost from what the deck growing by as many slides does.
// Run under a display, after building (needs xdotool and
// build/wexa_clipboard_owner, a GTK program that holds the picture):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/paste_pictures.mjs [--pastes=200] [--width=1600] [--height=900] [--reference]
// WEXA_BINARY picks another build of the program (the clipboard owner is
// always this tree's). xclip is not used: it stops answering large pictures
// after the first one to three reads.
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeHome, repoRoot, startWexa, waitFor, windowOf } from "../tests/e2e/harness.mjs";
import { rgbPng } from "../tests/e2e/png.mjs";
import { mb, median, numberArg, programProcesses, statusKb } from "./common.mjs";

const pastes = numberArg("pastes", 200);
const width = numberArg("width", 1600);
const height = numberArg("height", 900);
const referenceOnly = process.argv.includes("--reference");

/** A PNG of noise, `w` x `h`: about the size a screenshot of a photo has. */
function noisePng(w, h) {
  // Noise in the low bits over a gradient: it compresses a little, as photos do.
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + 3 * w);
    const noise = randomBytes(3 * w);
    for (let i = 0; i < 3 * w; i++) row[1 + i] = ((y + i) & 0xc0) | (noise[i] & 0x3f);
    rows.push(row);
  }
  return rgbPng(w, h, Buffer.concat(rows));
}

const home = makeHome();
const folder = path.join(home.HOME, "talk");
mkdirSync(folder);
const deck = path.join(folder, "talk.md");
writeFileSync(deck, "# Pictures\n");
const picture = path.join(home.HOME, "shot.png");
const png = noisePng(width, height);
writeFileSync(picture, png);
// The reference pasted in place of a picture names one stored beside the deck.
const reference = path.join(home.HOME, "reference.txt");
if (referenceOnly) {
  mkdirSync(path.join(folder, "assets"));
  writeFileSync(path.join(folder, "assets", "shot.png"), png);
  writeFileSync(reference, "![](assets/shot.png)");
}
const ownerBinary = path.join(repoRoot, "build", "wexa_clipboard_owner");
if (!existsSync(ownerBinary)) throw new Error(`no clipboard owner at ${ownerBinary}; build first`);
const owner = spawn(ownerBinary, referenceOnly ? [reference, "UTF8_STRING"] : [picture], { stdio: ["ignore", "pipe", "inherit"] });
let ownerOutput = "";
owner.stdout.on("data", (d) => (ownerOutput += d));
await waitFor(async () => ownerOutput.includes("ready\n"), 10000, "the clipboard owner ready");
// How many answers the owner has sent: a paste that asked for the picture and stored nothing is a lost paste.
const served = () => (ownerOutput.match(/^served \d+$/gm) ?? []).length;

const s = await startWexa({ home, args: [deck] });
const times = [];
const memory = [];
const lost = [];
try {
  await s.ready();
  const d = s.driver;
  await d.manage().setTimeouts({ script: 400000 });
  await waitFor(
    async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "talk.md",
    30000,
    "the deck open",
  );
  await waitFor(async () => (await d.executeScript("return document.querySelector('.cm-content')?.textContent")) === "# Pictures", 30000, "the text in the editor");
  const { program } = programProcesses(s.driverProcess.pid);
  // The web processes are looked up each time: the engine may start another.
  const webKb = () => programProcesses(s.driverProcess.pid).web.reduce((n, p) => n + statusKb(p, "VmRSS"), 0);
  const resident = () => statusKb(program, "VmRSS") + webKb();
  // Where it is: the program, and its web processes.
  const split = () => `program ${mb(statusKb(program, "VmRSS"))}, web ${mb(webKb())}`;
  const win = windowOf(program);
  const [lx, ly] = await d.executeScript(
    "const r = [...document.querySelectorAll('.cm-content .cm-line')].at(-1).getBoundingClientRect(); return [Math.round(r.right + 20), Math.round(r.top + r.height / 2)];",
  );
  execFileSync("xdotool", ["mousemove", "--sync", String(win.x + lx), String(win.y + ly), "click", "1"]);
  await waitFor(async () => d.executeScript("return !!document.querySelector('.cm-editor.cm-focused')"), 10000, "the editor focused");
  execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+End", "End"]);
  await waitFor(
    async () => (await d.executeScript("return document.querySelector('.cm-activeLine')?.textContent")) === "# Pictures",
    10000,
    "the cursor at the end",
  );
  // Each paste's time, from its Ctrl+V to the frame after the current
  // thumbnail has drawn the picture the editor's new line names.
  await d.executeScript(`
    const rec = (window.__paste = { results: [], pending: null });
    window.addEventListener('keydown', (e) => {
      if (e.ctrlKey && e.key.toLowerCase() === 'v') rec.pending = { t0: performance.now() };
    }, true);
  `);
  memory.push({ after: 0, kb: resident() });
  console.log(`${width} x ${height} picture of ${(png.length / 1e6).toFixed(1)} MB${referenceOnly ? ", pasted as a reference to it" : ""}; before the first paste ${mb(memory[0].kb)} (${split()})`);
  for (let i = 1; i <= pastes; i++) {
    execFileSync("xdotool", ["key", "--clearmodifiers", "Return", "Return", "minus", "minus", "minus", "Return", "Return"]);
    // Ctrl+V once the editor holds the new slide's divider and the cursor
    // stands below it, as a user pastes after seeing the line.
    await waitFor(
      async () =>
        d.executeScript(`
          const active = document.querySelector('.cm-activeLine');
          let above = active?.previousElementSibling;
          while (above && above.textContent === '') above = above.previousElementSibling;
          return !!active && active.textContent === '' && above?.textContent === '---';`),
      30000,
      `the divider of slide ${i + 1} typed`,
    );
    // A paste that shows nothing within 20 s (3 s at most on
    // a busy machine) is counted as lost and the keys are pressed again.
    let ms;
    for (let attempt = 1; ; attempt++) {
      const servedBefore = served();
      execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+v"]);
      ms = await d.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const want = arguments[0];
         const rec = window.__paste;
         const poll = () => {
           const thumb = document.querySelector(".slide-thumb[data-slide-position='" + want + "']");
           // In view, as the strip shows the slide being edited: a thumbnail out of view draws nothing.
           if (thumb && !seen) {
             seen = true;
             thumb.scrollIntoView({ block: 'nearest' });
           }
           const shown = !!thumb && [...thumb.querySelectorAll('.slide-frame img')].some((im) => im.complete && im.naturalWidth > 0);
           // The editor keeps only the lines near view in the page: the new
           // slide's thumbnail with its picture says that the line is in.
           if (rec.pending && shown) {
             const t0 = rec.pending.t0;
             rec.pending = null;
             return requestAnimationFrame(() => done(performance.now() - t0));
           }
           if (performance.now() - started > 20000) {
             const line = document.querySelector('.cm-activeLine')?.textContent;
             return done('no picture shown: thumbnail ' + (thumb ? 'there' : 'missing') + ', ' + (rec.pending ? 'Ctrl+V seen' : 'no Ctrl+V') + ', the line ' + JSON.stringify(line));
           }
           setTimeout(poll, 10);
         };
         const started = performance.now();
         let seen = false;
         poll();`,
        i,
      );
      if (typeof ms !== "string") break;
      lost.push({ paste: i, what: `${ms}, ${served() - servedBefore} answers from the clipboard owner` });
      console.log(`paste ${i} lost: ${lost.at(-1).what}`);
      if (attempt === 3) throw new Error(`paste ${i}: lost three times`);
    }
    times.push(ms);
    if (i % 100 === 0 || i === pastes) {
      memory.push({ after: i, kb: resident() });
      const recent = times.slice(-Math.min(100, times.length));
      console.log(`after ${i} pastes: median of the last ${recent.length} ${median(recent).toFixed(0)} ms, worst ${Math.max(...recent).toFixed(0)} ms; resident ${mb(resident())} (${split()})`);
    }
  }
  // Left alone a little, as a user looks at the result.
  await new Promise((r) => setTimeout(r, 10000));
  memory.push({ after: "rest", kb: resident() });
  console.log(`10 s after the last paste: ${split()}`);
  // What the page holds drawn: pictures in the document and their sources' text.
  const [shownImages, sourceChars] = await d.executeScript(
    "const all = [...document.querySelectorAll('img')]; return [all.length, all.reduce((n, i) => n + (i.getAttribute('src') ?? '').length, 0)];",
  );
  console.log(`pictures in the page: ${shownImages}, their sources ${(sourceChars / 1e6).toFixed(1)} MB of text`);
  const stored = readdirSync(path.join(folder, "assets")).length;
  console.log("");
  console.log(`pictures stored: ${stored}; pastes lost: ${lost.length}${lost.length ? ` (${lost.map((l) => l.paste).join(", ")})` : ""}`);
  console.log(`paste 1-10, median:        ${median(times.slice(0, 10)).toFixed(0)} ms`);
  for (let from = 0; from < times.length; from += 100) {
    const part = times.slice(from, from + 100);
    console.log(`pastes ${from + 1}-${from + part.length}: median ${median(part).toFixed(0)} ms, worst ${Math.max(...part).toFixed(0)} ms`);
  }
  console.log(`last 10, median:           ${median(times.slice(-10)).toFixed(0)} ms`);
  console.log(`resident memory: ${memory.map((m) => `${m.after === 0 ? "start" : m.after === "rest" ? "10 s later" : `after ${m.after}`} ${mb(m.kb)}`).join(", ")}`);
} finally {
  await s.close();
  owner.kill();
}
