// Time from exec to the main page's first command call, to its view's first
// call (the view has rendered) and to the view's first frame, for Wexa; and
// from exec to the page
// loaded for a bare WebKitGTK window loading an empty page from a custom
// scheme (the floor this engine sets), both as the engine paints by default
// and as Wexa paints without a GPU (CPU painting, no compositing).
// Run under a display: xvfb-run -a node bench/startup.mjs [runs]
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
 * Starts `binary` and answers the milliseconds from exec to the first line
 * holding each of `markers`, once the last of them has shown; each of
 * `optional` that has not shown `grace` ms after them answers null.
 */
function once(binary, args, markers, optional = [], grace = 0) {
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
    // A group of its own, so the web processes it starts can be stopped with it.
    const child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let out = "";
    let done = false;
    const seen = new Map();
    const timer = setTimeout(() => {
      void stopGroup(child.pid).then(() => reject(new Error(`${binary} never reported ${markers.join(", ")}`)));
    }, 30000);
    let graceTimer = null;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      clearTimeout(graceTimer);
      // The web processes still write into the home folder until they end.
      void stopGroup(child.pid).then(() => {
        rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
        resolve([...markers, ...optional].map((m) => seen.get(m) ?? null));
      });
    };
    const onData = (d) => {
      out += d;
      if (done) return;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      for (const m of [...markers, ...optional]) if (!seen.has(m) && out.includes(m)) seen.set(m, ms);
      if (markers.some((m) => !seen.has(m))) return;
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
  return { binary, logsCommands, logsFrame: true, markers: logsCommands ? [firstCommand, pageReady] : [pageReady], command: [], ready: [], frame: [] };
}
// WEXA_BASELINE names more builds (separated by ":"), run in the same rounds.
const builds = [wexaBinary, ...(process.env.WEXA_BASELINE ?? "").split(":").filter(Boolean)].map(build);
const bare = [];
const bareCpu = [];
const loads = [loadavg()[0]];
for (let i = 0; i < runs; i++) {
  // Interleaved, so all see the same machine load, and each round starting
  // with the next build: a start that follows another Wexa start (its web
  // processes still going away) came out up to a quarter slower than the
  // first of the round, which favoured whichever build was named first.
  for (const b of [...builds.slice(i % builds.length), ...builds.slice(0, i % builds.length)]) {
    const times = await once(b.binary, ["--trace"], b.markers, b.logsFrame ? [firstFrame] : [], 5000);
    b.command.push(times[0]);
    b.ready.push(times[b.markers.length - 1]);
    if (b.logsFrame && times[b.markers.length] === null) b.logsFrame = false;
    else if (b.logsFrame) b.frame.push(times[b.markers.length]);
  }
  bare.push((await once(bareBinary, [], ["bare:rendered"]))[0]);
  bareCpu.push((await once(bareBinary, ["--cpu"], ["bare:rendered"]))[0]);
  loads.push(loadavg()[0]);
}
const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
const b = median(bare);
const bc = median(bareCpu);
const row = (label, ms) => console.log(`${label.padEnd(48)}${ms.toFixed(0).padStart(6)} ms`);
const ratio = (label, x) => console.log(`${label.padEnd(48)}${x.toFixed(2).padStart(6)}`);
console.log(`runs: ${runs}, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
console.log(`Wexa paints ${gpu ? "with the GPU (a render node is there)" : "on the CPU, without compositing (no GPU)"}`);
row("bare web view, median", b);
row("bare web view painting on the CPU, median", bc);
for (const w of builds) {
  const c = median(w.command);
  const r = median(w.ready);
  const first = w.logsCommands ? "first command" : "first call";
  console.log(w.binary);
  row(`  exec to the ${first}, median`, c);
  row("  exec to the view's first call, median", r);
  ratio(`  ${first} / bare`, c / b);
  ratio(`  ${first} / bare on the CPU`, c / bc);
  ratio("  view's first call / bare", r / b);
  ratio("  view's first call / bare on the CPU", r / bc);
  if (!w.logsFrame) continue;
  const f = median(w.frame);
  row("  exec to the view's first frame, median", f);
  ratio("  view's first frame / bare", f / b);
  ratio("  view's first frame / bare on the CPU", f / bc);
}
