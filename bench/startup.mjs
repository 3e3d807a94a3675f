// Time from exec to the first pixels of the window on the X screen (the
// first picture of it that is not one flat colour), for Wexa and for a bare
// WebKitGTK window loading a one-bar page from a custom scheme (the floor
// this engine sets), both as the engine paints by default and as Wexa paints
// without a GPU (CPU painting, no compositing); and for Wexa the time to its
// main page's first command call, to its view's first call (the view has
// rendered) and to the view's first frame.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs [runs]
// (WEXA_BINARY picks another build of the program, WEXA_BASELINE more builds
// to run in the same rounds, separated by ":"; a build that does not log its
// first command is timed to its first call of any kind, which comes earlier;
// one that does not log its first frame has none in the table).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] ?? 9);
const wexaBinary = process.env.WEXA_BINARY ?? path.join(root, "build", "wexa");
const bareBinary = path.join(root, "build", "bench_bare_webview");
const firstPaint = path.join(root, "build", "bench_first_paint");
if (!existsSync(firstPaint)) throw new Error(`no ${firstPaint}; build first (it needs the X damage library)`);

/**
 * Starts watching the screen for the next window; answers { painted, stop() },
 * painted a promise of the monotonic ms at which that window first showed
 * more than one colour.
 */
async function watchFirstPaint() {
  const child = spawn(firstPaint, [], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  let ready;
  const isReady = new Promise((resolve) => (ready = resolve));
  let paint;
  const painted = new Promise((resolve) => (paint = resolve));
  child.stdout.on("data", (d) => {
    out += d;
    if (out.includes("ready\n")) ready();
    const m = /^([0-9.]+) painted /m.exec(out);
    if (m) paint(Number(m[1]));
  });
  await isReady;
  return { painted, stop: () => child.kill() };
}

/** Kills a process group and waits until none of its processes is left. */
async function stopGroup(pgid) {
  const alive = () => {
    try {
      process.kill(-pgid, 0);
      return true;
    } catch {
      return false;
    }
  };
  try {
    process.kill(-pgid, "SIGKILL");
  } catch {
    return;
  }
  for (let i = 0; i < 200 && alive(); i++) await new Promise((r) => setTimeout(r, 25));
}

/**
 * Starts `binary` and answers the milliseconds from exec to its window's
 * first pixels and to the first line holding each of `markers`, once the
 * last of them and the pixels have shown; each of `optional` that has not
 * shown `grace` ms after them answers null.
 */
async function once(binary, args, markers, optional = [], grace = 0) {
  const screen = await watchFirstPaint();
  const home = mkdtempSync(path.join(tmpdir(), "wexa-bench-"));
  // No session bus for either window: without one GTK would start a bus of
  // its own for each run (and one for accessibility) that outlives the run.
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: `${home}/c`,
    XDG_DATA_HOME: `${home}/d`,
    XDG_CACHE_HOME: `${home}/k`,
    DBUS_SESSION_BUS_ADDRESS: "disabled:",
    NO_AT_BRIDGE: "1",
  };
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let pixels = null;
    void screen.painted.then((ms) => {
      pixels = ms - Number(start) / 1e6;
      onData("");
    });
    // A group of its own, so the web processes it starts can be stopped with it.
    const child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let out = "";
    let done = false;
    const seen = new Map();
    const timer = setTimeout(() => {
      screen.stop();
      void stopGroup(child.pid).then(() => reject(new Error(`${binary} never reported ${markers.join(", ")}${pixels === null ? " nor drew its window" : ""}`)));
    }, 30000);
    let graceTimer = null;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      clearTimeout(graceTimer);
      screen.stop();
      // The web processes still write into the home folder until they end.
      void stopGroup(child.pid).then(() => {
        rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
        resolve({ pixels, times: [...markers, ...optional].map((m) => seen.get(m) ?? null) });
      });
    };
    const onData = (d) => {
      out += d;
      if (done) return;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      for (const m of [...markers, ...optional]) if (!seen.has(m) && out.includes(m)) seen.set(m, ms);
      if (pixels === null || markers.some((m) => !seen.has(m))) return;
      if (optional.every((m) => seen.has(m))) return finish();
      graceTimer ??= setTimeout(finish, grace);
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pageReady = "[shell] window main: page ready";
const firstCommand = "[shell] window main: first command ";
const firstFrame = "wexa:first frame";

// A build from before the first command was logged stands in with its first
// call of any kind, which comes a little before its first command. The
// marker is in the program's text when the program logs it (a script that
// starts a build must carry it too).
function build(binary) {
  const logsCommands = readFileSync(binary).includes(": first command ");
  // Whether it logs its first frame shows in its first run (the page is
  // stored compressed in the program).
  return { binary, logsCommands, logsFrame: true, markers: logsCommands ? [firstCommand, pageReady] : [pageReady], pixels: [], command: [], ready: [], frame: [] };
}
// WEXA_BASELINE names more builds (separated by ":"), run in the same rounds.
const builds = [wexaBinary, ...(process.env.WEXA_BASELINE ?? "").split(":").filter(Boolean)].map(build);
const bare = { pixels: [], loaded: [] };
const bareCpu = { pixels: [], loaded: [] };
const loads = [loadavg()[0]];
for (let i = 0; i < runs; i++) {
  // Interleaved, so all see the same machine load, and each round starting
  // with the next build: a start that follows another Wexa start (its web
  // processes still going away) came out up to a quarter slower than the
  // first of the round, which favoured whichever build was named first.
  for (const b of [...builds.slice(i % builds.length), ...builds.slice(0, i % builds.length)]) {
    const { pixels, times } = await once(b.binary, ["--trace"], b.markers, b.logsFrame ? [firstFrame] : [], 5000);
    b.pixels.push(pixels);
    b.command.push(times[0]);
    b.ready.push(times[b.markers.length - 1]);
    if (b.logsFrame && times[b.markers.length] === null) b.logsFrame = false;
    else if (b.logsFrame) b.frame.push(times[b.markers.length]);
  }
  for (const [into, args] of [[bare, []], [bareCpu, ["--cpu"]]]) {
    const { pixels, times } = await once(bareBinary, args, ["bare:rendered"]);
    into.pixels.push(pixels);
    into.loaded.push(times[0]);
  }
  loads.push(loadavg()[0]);
}
const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
const b = median(bare.pixels);
const bc = median(bareCpu.pixels);
const row = (label, ms) => console.log(`${label.padEnd(58)}${ms.toFixed(0).padStart(6)} ms`);
const ratio = (label, x) => console.log(`${label.padEnd(58)}${x.toFixed(2).padStart(6)}`);
console.log(`runs: ${runs}, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
console.log(`Wexa paints ${gpu ? "with the GPU (a render node is there)" : "on the CPU, without compositing (no GPU)"}`);
row("bare web view: page loaded, median", median(bare.loaded));
row("bare web view: first pixels, median", b);
row("bare web view painting on the CPU: page loaded, median", median(bareCpu.loaded));
row("bare web view painting on the CPU: first pixels, median", bc);
for (const w of builds) {
  const p = median(w.pixels);
  console.log(w.binary);
  row("  exec to the window's first pixels, median", p);
  ratio("  first pixels / bare's", p / b);
  ratio("  first pixels / bare's on the CPU", p / bc);
  row(`  exec to the ${w.logsCommands ? "first command" : "first call"}, median`, median(w.command));
  row("  exec to the view's first call, median", median(w.ready));
  if (!w.logsFrame) continue;
  const f = median(w.frame);
  row("  exec to the view's first frame, median", f);
  ratio("  view's first frame / bare's first pixels", f / b);
  ratio("  view's first frame / bare's on the CPU", f / bc);
}
