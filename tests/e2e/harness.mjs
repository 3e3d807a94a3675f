// Starts the real program under the display in $DISPLAY and drives its page
// through WebKitWebDriver. Every session gets fresh configuration, data and
// cache folders, so tests never see each other's state or the user's.
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach } from "node:test";
import { Builder, By, Key } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const binary = process.env.WEXA_BINARY ?? path.join(repoRoot, "build", "wexa");
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

/*
 * Whatever a test starts (the driver, the program and its web processes, a
 * window manager, an X server) is ended when the test ends, however it ends:
 * a test that fails or times out never leaves a process that holds the run.
 * The tracked processes are killed by process id, with every process below
 * them, when their test ends and again when this process exits.
 */
const tracked = new Set();
let currentTest = null;

/** Every process below `pid`, found through the parents recorded in /proc. */
function descendants(pid) {
  const children = new Map();
  for (const p of readdirSync("/proc")) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch {
      /* gone meanwhile */
    }
  }
  const out = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

/** Kills `pids` and everything below them at once, so no child is re-parented out of reach first. */
export function killTree(...pids) {
  const all = new Set();
  for (const pid of pids.filter(Boolean)) {
    all.add(pid);
    for (const d of descendants(pid)) all.add(d);
  }
  for (const pid of all) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      /* ended already */
    }
  }
}

/** Resolves with the promise's value, or with `fallback` once `ms` have passed. */
export function bounded(promise, ms, fallback = undefined) {
  let timer;
  return Promise.race([
    Promise.resolve(promise).finally(() => clearTimeout(timer)),
    new Promise((resolve) => {
      timer = setTimeout(() => resolve(fallback), ms);
    }),
  ]);
}

/**
 * Starts a helper process (a window manager, a clipboard owner, a drag
 * source) that is killed with its children when the test ends.
 */
export function spawnTracked(command, args = [], options = {}) {
  const child = spawn(command, args, options);
  const entry = { kind: "process", pids: () => [child.pid], close: async () => killTree(child.pid) };
  tracked.add(entry);
  child.once("exit", () => tracked.delete(entry));
  child.on("error", () => tracked.delete(entry));
  return child;
}

/** Ends what the test left running; a session still open means the test did not finish it. */
async function endTracked(testName) {
  const left = [...tracked];
  await Promise.all(left.map((entry) => bounded(entry.abandon ? entry.abandon(`${testName} (left running)`) : entry.close(), 60000)));
  for (const entry of left) {
    killTree(...entry.pids());
    tracked.delete(entry);
  }
}

function killAllTracked() {
  for (const entry of tracked) killTree(...entry.pids());
  tracked.clear();
}

// Only under the test runner: the benches share this file and run no tests.
const underTestRunner =
  !!process.env.NODE_TEST_CONTEXT || process.execArgv.includes("--test") || /\.test\.mjs$/.test(process.argv[1] ?? "");
if (underTestRunner) {
  beforeEach((t) => {
    currentTest = t;
  });
  afterEach(async (t) => {
    currentTest = null;
    await endTracked(t.name);
  });
}
process.on("exit", killAllTracked);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    killAllTracked();
    process.kill(process.pid, signal);
  });
}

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

/** The editor's text, line by line as it shows it. */
export const editorText = (d) =>
  d.executeScript("return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')");

