// Hostile and huge decks in the real program, through WebDriver: for each,
// the time from start to the first drawn thumbnail, the latency of keys
// typed once the whole deck is read (key event to the first frame after the
// key was handled; a page that is busy parsing paints late), at two places:
// where Ctrl+End puts the cursor (the start of the last slide) and at the
// very end of the text; and the peak resident size (VmHWM) of the program
// and its web processes.
// Run under a display, after building:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/hostile.mjs [keys] [name ...]
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { binary, childPids, makeHome, programPid, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { deckRead } from "./common.mjs";

const keys = Number(process.argv[2] ?? 10);
const only = process.argv.slice(3);

function manySlides(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- **bold** and *italic*\n`);
  return `---\ntitle: Many\n---\n${slides.join("\n---\n")}`;
}

const decks = [
  // What any key costs here: the figures below are read against it.
  // Name, text, slides.
  ["one short slide (reference)", () => "# One\n\n- a point\n", 1],
  ["10,000 nested quotes", () => `${"> ".repeat(10_000)}deep\n`, 1],
  ["10,000-level list on one line", () => `${"- ".repeat(10_000)}deep\n`, 1],
  ["`> - ` 5,000 times", () => `${"> - ".repeat(5_000)}deep\n`, 1],
  ["50 MB single line", () => `${"a".repeat(50 * 1024 * 1024)}\n`, 1],
  ["5,000 slides", () => manySlides(5000), 5000],
  // Far past what auto-fit's floor can show on one slide.
  ["20,000 list items on one slide", () => `## List\n\n${Array.from({ length: 20_000 }, (_, i) => `- item ${i}`).join("\n")}\n`, 1],
  ["table of 20,000 rows", () => `## Table\n\n| a | b |\n|---|---|\n${Array.from({ length: 20_000 }, (_, i) => `| ${i} | row ${i} |`).join("\n")}\n`, 1],
].filter(([name]) => only.length === 0 || only.some((o) => name.includes(o)));

function statusKb(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

for (const [name, make, slideCount] of decks) {
  const home = makeHome();
  const deck = path.join(home.HOME, "deck.md");
  writeFileSync(deck, make());
  const started = Date.now();
  const s = await startWexa({ home, args: [deck] });
  const peaks = new Map();
  const sample = () => {
    const program = programPid(s.driverProcess.pid);
    if (!program) return;
    const pids = [program, ...childPids(program, (cmd) => path.basename(cmd) === "WebKitWebProcess")];
    for (const p of pids) peaks.set(p, Math.max(peaks.get(p) ?? 0, statusKb(p, "VmHWM")));
  };
  const sampler = setInterval(sample, 100);
  try {
    await s.ready(120000);
    const d = s.driver;
    await waitFor(() => d.executeScript("return !!document.querySelector('.slide-thumb .slide-frame')"), 300000, "the first thumbnail");
    const firstThumb = Date.now() - started;

    // Keys typed while a long deck is still read wait for its slices.
    await deckRead(d, slideCount, 300000);

    await d.executeScript(`
      window.__keys = [];
      window.addEventListener('keydown', (e) => {
        if (e.key.length !== 1) return;
        const t0 = e.timeStamp;
        setTimeout(() => requestAnimationFrame(() => window.__keys.push(performance.now() - t0)), 0);
      }, true);`);
    await (await d.findElement(By.css(".cm-content"))).click();
    const places = [
      ["start of the last slide", async () => d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()],
      // Select all, then Right: the cursor at the end of the selection.
      ["end of the text", async () => d.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys(Key.ARROW_RIGHT).perform()],
    ];
    console.log(`${name}: first thumbnail ${firstThumb} ms after start`);
    for (const [where, go] of places) {
      await go();
      await d.executeScript("window.__keys = []");
      for (let i = 0; i < keys; i++) {
        await d.actions().sendKeys("x").perform();
        await waitFor(async () => (await d.executeScript("return window.__keys.length")) > i, 300000, `key ${i + 1}`);
        await new Promise((r) => setTimeout(r, 150));
      }
      const latencies = await d.executeScript("return window.__keys");
      console.log(
        `  key to next frame at the ${where}, ${latencies.length} keys: median ${percentile(latencies, 50).toFixed(1)} ms, ` +
          `p95 ${percentile(latencies, 95).toFixed(1)} ms, max ${Math.max(...latencies).toFixed(1)} ms` + (process.env.ALL ? ` [${latencies.map(Math.round)}]` : ""),
      );
    }
    sample();
    const [program, ...web] = [...peaks.keys()];
    console.log(
      `  peak resident (VmHWM): ${path.basename(binary)} ${mb(peaks.get(program) ?? 0)}; ` +
        web.map((p) => `WebKitWebProcess ${mb(peaks.get(p))}`).join("; "),
    );
  } finally {
    clearInterval(sampler);
    await s.close();
  }
}
