// How soon a slide change shows: a deck presented with F5, then Right
// (and a few Lefts) pressed as real keys, each once the screen has been
// still for a while; for each key the time until the slide's pixels first
// change on the X screen (read back from the server on every damage report
// by build/bench_region_watch), until they are still again, and the
// processor time of the web processes in the second and a half after it.
// Blanking the screen (b, twice) is measured the same way, as the floor of
// what a change of the whole picture costs. Two decks, generated: a talk of
// 20 slides (text, lists, a diagram, maths, a table, code) and a deck of
// photographs (24-megapixel JPEG backgrounds, a 12-megapixel PNG), made with
// ImageMagick.
// On one screen the single-screen view is watched; on two (an X server of its
// own with two monitors, which needs root) the presenter view's slide and the
// audience window.
// Run after building (needs xdotool, openbox and ImageMagick's convert):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/present.mjs [--decks=talk,photos] [--screens=one,two] [--rounds=1] [--each]
// WEXA_BINARY picks another build of the program.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeHome, repoRoot, spawnTracked, startTwoMonitorDisplay, startWexa, twoMonitorsUnavailable, waitFor } from "../tests/e2e/harness.mjs";
import { cpuSeconds, median, numberArg, percentile, programProcesses, watcherStarted } from "./common.mjs";

const listArg = (name, fallback) => {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg ? arg.slice(name.length + 3).split(",") : fallback;
};
const decks = listArg("decks", ["talk", "photos"]);
const screens = listArg("screens", ["one", "two"]);
const rounds = numberArg("rounds", 1);
const watcher = path.join(repoRoot, "build", "bench_region_watch");
if (!existsSync(watcher)) throw new Error(`no ${watcher}; build first (it needs the X damage library)`);

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The screen is still once nothing in the watched places changed for this long
// (longer than the slide's fade-in).
const stillMs = 600;
// A change of less than this share of the slide is not the slide (a caret, the pointer's trace).
const slideShare = 0.005;

// --- the decks ------------------------------------------------------------------

function talkText() {
  const kinds = [
    (i) => `## Why it matters ${i}\n\nA paragraph of plain text that runs over two lines of the slide, with **bold**, *italic* and \`code\` in it, as a talk's slide has.\n`,
    (i) => `## Points ${i}\n\n- the first point\n- a second point\n  - with a sub-point\n- a third point with a [link](https://example.org)\n1. and a numbered one\n`,
    (i) => `## Flow ${i}\n\n\`\`\`mermaid\ngraph LR\n  A[Write] --> B{Check}\n  B -->|fine| C[Present]\n  B -->|not yet| A\n  C --> D[Export]\n\`\`\`\n`,
    (i) => `## Maths ${i}\n\nWhere $\\alpha_${i} + \\beta^2 \\leq \\sqrt{x}$ holds:\n\n$$\n\\sum_{k=1}^{${i}} \\frac{k^2}{2} = \\int_0^\\infty e^{-x}\\,dx\n$$\n`,
    (i) => `## Figures ${i}\n\n| Quarter | Sales | Growth |\n|---|---:|---:|\n| Q1 | ${i * 10} | 3 % |\n| Q2 | ${i * 12} | 5 % |\n| Q3 | ${i * 15} | 8 % |\n`,
    (i) => `## Code ${i}\n\n\`\`\`ts\nexport function total(items: number[]): number {\n  let sum = 0;\n  for (const item of items) sum += item * ${i};\n  return sum;\n}\n\`\`\`\n`,
  ];
  const slides = [`# A talk\n\nWith every kind of slide`];
  for (let i = 1; slides.length < 20; i++) slides.push(kinds[(i - 1) % kinds.length](i));
  return `---\ntitle: Present bench\n---\n${slides.join("\n---\n")}`;
}

/** Photographs at the stated sizes: fractal noise compresses about as a photograph does. */
function makePhotos(folder) {
  const assets = path.join(folder, "assets");
  mkdirSync(assets, { recursive: true });
  const made = [];
  const photo = (name, size, seed, extra = []) => {
    const file = path.join(assets, name);
    if (!existsSync(file)) execFileSync("convert", ["-seed", String(seed), "-size", size, "plasma:fractal", "-blur", "0x2", ...extra, file]);
    made.push(`assets/${name}`);
  };
  for (let i = 1; i <= 4; i++) photo(`photo${i}.jpg`, "6000x4000", i, ["-quality", "90"]);
  photo("scan.png", "4000x3000", 9);
  return made;
}