/** Places the editor's cursor at the end of the line that reads `line` (the line must be drawn). */
export async function cursorAtEndOf(d, line) {
  const lines = await d.findElements(By.css(".cm-content .cm-line"));
  for (const el of lines) {
    if ((await el.getText()) !== line) continue;
    await el.click();
    await d.actions().sendKeys(Key.END).perform();
    return;
  }
  throw new Error(`no editor line ${line}`);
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
 * A fresh home holding one deck, `talk/talk.md` with `text`, and with
 * `pictures` an empty folder `pictures` in the home for files to bring in:
 * { home, deck, folder, pictures, args }, ready for `withWexa`.
 */
export function deckHome(text, { pictures = false } = {}) {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(folder);
  const deck = path.join(folder, "talk.md");
  writeFileSync(deck, text);
  const setup = { home, deck, folder, args: [deck] };
  if (pictures) {
    setup.pictures = path.join(home.HOME, "pictures");
    mkdirSync(setup.pictures);
  }
  return setup;
}

/**
 * The program writes its page's log lines and its start-up marks ("window
 * main: page ready") only when asked: the tests and benches read them.
 */
const traceArgs = (trace) => (trace ? ["--trace"] : []);

/**
 * Starts Wexa with `args` (deck paths and the like), in the folder `cwd`
 * when given, and answers a session: { driver, home, log(), close() }. Call
 * close() in a finally block; on a failed test call fail(name) first to keep
 * a screenshot and the log. A session its test leaves open is ended when the
 * test ends.
 */
export async function startWexa({ args = [], home = makeHome(), env = {}, cwd, trace = true } = {}) {
  if (!existsSync(binary)) throw new Error(`no program at ${binary}; build it first`);
  // A test that has timed out may still be running its body: it starts nothing more.
  if (currentTest?.signal.aborted) throw new Error(`the test "${currentTest.name}" has ended; no program is started for it`);
  const port = await freePort();
  let output = "";
  // The program is the driver's child and starts in the driver's folder.
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    cwd,
    env: { ...process.env, ...home, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  driverProcess.stdout.on("data", (d) => (output += d));
  driverProcess.stderr.on("data", (d) => (output += d));
  const log = () => output;
  // Until the session exists, what is to be killed is the driver and what it started.
  const starting = { kind: "process", pids: () => [driverProcess.pid], close: async () => killLeftovers(home.HOME) };
  tracked.add(starting);
  let driver;
  try {
    await waitForPort(port, driverProcess, log, 60000);
    const capabilities = {
      browserName: "wexa",
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...traceArgs(trace), ...args] },
    };
    driver = await bounded(
      new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build(),
      90000,
      null,
    );
    if (!driver) throw new Error("no session within 90 s");
  } catch (e) {
    tracked.delete(starting);
    killTree(driverProcess.pid);
    killLeftovers(home.HOME);
    throw new Error(`could not start a session: ${e.message}\n${log()}`);
  }
  tracked.delete(starting);
  // Kept now: once the driver is gone the program is no longer found below it.
  const program = programPid(driverProcess.pid);

  let closing = null;
  const session = {
    driver,
    home,
    env: { ...process.env, ...home, ...env },
    log,
    driverProcess,
    programPid: program,
    /** Waits until the page's main view has rendered. */
    async ready(ms = 60000) {
      await waitFor(
        async () => (await driver.executeScript("return document.documentElement.dataset.wexaRendered === '1' || !!document.querySelector('.audience-root')")) === true,
        ms,
        "the page to render",
      );
      await countBridgeCalls(driver);
    },
    /**
     * Reloads the page and waits for the new one: the old page keeps its
     * rendered mark until it is gone, so the mark alone cannot tell them apart.
     */
    async reload(script = "location.reload();") {
      await driver.executeScript(`window.__wexaOldPage = true; ${script}`);
      await waitFor(
        async () => {
          try {
            return await driver.executeScript("return !window.__wexaOldPage && document.documentElement.dataset.wexaRendered === '1'");
          } catch {
            return false; // between the two pages
          }
        },
        60000,
        "the reloaded page to render",
      );
      await countBridgeCalls(driver);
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
    /**
     * Keeps a screenshot, the page's markup and the program's output for a
     * failed test, each step with a bound of its own (a page that hangs must
     * not hold the test). Answers the files' common base path.
     */
    async fail(name) {
      mkdirSync(artifacts, { recursive: true });
      const base = path.join(artifacts, name.replace(/[^a-z0-9-]+/gi, "_"));
      writeFileSync(`${base}.log`, log());
      if (driverProcess.exitCode === null) {
        await screenshot(session, `${base}.png`);
        const page = await bounded(
          driver.executeScript("return '<!-- ' + location.href + ' -->\\n' + document.documentElement.outerHTML").catch(() => null),
          10000,
          null,
        );
        if (page) writeFileSync(`${base}.html`, page);
      }
      return base;
    },
    /**
     * Ends the session within a bound whatever state it is in: the driver
     * is asked to quit, then the driver, the program and the processes below
     * them are killed by process id.
     */
    close() {
      closing ??= (async () => {
        await bounded(driver.quit().catch(() => undefined), 15000);
        killTree(driverProcess.pid, program);
        killLeftovers(home.HOME);
        if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
          await bounded(new Promise((r) => driverProcess.once("exit", r)), 5000);
        }
        tracked.delete(entry);
      })();
      return closing;
    },
  };
  // A session its test did not close: keep what it showed, then end it.
  // One the test is closing already is only waited for.
  let abandoned = null;
  const abandon = (why) =>
    closing ??
    (abandoned ??= (async () => {
      const base = await bounded(session.fail(`${why}`), 30000, null);
      if (base) console.log(`# ${why}: the program was still running; screenshot, page and log: ${base}.png, ${base}.html, ${base}.log`);
      await session.close();
    })());
  const entry = { kind: "session", session, pids: () => [driverProcess.pid, program], close: () => session.close(), abandon };
  tracked.add(entry);
  // A test that times out ends its program now, not when its body gives up.
  // (The signal also fires when a test ends as it should, by which time
  // the session is closed or closing.)
  const test = currentTest;
  test?.signal.addEventListener("abort", () => void abandon(`${test.name} (timed out or cancelled)`), { once: true });
  return session;
}

