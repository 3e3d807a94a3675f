// A test that times out or fails ends everything it started, and the run
// that holds it ends with the failure instead of waiting on what was left.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { alive, bounded, makeHome, repoRoot, spawnTracked } from "./harness.mjs";

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures", "runaway.mjs");

/** Processes whose environment names `home` as HOME: what a session there started. */
function processesOf(home) {
  return readdirSync("/proc").filter((p) => {
    try {
      return /^\d+$/.test(p) && readFileSync(`/proc/${p}/environ`, "utf8").split("\0").includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
}

test("a hung test and a failed one end their program, driver and helpers, and the run ends with the failure", { timeout: 300000 }, async () => {
  const { HOME: scratch } = makeHome();
  const report = path.join(scratch, "report.jsonl");
  let output = "";
  // The same runner and flags as scripts/test.sh; the hung test's own
  // time-out is well past a busy machine's start-up.
  // A runner of its own, not a child of this one.
  const env = { ...process.env, WEXA_RUNAWAY_REPORT: report, WEXA_RUNAWAY_TIMEOUT_MS: "60000" };
  delete env.NODE_TEST_CONTEXT;
  const run = spawnTracked(process.execPath, ["--test", "--test-concurrency=1", "--test-force-exit", fixture], {
    cwd: repoRoot,
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  run.stdout.on("data", (d) => (output += d));
  run.stderr.on("data", (d) => (output += d));
  const ended = await bounded(new Promise((r) => run.once("exit", (code, signal) => r({ code, signal }))), 240000, null);
  if (!ended) run.kill("SIGKILL");
  assert.ok(ended, `the run never ended:\n${output}`);
  assert.notEqual(ended.code, 0, `the run ends with the failure:\n${output}`);
  assert.match(output, /not ok \d+ - hangs with the program running[\s\S]*test timed out after 60000ms/, output);
  assert.match(output, /not ok \d+ - fails with a helper still running[\s\S]*failed on purpose/, output);

  assert.ok(existsSync(report), `the fixture reported what it started:\n${output}`);
  const started = readFileSync(report, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  const hang = started.find((r) => r.test === "hang");
  assert.ok(hang && hang.pids.length >= 3, `the driver, the program and a web process: ${JSON.stringify(started)}`);
  const left = started.flatMap((r) => r.pids).filter(alive);
  assert.deepEqual(left, [], "every process the two tests started has ended");
  assert.deepEqual(processesOf(hang.home), [], "nothing runs with the hung session's home");
  // What the hung session showed is kept for the reader of the failure.
  assert.match(output, /timed out or cancelled\): the program was still running; screenshot, page and log: (\S+)\.png/, output);
  const base = /screenshot, page and log: (\S+)\.png/.exec(output)[1];
  assert.ok(existsSync(`${base}.log`), `${base}.log`);
  assert.ok(base.startsWith(path.join(repoRoot, "build", "e2e-artifacts")), base);
  // Not inside the session's own home, which goes with the session (the
  // checkout itself may well sit under the temporary folder).
  assert.ok(!base.startsWith(hang.home), base);
});
