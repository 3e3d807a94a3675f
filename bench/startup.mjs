// Time from exec to the page reporting that it has rendered, for Wexa and for
// a bare WebKitGTK window loading an empty page from a custom scheme (the
// floor this engine sets). Run under a display: xvfb-run -a node bench/startup.mjs [runs]
// (WEXA_BINARY picks another build of the program).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] ?? 9);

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

function once(binary, marker) {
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
    const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let out = "";
    let done = false;
    const timer = setTimeout(() => {
      void stopGroup(child.pid).then(() => reject(new Error(`${binary} never reported`)));
    }, 30000);
    const onData = (d) => {
      out += d;
      if (done || !out.includes(marker)) return;
      done = true;
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      clearTimeout(timer);
      // The web processes still write into the home folder until they end.
      void stopGroup(child.pid).then(() => {
        rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
        resolve(ms);
      });
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const wexa = [];
const bare = [];
for (let i = 0; i < runs; i++) {
  // Interleaved, so both see the same machine load.
  wexa.push(await once(process.env.WEXA_BINARY ?? path.join(root, "build", "wexa"), "[shell] window main: page ready"));
  bare.push(await once(path.join(root, "build", "bench_bare_webview"), "bare:rendered"));
}
const w = median(wexa);
const b = median(bare);
console.log(`runs: ${runs}`);
console.log(`wexa start-up, median:      ${w.toFixed(0)} ms`);
console.log(`bare web view, median:      ${b.toFixed(0)} ms`);
console.log(`ratio:                      ${(w / b).toFixed(2)}`);