/**
 * Counts the page's calls to the native side that have not been answered
 * yet, so that settled() can wait for them; done again for each new page.
 */
async function countBridgeCalls(driver) {
  await driver.executeScript(`
    const handler = window.webkit?.messageHandlers?.wexa;
    if (!handler || handler.__wexaPending !== undefined) return;
    const post = handler.postMessage.bind(handler);
    handler.__wexaPending = 0;
    handler.postMessage = (message) => {
      handler.__wexaPending++;
      const answer = post(message);
      answer.then(() => handler.__wexaPending--, () => handler.__wexaPending--);
      return answer;
    };`);
}

/**
 * Waits until the page has nothing in hand: every call to the native side
 * it made is answered and two frames have been drawn since. A check that
 * something did not happen comes after this, not after a fixed time.
 */
export async function settled(d, ms = 60000) {
  await waitFor(
    () =>
      d.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const pending = () => window.webkit?.messageHandlers?.wexa?.__wexaPending ?? 0;
        if (pending()) return done(false);
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(pending() === 0), 0)));`),
    ms,
    "the page to settle (its native calls answered and two frames drawn)",
  );
}

/**
 * Waits until the page's own clock has moved on by `ms`: every timer the
 * page set to run before then has had its turn, however slow the machine.
 */
export async function pageTime(d, ms) {
  await d.executeAsyncScript("const done = arguments[arguments.length - 1]; setTimeout(done, arguments[0]);", ms);
}

const screenGrab = path.join(repoRoot, "build", "wexa_screen_grab");

/**
 * Grabs the whole X screen of `env`'s display into a PNG file, within a
 * bound, with the helper built beside the program (or ImageMagick's import
 * where the helper is missing). Answers whether the file was written.
 */
export function grabScreen(file, env = process.env, ms = 20000) {
  const [command, args] = existsSync(screenGrab) ? [screenGrab, [file]] : onPath("import") ? ["import", ["-window", "root", file]] : [null, []];
  if (!command) return Promise.resolve(false);
  return new Promise((resolve) => {
    execFile(command, args, { env, timeout: ms, killSignal: "SIGKILL" }, (error) => resolve(!error && existsSync(file)));
  });
}

/**
 * Keeps a picture of what the session shows in `file`. The engine's own
 * screenshot answers once per session and then waits for a frame that never
 * comes, so the X screen is grabbed instead; the engine is asked, with a
 * bound, only where the screen cannot be grabbed. Answers whether a picture
 * was written.
 */
export async function screenshot(session, file, ms = 20000) {
  if (await grabScreen(file, session.env, ms)) return true;
  const shot = await bounded(session.driver.takeScreenshot().catch(() => null), ms, null);
  if (shot) {
    writeFileSync(file, shot, "base64");
    return true;
  }
  console.log(`# no screenshot for ${path.basename(file)}: the screen could not be grabbed and the engine did not answer within ${ms} ms`);
  return false;
}

/** The last lines of a log, for a failure message. */
function tail(text, lines = 20) {
  const all = text.trimEnd().split("\n");
  return (all.length > lines ? ["…", ...all.slice(-lines)] : all).join("\n");
}

/** What the page shows, in a few lines, for a failure message. */
async function pageSummary(driver) {
  return bounded(
    driver
      .executeScript(`const text = (el) => el ? el.textContent.replace(/\\s+/g, ' ').trim().slice(0, 300) : null;
        return { url: location.href, title: text(document.querySelector('.toolbar-doctitle')),
                 dialog: text(document.querySelector('[role=dialog]')), notice: text(document.querySelector('.notice-line, .notification-bar')),
                 focus: document.activeElement ? document.activeElement.localName + '.' + document.activeElement.className : null };`)
      .then((facts) => JSON.stringify(facts))
      .catch((e) => `(the page did not answer: ${e.name})`),
    10000,
    "(the page did not answer within 10 s)",
  );
}

