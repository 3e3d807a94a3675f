// Starts the real program under the display in $DISPLAY and drives its page
// through WebKitWebDriver. Every session gets fresh configuration, data and
// cache folders, so tests never see each other's state or the user's.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder, By, Key } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const binary = process.env.WEXA_BINARY ?? path.join(repoRoot, "build", "wexa");
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

async function waitForPort(port, child, log, ms = 15000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended early:\n${log()}`);
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => {
        s.end();
        resolve(true);
      });
      s.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}:\n${log()}`);
}

/** Kills whatever still runs with `home` as its HOME (a session that went wrong). */
function killLeftovers(home) {
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) process.kill(Number(pid), "SIGKILL");
    } catch {
      /* gone, or not ours */
    }
  }
}

/** Fresh per-session folders standing in for the user's home. */
export function makeHome() {
  const home = mkdtempSync(path.join(tmpdir(), "wexa-e2e-"));
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  return dirs;
}

/**
 * Starts Wexa with `args` (deck paths and the like) and answers a session:
 * { driver, home, log(), close() }. Call close() in a finally block; on a
 * failed test call fail(name) first to keep a screenshot and the log.
 */
export async function startWexa({ args = [], home = makeHome(), env = {} } = {}) {
  if (!existsSync(binary)) throw new Error(`no program at ${binary}; build it first`);
  const port = await freePort();
  let output = "";
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...home, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  driverProcess.stdout.on("data", (d) => (output += d));
  driverProcess.stderr.on("data", (d) => (output += d));
  const log = () => output;
  await waitForPort(port, driverProcess, log);

  const capabilities = {
    browserName: "wexa",
    "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (e) {
    driverProcess.kill("SIGKILL");
    throw new Error(`could not start a session: ${e.message}\n${log()}`);
  }

  const session = {
    driver,
    home,
    log,
    driverProcess,
    /** Waits until the page's main view has rendered. */
    async ready(ms = 60000) {
      await driver.wait(
        async () => (await driver.executeScript("return document.documentElement.dataset.wexaRendered === '1' || !!document.querySelector('.audience-root')")) === true,
        ms,
        "the page never rendered",
      );
    },
    /** Calls a native command from the page, as the page's own code would. */
    async invoke(name, args = {}) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "cmd", name: arguments[0], args: arguments[1]}))
           .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: e.message }));`,
        name,
        args,
      );
    },
    /** Keeps a screenshot and the program's output for a failed test. */
    async fail(name) {
      mkdirSync(artifacts, { recursive: true });
      const base = path.join(artifacts, name.replace(/[^a-z0-9-]+/gi, "_"));
      try {
        writeFileSync(`${base}.png`, await driver.takeScreenshot(), "base64");
      } catch {
        /* the page may be gone */
      }
      writeFileSync(`${base}.log`, log());
      return base;
    },
    async close() {
      // A deck left with unsaved changes keeps its window open behind the
      // unsaved-changes question, and the driver's quit then never returns.
      let quitTimer;
      try {
        await Promise.race([
          driver.quit(),
          new Promise((r) => (quitTimer = setTimeout(r, 15000))),
        ]);
      } catch {
        /* the program may have ended already */
      } finally {
        clearTimeout(quitTimer);
      }
      if (driverProcess.exitCode === null) {
        await new Promise((r) => {
          const t = setTimeout(() => {
            driverProcess.kill("SIGKILL");
            r();
          }, 3000);
          driverProcess.once("exit", () => {
            clearTimeout(t);
            r();
          });
          driverProcess.kill("SIGTERM");
        });
      }
      killLeftovers(home.HOME);
    },
  };
  return session;
}

/**
 * Runs `body(session)` and always ends the session; a failure keeps the
 * screenshot and log under build/e2e-artifacts and names them in the error.
 */
export async function withWexa(name, options, body) {
  const session = await startWexa(options);
  try {
    await body(session);
  } catch (e) {
    const base = await session.fail(name);
    e.message += `\n(screenshot and log: ${base}.png, ${base}.log)`;
    throw e;
  } finally {
    await session.close();
  }
}

/** Starts the program directly (no driver), for exit codes and signals. */
export function spawnWexa(args = [], home = makeHome()) {
  let output = "";
  const child = spawn(binary, args, { env: { ...process.env, ...home }, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  return { child, home, exited, log: () => output };
}

/** Whether `tool` is a command on the PATH, for tests that need one. */
export function onPath(tool) {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export async function waitFor(predicate, ms, what) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export function readJson(file) {
  return JSON.parse(readFileSync(file, "utf8"));
}

/**
 * Queues answers (a path, or null for Cancel) for the program's next file
 * dialogs; only a program started for automation accepts them.
 */
export async function answerDialogs(driver, answers) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "test.dialog_answers", args: {answers: arguments[0]}}))
       .then(() => done(), (e) => done(e.message));`,
    answers,
  );
}