function photosText(pictures) {
  const [p1, p2, p3, p4, png] = pictures;
  const slides = [
    `# Photographs\n\n![bg](${p1})`,
    `## The coast\n\n![bg](${p2})\n\nA caption over the picture`,
    `## A plain slide between\n\n- one point\n- another`,
    `## The hills\n\n![bg](${p3})`,
    `## A scan\n\n![a scan](${png})`,
    `## The town\n\n![bg contain](${p4})`,
    `## Again the coast\n\n![bg](${p2})`,
    `## The end\n\n![bg](${p1})\n\nThank you`,
  ];
  return `---\ntitle: Photo bench\n---\n${slides.join("\n---\n")}`;
}

// --- watching the screen ------------------------------------------------------------

/** Watches a rectangle of window `wid`; answers { changes: [{ t, pixels }], area, stop() }. */
async function watchRegion(wid, rect, env) {
  const child = spawn(watcher, [wid, rect.x, rect.y, rect.width, rect.height].map(String), {
    stdio: ["pipe", "pipe", "inherit"],
    env,
  });
  const changes = [];
  await watcherStarted(child, ([t, , pixels]) => changes.push({ t, pixels }), "the region watch");
  return { changes, area: rect.width * rect.height, stop: () => child.kill() };
}

const lastChange = (w) => (w.changes.length ? w.changes[w.changes.length - 1].t : Number.NEGATIVE_INFINITY);

/** Waits until none of the watched places changed for `stillMs`; answers the last change's time. */
async function still(watches, ms = 20000) {
  const end = nowMs() + ms;
  for (;;) {
    const last = Math.max(...watches.map(lastChange));
    if (nowMs() - last >= stillMs) return last;
    if (nowMs() > end) throw new Error("the screen did not come to rest");
    await sleep(50);
  }
}

/**
 * Presses `key` once the screen is still; answers, per watched place, the
 * time to its first change of a slide's size and to its last change, and the
 * web processes' processor time over the 1.5 s after the key.
 */
async function change(key, watches, web, env) {
  await still(watches);
  const cpu0 = web.reduce((n, pid) => n + cpuSeconds(pid), 0);
  const at = nowMs();
  execFileSync("xdotool", ["key", key], { env });
  await sleep(1500);
  const cpu = web.reduce((n, pid) => n + cpuSeconds(pid), 0) - cpu0;
  // On a busy machine a large picture may come later than the stillness
  // looked for: the change is waited for first.
  const seen = (w) => w.changes.some((c) => c.t >= at && c.pixels >= w.area * slideShare);
  try {
    await waitFor(() => watches.every(seen), 15000, "the change on the screen");
  } catch {
    // Counted below as not seen.
  }
  const settled = await still(watches);
  const per = watches.map((w) => {
    const after = w.changes.filter((c) => c.t >= at);
    const first = after.find((c) => c.pixels >= w.area * slideShare);
    return { first: first ? first.t - at : null, last: after.length ? lastChange(w) - at : null };
  });
  return { per, cpu, settled: settled - at };
}

// --- one run ------------------------------------------------------------------------

// The photographs take a while to make: they are kept between runs.
const deckFolder = path.join(repoRoot, "build", "bench-present");

function prepareDeck(name) {
  mkdirSync(deckFolder, { recursive: true });
  const file = path.join(deckFolder, `${name}.md`);
  writeFileSync(file, name === "talk" ? talkText() : photosText(makePhotos(deckFolder)));
  return file;
}

