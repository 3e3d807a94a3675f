// What the program costs while nothing happens, and what a key redraws:
// a deck open with the cursor in the editor (put there by a real click),
// the processor time of the program and its web processes over a few
// seconds at rest, with every rectangle the X server reports drawn in the
// window meanwhile; then single keys typed a second and a half apart, each
// followed by the rectangles drawn in the second after it (the redraws of a
// large part of the window, and how long after the key each came).
// Run under a display, after building (needs xdotool):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/rest.mjs [--seconds=5] [--keys=6] [--sizes=300]
// WEXA_BINARY picks another build of the program.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeHome, repoRoot, startWexa, waitFor, windowOf } from "../tests/e2e/harness.mjs";
import { cpuSeconds, deckRead, deckText, median, numberArg, programProcesses, sizesFromArgs, watcherStarted } from "./common.mjs";

const seconds = numberArg("seconds", 5);
const keys = numberArg("keys", 6);
const sizes = sizesFromArgs([300]);
const watcher = path.join(repoRoot, "build", "bench_damage_watch");
if (!existsSync(watcher)) throw new Error(`no ${watcher}; build first (it needs the X damage library)`);

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

/** Starts watching what is drawn in `wid`; answers { rects, stop() }, rects as { t, x, y, w, h }. */
async function watchDamage(wid) {
  const child = spawn(watcher, [wid], { stdio: ["ignore", "pipe", "inherit"] });
  const rects = [];
  await watcherStarted(child, ([t, x, y, w, h]) => rects.push({ t, x, y, w, h }), "the damage watch");
  return { rects, stop: () => child.kill() };
}

const area = (r) => r.w * r.h;

async function run(size) {
  const home = makeHome();
  const deck = path.join(home.HOME, `rest-${size}.md`);
  writeFileSync(deck, deckText(size, "Rest bench"));
  const s = await startWexa({ home, args: [deck] });
  try {
    await s.ready();
    const d = s.driver;
    await deckRead(d, size);
    const { program, web } = programProcesses(s.driverProcess.pid);
    const win = windowOf(program);
    // A real click at the end of the first slide's paragraph line puts the cursor there.
    const [lx, ly] = await d.executeScript(
      "const r = [...document.querySelectorAll('.cm-content .cm-line')].find((l) => l.textContent.startsWith('A paragraph')).getBoundingClientRect(); return [Math.round(r.right - 4), Math.round(r.top + r.height / 2)];",
    );
    execFileSync("xdotool", ["mousemove", "--sync", String(win.x + lx), String(win.y + ly), "click", "1"]);
    execFileSync("xdotool", ["key", "End"]);
    await waitFor(async () => d.executeScript("return !!document.querySelector('.cm-editor.cm-focused')"), 10000, "the editor focused");
    // The pointer off the window, so no hover redraws count.
    execFileSync("xdotool", ["mousemove", "--sync", String(win.x + win.width + 50), String(win.y + win.height + 50)]);
    // The open's own work (the strip, spelling, idle counts) settles first,
    // and the scroll bar the click showed fades out (the engine animates that
    // for about a second).
    await new Promise((r) => setTimeout(r, 5000));

    const damage = await watchDamage(win.wid);
    const pids = [program, ...web];
    const cpu0 = pids.map(cpuSeconds);
    const t0 = nowMs();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const t1 = nowMs();
    const cpu1 = pids.map(cpuSeconds);
    const atRest = damage.rects.filter((r) => r.t >= t0 && r.t <= t1);
    const restCpu = {
      program: (cpu1[0] - cpu0[0]) / ((t1 - t0) / 1000),
      web: cpu1.slice(1).reduce((n, c, i) => n + c - cpu0[i + 1], 0) / ((t1 - t0) / 1000),
    };

    const windowArea = win.width * win.height;
    const perKey = [];
    for (let k = 0; k < keys; k++) {
      const at = nowMs();
      execFileSync("xdotool", ["key", "x"]);
      await new Promise((r) => setTimeout(r, 1500));
      const after = damage.rects.filter((r) => r.t >= at && r.t < at + 1000);
      const large = after.filter((r) => area(r) > windowArea / 3);
      perKey.push({
        rects: after.length,
        area: after.reduce((n, r) => n + area(r), 0),
        large: large.map((r) => `${r.w} x ${r.h} at ${Math.round(r.t - at)} ms`),
      });
    }
    damage.stop();
    return { size, win, atRest, restCpu, seconds: (t1 - t0) / 1000, perKey, windowArea };
  } finally {
    await s.close();
  }
}

for (const size of sizes) {
  const r = await run(size);
  const restArea = r.atRest.reduce((n, x) => n + area(x), 0);
  const biggest = r.atRest.reduce((b, x) => (area(x) > area(b) ? x : b), { w: 0, h: 0 });
  console.log(`${size} slides, window ${r.win.width} x ${r.win.height}, editor focused:`);
  console.log(`  at rest, ${r.seconds.toFixed(1)} s: program ${r.restCpu.program.toFixed(3)} of a processor, web processes ${r.restCpu.web.toFixed(3)}`);
  console.log(
    `  drawn at rest: ${r.atRest.length} rectangles (${(r.atRest.length / r.seconds).toFixed(1)} a second), ` +
      `${(restArea / r.seconds / 1e6).toFixed(2)} Mpx a second, the largest ${biggest.w} x ${biggest.h}`,
  );
  const areas = r.perKey.map((k) => k.area / r.windowArea);
  console.log(
    `  a key: ${median(r.perKey.map((k) => k.rects))} rectangles in the second after it (median), ` +
      `${median(areas).toFixed(2)} windows' worth of pixels drawn`,
  );
  const late = r.perKey.flatMap((k) => k.large);
  console.log(`  redraws of more than a third of the window after a key: ${late.length} in ${r.perKey.length} keys${late.length ? `: ${late.join(", ")}` : ""}`);
}