/** The processes whose parent is `parentPid` and whose command matches `test`. */
export function childPids(parentPid, test) {
  const out = [];
  for (const p of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const cmd = readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0];
      if (ppid === parentPid && test(cmd)) out.push(Number(p));
    } catch {
      /* gone meanwhile */
    }
  }
  return out;
}

/** The program that WebKitWebDriver started for the session. */
export function programPid(driverPid) {
  return childPids(driverPid, (cmd) => path.resolve(cmd) === path.resolve(binary))[0] ?? null;
}

/** Whether `pid` still runs (a zombie has ended). */
export function alive(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
  } catch {
    return false;
  }
}

const twoMonitorConfig = `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
`;

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`${command} ${args.join(" ")}: ${out}`))));
  });
}

/** Why a two-monitor display cannot be started here, or null when it can. */
export function twoMonitorsUnavailable() {
  if (process.getuid?.() !== 0) return "Xorg with the dummy driver needs root";
  for (const tool of ["/usr/bin/Xorg", "/usr/bin/xrandr", "/usr/lib/xorg/modules/drivers/dummy_drv.so"]) {
    if (!existsSync(tool)) return `${tool} is missing (scripts/setup.sh installs it)`;
  }
  return null;
}

/**
 * An X server of its own with two 1920 × 1080 monitors side by side:
 * DUMMY0 at (0, 0) and DUMMY1 at (1920, 0). The server picks a free display
 * number itself. Answers { display, env, close() }.
 */
export async function startTwoMonitorDisplay(ms = 30000) {
  const dir = mkdtempSync(path.join(tmpdir(), "wexa-xorg-"));
  const config = path.join(dir, "xorg.conf");
  writeFileSync(config, twoMonitorConfig);
  const server = spawn(
    "Xorg",
    ["-noreset", "-nolisten", "tcp", "-config", config, "-logfile", path.join(dir, "xorg.log"), "-displayfd", "3"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  let errors = "";
  server.stderr.on("data", (d) => (errors += d));
  const log = () => {
    try {
      return readFileSync(path.join(dir, "xorg.log"), "utf8").split("\n").filter((l) => l.includes("(EE)")).join("\n") || errors;
    } catch {
      return errors;
    }
  };
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`Xorg did not start within ${ms} ms:\n${log()}`)), ms);
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    server.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xorg ended with ${code}:\n${log()}`));
    });
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.XAUTHORITY;
  const close = () =>
    new Promise((resolve) => {
      if (server.exitCode !== null) return resolve();
      const t = setTimeout(() => {
        server.kill("SIGKILL");
        resolve();
      }, 5000);
      server.once("exit", () => {
        clearTimeout(t);
        resolve();
      });
      server.kill("SIGTERM");
    });
  try {
    await run("xrandr", ["--addmode", "DUMMY1", "1920x1080"], env);
    await run("xrandr", ["--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
      "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"], env);
    const monitors = await run("xrandr", ["--listmonitors"], env);
    if (!/Monitors: 2/.test(monitors)) throw new Error(`expected two monitors, xrandr reports:\n${monitors}`);
  } catch (e) {
    await close();
    throw e;
  }
  return { display, env: { DISPLAY: display, XAUTHORITY: "" }, close };
}

/**
 * Opens a submenu from the keyboard: ArrowRight on its entry only ever opens,
 * where a click toggles and a hover depends on where the pointer was.
 */
async function openSubmenu(d, entry, label) {
  await entry.sendKeys(Key.ARROW_RIGHT);
  await waitFor(() => d.executeScript("return !!document.querySelector('.btn-group-menu--sub')"), 3000, `the ${label} submenu`);
}

/** Opens File, then each submenu named, and runs the last entry. */
export async function openMenuPath(d, ...labels) {
  await d.findElement(By.xpath("//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='File']")).click();
  for (const [i, label] of labels.entries()) {
    const entry = await d.findElement(
      By.xpath(`//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${label}']]`),
    );
    if (i === labels.length - 1) {
      await entry.click();
    } else {
      await openSubmenu(d, entry, label);
    }
  }
}