/**
 * Runs `body(session)` and always ends the session; a failure keeps the
 * screenshot, the page and the log under build/e2e-artifacts, and its
 * message says what the page showed and how the log ended.
 */
export async function withWexa(name, options, body) {
  const session = await startWexa(options);
  try {
    await body(session);
  } catch (e) {
    const shown = session.driverProcess.exitCode === null ? await pageSummary(session.driver) : "(the driver has ended)";
    const base = await bounded(session.fail(name), 30000, null);
    e.message += `\npage: ${shown}\nlog:\n${tail(session.log())}`;
    if (base) e.message += `\n(screenshot, page and log: ${base}.png, ${base}.html, ${base}.log)`;
    throw e;
  } finally {
    await session.close();
  }
}

/**
 * Starts the program directly (no driver), for exit codes and signals;
 * `ownGroup` puts it in a process group of its own, as a desktop session does.
 */
export function spawnWexa(args = [], home = makeHome(), { trace = true, ownGroup = false } = {}) {
  let output = "";
  const child = spawnTracked(binary, [...traceArgs(trace), ...args], {
    env: { ...process.env, ...home },
    stdio: ["ignore", "pipe", "pipe"],
    detached: ownGroup,
  });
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

/**
 * Every wait may take at least this long. The bound a test names is what
 * the step needs with room to spare on a quiet machine; a machine shared with
 * other work (CI) can be many times slower, and a wait ends as soon as its
 * condition holds, so a long floor costs nothing when all is well.
 */
export const minimumWait = Number(process.env.WEXA_E2E_MIN_WAIT_MS ?? 30000);

function describe(value) {
  if (value === undefined) return "undefined";
  try {
    const text = typeof value === "string" ? JSON.stringify(value) : JSON.stringify(value) ?? String(value);
    return text.length > 500 ? `${text.slice(0, 500)}…` : text;
  } catch {
    return String(value);
  }
}

/**
 * Polls `predicate` until it answers a true value, which it then answers.
 * A predicate that throws ends the wait with its error. On a time-out the
 * error names what was waited for and what was seen: the predicate's last
 * answer, and `seen()` when given (for a predicate that answers only yes or
 * no).
 */
export async function waitFor(predicate, ms, what, { seen } = {}) {
  const bound = Math.max(ms, minimumWait);
  const deadline = Date.now() + bound;
  let last;
  for (;;) {
    last = await predicate();
    if (last) return last;
    if (Date.now() >= deadline) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  let message = `timed out after ${bound} ms waiting for ${what}; the last check answered ${describe(last)}`;
  if (seen) {
    const shown = await bounded(
      Promise.resolve()
        .then(seen)
        .catch((e) => `(could not tell: ${e.message})`),
      10000,
      "(could not tell within 10 s)",
    );
    message += `; seen: ${describe(shown)}`;
  }
  throw new Error(message);
}

/**
 * Finds the element at `locator` once it is there: a dialog or a menu
 * opened by the step before may take a while to appear on a busy machine.
 */
export async function find(d, locator, what = String(locator), ms = 30000) {
  return waitFor(async () => (await d.findElements(locator))[0], ms, what);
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

/** Runs xdotool with `args` against the X server in $DISPLAY; answers what it printed. */
export const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" });

/** The visible X window of process `pid`, with its place and size on the screen. */
export function windowOf(pid) {
  const wid = xdotool("search", "--onlyvisible", "--pid", pid).trim().split("\n")[0];
  const g = Object.fromEntries(xdotool("getwindowgeometry", "--shell", wid).trim().split("\n").map((l) => l.split("=")));
  return { wid, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

/** The program's one visible X window in a session. */
export function programWindow(session) {
  const pid = programPid(session.driverProcess.pid);
  if (!pid) throw new Error("the program's process was not found under its driver");
  return windowOf(pid);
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
  const server = spawnTracked(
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
  await (await find(d, By.xpath("//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='File']"), "the File menu button")).click();
  for (const [i, label] of labels.entries()) {
    const entry = await find(
      d,
      By.xpath(`//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${label}']]`),
      `the menu entry ${label}`,
    );
    if (i === labels.length - 1) {
      await entry.click();
    } else {
      await openSubmenu(d, entry, label);
    }
  }
}