/** The rectangle of the page's element `selector`, in the X window's pixels. */
async function elementRect(d, win, selector) {
  const [x, y, width, height, innerW, innerH] = await d.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [r.left, r.top, r.width, r.height, innerWidth, innerHeight].map((v) => Math.round(v * devicePixelRatio));`,
    selector,
  );
  // The web view fills the window below anything the window draws itself.
  return { x: x + win.width - innerW, y: y + win.height - innerH, width, height };
}

function xWindows(pid, env) {
  const out = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { env, encoding: "utf8" });
  return out
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((wid) => {
      const g = Object.fromEntries(
        execFileSync("xdotool", ["getwindowgeometry", "--shell", wid], { env, encoding: "utf8" })
          .trim()
          .split("\n")
          .map((l) => l.split("=")),
      );
      return { wid, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
    });
}

async function run(deckName, screensName, display) {
  const env = display ? { ...process.env, ...display.env } : process.env;
  const home = makeHome();
  const deck = prepareDeck(deckName);
  const s = await startWexa({ home, args: [deck], env: display ? display.env : {} });
  const watches = [];
  try {
    await s.ready(60000);
    const d = s.driver;
    const count = deckName === "talk" ? 20 : 8;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) > 0, 30000, "the strip");
    const { program, web } = programProcesses(s.driverProcess.pid);
    const [main] = xWindows(program, env);
    // The keys go to the window by a real click into the editor.
    execFileSync("xdotool", ["mousemove", "--sync", String(main.x + Math.round(main.width / 2)), String(main.y + Math.round(main.height / 2)), "click", "1"], { env });
    await sleep(3000);
    execFileSync("xdotool", ["key", "F5"], { env });
    const view = screensName === "one" ? ".pres-overlay .pres-slide-frame" : ".pres-presenter .pres-presenter__current-frame";
    await waitFor(async () => d.executeScript("return !!document.querySelector(arguments[0])", view), 30000, "the presentation");
    // Full screen and, on two screens, the audience window in its place.
    let windows;
    await waitFor(
      () => {
        windows = xWindows(program, env);
        const full = windows.find((w) => w.x === 0 && w.width >= 1900);
        return full && (screensName === "one" || windows.some((w) => w.x >= 1920 && w.width >= 1900));
      },
      30000,
      "the presentation's windows in place",
    );
    await sleep(1500);
    const mainWin = windows.find((w) => w.x === 0 && w.width >= 1900);
    watches.push(await watchRegion(mainWin.wid, await elementRect(d, mainWin, view), env));
    if (screensName === "two") {
      const audience = windows.find((w) => w.x >= 1920);
      watches.push(await watchRegion(audience.wid, { x: 0, y: 0, width: audience.width, height: audience.height }, env));
    }
    const keys = [...Array(count - 1).fill("Right"), "Left", "Left", "Left"];
    const results = [];
    for (const key of keys) results.push({ key, ...(await change(key, watches, web, env)) });
    const blanks = [];
    for (let i = 0; i < 2; i++) blanks.push(await change("b", watches, web, env), await change("b", watches, web, env));
    return { results, blanks };
  } finally {
    for (const w of watches) w.stop();
    await s.close();
  }
}

// --- figures ------------------------------------------------------------------------

const fmt = (xs) =>
  xs.length ? `median ${median(xs).toFixed(0)} ms, 90th ${percentile(xs, 90).toFixed(0)} ms, ${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)} ms` : "none seen";

function report(deckName, screensName, all) {
  const places = screensName === "one" ? ["single-screen view"] : ["presenter view", "audience window"];
  console.log(`${deckName}, ${screensName} screen${screensName === "one" ? "" : "s"} (${all.results.length} changes):`);
  places.forEach((place, i) => {
    const firsts = all.results.map((r) => r.per[i].first).filter((v) => v !== null);
    const lasts = all.results.map((r) => r.per[i].last).filter((v) => v !== null);
    const missed = all.results.length - firsts.length;
    console.log(`  ${place}: key to the next slide's first pixels ${fmt(firsts)}${missed ? ` (${missed} changes not seen)` : ""}`);
    console.log(`  ${place}: key to the last change (the fade in) ${fmt(lasts)}`);
  });
  if (process.argv.includes("--each"))
    for (const r of all.results)
      console.log(`    ${r.key}: ${r.per.map((p) => `first ${p.first?.toFixed(0) ?? "-"} last ${p.last?.toFixed(0) ?? "-"}`).join(" | ")}, processor ${(r.cpu * 1000).toFixed(0)} ms`);
  const cpu = all.results.map((r) => r.cpu * 1000);
  const blankCpu = all.blanks.map((r) => r.cpu * 1000);
  const blankFirst = all.blanks.map((r) => r.per[0].first).filter((v) => v !== null);
  console.log(`  web processes' processor time per change: median ${median(cpu).toFixed(0)} ms (${Math.min(...cpu).toFixed(0)}-${Math.max(...cpu).toFixed(0)})`);
  console.log(`  blanking the screen: first pixels ${fmt(blankFirst)}, processor ${median(blankCpu).toFixed(0)} ms`);
}

const load = () => execFileSync("cat", ["/proc/loadavg"], { encoding: "utf8" }).split(" ").slice(0, 3).join(" ");

for (const screensName of screens) {
  let display = null;
  if (screensName === "two") {
    const why = twoMonitorsUnavailable();
    if (why) {
      console.log(`two screens skipped: ${why}`);
      continue;
    }
    display = await startTwoMonitorDisplay();
  }
  // The window manager carries out full screen.
  const wm = spawnTracked("openbox", ["--sm-disable"], { stdio: "ignore", env: { ...process.env, ...display?.env } });
  await sleep(1500);
  try {
    for (const deckName of decks) {
      const all = { results: [], blanks: [] };
      for (let r = 0; r < rounds; r++) {
        console.log(`(${deckName}, ${screensName}, round ${r + 1}: load ${load()})`);
        const one = await run(deckName, screensName, display);
        all.results.push(...one.results);
        all.blanks.push(...one.blanks);
      }
      report(deckName, screensName, all);
    }
  } finally {
    wm.kill();
    await display?.close();
  }
}
