// What the benches of the real program share: the generated decks, the
// program's processes and their memory, and waits on the page.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { binary, waitFor } from "../tests/e2e/harness.mjs";

/** Deck sizes the benches compare, from the command line's `--sizes=300,1000` or these. */
export function sizesFromArgs(fallback = [300, 1000, 3000]) {
  const arg = process.argv.find((a) => a.startsWith("--sizes="));
  return arg ? arg.slice("--sizes=".length).split(",").map(Number) : fallback;
}

/** A number from the command line's `--name=value`, or `fallback`. */
export function numberArg(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg ? Number(arg.slice(name.length + 3)) : fallback;
}

/** Slides of three plain kinds (list, paragraph, table) under a front matter title. */
export function deckText(count, title = "Bench", { maths = "none" } = {}) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    const kind = i % 3;
    if (kind === 0) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- second point\n- **bold** and *italic*\n`);
    else if (kind === 1) slides.push(`## Slide ${i}\n\nA paragraph of text for slide ${i}, long enough to wrap across the line.\n`);
    else slides.push(`## Slide ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`);
    if (maths !== "none" && kind === 1) slides[slides.length - 1] += mathsOf(i, maths === "typeset");
  }
  return `---\ntitle: ${title}\n---\n${slides.join("\n---\n")}`;
}

/**
 * A formula inline and one displayed, as a deck's maths usually is; with
 * `typeset` false the same text without its dollar signs, which the deck
 * shows as plain text.
 */
function mathsOf(i, typeset) {
  const inline = `\\alpha_${i} + \\beta^2 \\leq \\sqrt{x}`;
  const displayed = `\\sum_{k=1}^{${i}} \\frac{k^2}{2} = \\int_0^\\infty e^{-x}\\,dx`;
  return typeset ? `\nWhere $${inline}$ holds:\n\n$$\n${displayed}\n$$\n` : `\nWhere ${inline} holds:\n\n${displayed}\n`;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

/** The program started by the driver, and its WebKitWebProcess children. */
export function programProcesses(driverPid) {
  const all = readdirSync("/proc").filter((p) => /^\d+$/.test(p)).map(Number);
  const command = (pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
  const program = all.find((p) => {
    try {
      return parentOf(p) === driverPid && path.resolve(command(p)) === path.resolve(binary);
    } catch {
      return false;
    }
  });
  if (!program) throw new Error("the program's process was not found");
  const web = all.filter((p) => {
    try {
      return parentOf(p) === program && path.basename(command(p)) === "WebKitWebProcess";
    } catch {
      return false;
    }
  });
  return { program, web };
}

export function statusKb(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

/** Processor seconds used so far by `pid` (user and system); 0 once it has gone. */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / clockTicks;
  } catch {
    return 0;
  }
}

/**
 * Reads a screen watcher's output: it prints "ready" once it watches, then a
 * line of numbers for each change, each given to `onChange`. Answers once it
 * is ready; throws when it ended first or did not start in time.
 */
export async function watcherStarted(child, onChange, name) {
  let ready = false;
  let rest = "";
  child.stdout.on("data", (chunk) => {
    rest += chunk;
    const lines = rest.split("\n");
    rest = lines.pop();
    for (const line of lines) {
      if (line === "ready") ready = true;
      else onChange(line.split(" ").map(Number));
    }
  });
  await waitFor(() => ready || child.exitCode !== null, 10000, name);
  if (!ready) throw new Error(`${name} did not start`);
}

export const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

/** Waits until the status bar counts `count` slides: the whole deck is read. */
export async function deckRead(d, count, ms = 60000) {
  await waitFor(
    async () =>
      d.executeScript(
        "return [...document.querySelectorAll('.status-bar-field')].some((f) => f.textContent.endsWith(' of ' + arguments[0]))",
        count,
      ),
    ms,
    `a deck of ${count} slides`,
  );
}

/** Resolves in the page after the frame that shows the current DOM has been produced. */
export const afterPaintJs = `const afterPaint = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => r(performance.now()); c.port2.postMessage(0); }));`;

/**
 * Scrolls the strip so that the thumbnail at `position` is in the page and
 * in view, whether the strip keeps every thumbnail in the page or only the
 * ones near view; answers once that thumbnail is drawn.
 */
export async function showThumbnail(d, position) {
  await d.executeScript(
    `const list = document.querySelector('.slides-panel-list');
     const first = document.querySelector('.slide-thumb');
     const pitch = first.getBoundingClientRect().height + 8;
     list.scrollTop = 8 + arguments[0] * pitch - list.clientHeight / 2;`,
    position,
  );
  await waitFor(
    async () =>
      d.executeScript(
        `const t = document.querySelector(".slide-thumb[data-slide-position='" + arguments[0] + "']");
         if (!t) return false;
         t.scrollIntoView({ block: 'center' });
         return !!t.querySelector('.slide-frame');`,
        position,
      ),
    20000,
    `thumbnail ${position} drawn`,
  );
}

/** Waits until the start-up warm-up drawings have ended, so what follows is measured alone. */
export async function warmUpEnded(d) {
  await d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     // Builds before the mark are known by the warm-up host's style.
     const running = () => document.querySelector('[data-warm-up], div[aria-hidden="true"][style*="contain: strict"]');
     const poll = () => (running() ? setTimeout(poll, 20) : done());
     poll();`,
  );
}
