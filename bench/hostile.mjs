// Hostile and huge decks in the real program, through WebDriver: for each,
// opened by the open shortcut once the start-up warm-up has ended, the time
// from the key to the first drawn thumbnail and the longest gap between
// frames from the key until the page has drawn 1 s of frames after the deck
// was read (every gap over 100 ms is a stall a user sees), the latency of keys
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
import { answerDialogs, binary, childPids, makeHome, programPid, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { afterPaintJs, deckRead, deckText, mb, percentile, warmUpEnded } from "./common.mjs";

const keys = Number(process.argv[2] ?? 10);
const only = process.argv.slice(3);

function manySlides(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- **bold** and *italic*\n`);
  return `---\ntitle: Many\n---\n${slides.join("\n---\n")}`;
}

// A YAML alias bomb in the front matter field `field`: nine lists of nine
// aliases, each to the list before, so the field holds 9^9 words in a few
// hundred bytes of text.
function aliasBomb(field) {
  const lists = ["x0: &x0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]"];
  for (let i = 1; i < 8; i++) lists.push(`x${i}: &x${i} [${Array(9).fill(`*x${i - 1}`).join(", ")}]`);
  return `---\ntitle: Bomb\n${lists.join("\n")}\n${field}: [${Array(9).fill("*x7").join(", ")}]\n---\n# One\n\n- a point\n`;
}

// Prose lines of `words` words each.
function proseLines(lines, words) {
  const pool = "the quick brown fox jumps over a lazy dog while planning delivery of slides".split(" ");
  return Array.from({ length: lines }, (_, i) => Array.from({ length: words }, (_, k) => pool[(i + k) % pool.length]).join(" "));
}

// One large displayed formula a slide, about 14 KB of TeX each.
function largeFormulas(count) {
  const term = (k) => `\\frac{x_{${k}}^{2} + \\sqrt{y_{${k}}}}{\\alpha_{${k}} - \\beta^{${k}}}`;
  const formula = Array.from({ length: 200 }, (_, k) => term(k)).join(" + ");
  return Array.from({ length: count }, (_, i) => `## Formula ${i + 1}\n\n$$\n${formula}\n$$\n`).join("\n---\n");
}

// A flowchart of `nodes` nodes in a chain with a few side branches.
function flowchart(nodes, n) {
  const lines = ["flowchart TD"];
  for (let k = 1; k < nodes; k++) lines.push(`  N${n}_${k - 1}[Step ${k - 1}] --> N${n}_${k}[Step ${k}]`);
  for (let k = 5; k < nodes; k += 10) lines.push(`  N${n}_${k} -.-> N${n}_${k - 4}`);
  return "```mermaid\n" + lines.join("\n") + "\n```";
}

const decks = [
  ["alias bomb in author", () => aliasBomb("author"), 1],
  ["alias bomb in date", () => aliasBomb("date"), 1],
  ["front matter nested 2,000 levels", () => `---\n${Array.from({ length: 2000 }, (_, i) => `${"  ".repeat(i)}a:`).join("\n")} deep\n---\n# One\n`, 2],
  ["front matter of 100,000 keys", () => `---\ntitle: Keys\n${Array.from({ length: 100_000 }, (_, i) => `key${i}: value ${i}`).join("\n")}\n---\n# One\n`, 1],
  ["1,000 large display formulas", () => largeFormulas(1000), 1000],
  ["300 slides of 50-node flowcharts", () => Array.from({ length: 300 }, (_, i) => `## Flow ${i + 1}\n\n${flowchart(50, i)}\n`).join("\n---\n"), 300],
  // The first deck with maths the program meets after its start.
  ["300 slides, maths on every third", () => deckText(300, "Maths", { maths: "typeset" }), 300],
  ["paragraph of 500 lines of 400 words", () => `# Prose\n\n${proseLines(500, 400).join("\n")}\n`, 1],
  ["paragraph of 2,000 lines of 400 words", () => `# Prose\n\n${proseLines(2000, 400).join("\n")}\n`, 1],
  ["code block of 2,000 lines of 2,000 characters", () => `# Code\n\n\`\`\`\n${Array.from({ length: 2000 }, (_, i) => String(i % 10).repeat(2000)).join("\n")}\n\`\`\`\n`, 1],
  ["10 MB title", () => `---\ntitle: ${"t".repeat(10 * 1024 * 1024)}\n---\n# One\n`, 1],
  ["63 MB deck", () => {
    const slide = `## Part\n\n${proseLines(1000, 12).join("\n")}\n`;
    return Array(Math.ceil((63 * 1024 * 1024) / slide.length)).fill(slide).join("\n---\n");
  }, Math.ceil((63 * 1024 * 1024) / (`## Part\n\n${proseLines(1000, 12).join("\n")}\n`).length)],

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

/**
 * Opens `deck` by the open shortcut; answers the time from the key to the
 * first drawn thumbnail, to the deck read, and the longest gap between
 * frames until a second of frames after both.
 */
async function openMeasured(d, deck, count, probe) {
  await answerDialogs(d, [deck]);
  return d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [count, probe] = arguments;
     ${afterPaintJs}
     // The deck is in when the editor shows its first line.
     const opened = () => probe.some((p) => document.querySelector('.cm-content')?.textContent.includes(p));
     const read = () => opened() && [...document.querySelectorAll('.status-bar-field')].some((f) => f.textContent.endsWith(' of ' + count));
     const drawn = () => opened() && !!document.querySelector('.slide-thumb .slide-frame');
     const t0 = performance.now();
     let last = t0, gap = 0, first = null, all = null;
     window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, bubbles: true, cancelable: true }));
     const poll = async () => {
       const t = performance.now();
       gap = Math.max(gap, t - last);
       last = t;
       if (first === null && drawn()) first = (await afterPaint()) - t0;
       if (all === null && first !== null && read()) all = (await afterPaint()) - t0;
       if (all !== null && t - t0 > all + 1000) return done({ first, all, gap });
       requestAnimationFrame(poll);
     };
     requestAnimationFrame(poll);
     setTimeout(() => done({ first, all, gap }), 600000);`,
    count,
    probe,
  );
}

for (const [name, make, slideCount] of decks) {
  const home = makeHome();
  const deck = path.join(home.HOME, "deck.md");
  const text = make();
  writeFileSync(deck, text);
  // A line of the deck's start that an empty document does not hold: of the
  // text, or past the front matter block, which the editor hides when it
  // can read it.
  const firstLine = (t) => t.slice(0, 2000).split("\n").find((l) => l.length > 3).slice(0, 30);
  const block = /^---\n[\s\S]*?\n---\n/.exec(text.slice(0, 20 * 1024 * 1024));
  const probe = [firstLine(text), firstLine(text.slice(block ? block[0].length : 0))];
  const s = await startWexa({ home });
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
    // A block to type into is shown in the editor.
    if (block) {
      await s.reload(
        `localStorage.setItem("wexa:settings", JSON.stringify({ ...JSON.parse(localStorage.getItem("wexa:settings") || "{}"), showFrontmatter: true }));
         location.reload();`,
      );
    }
    await d.manage().setTimeouts({ script: 15 * 60 * 1000 });
    await warmUpEnded(d);
    const open = await openMeasured(d, deck, slideCount, probe);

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
    // Halfway down the front matter block, before the key of its line.
    if (block) {
      places.push([
        "middle of the front matter",
        async () =>
          d.executeScript(
            `const view = document.querySelector('.cm-content').cmTile.root.view;
             const doc = view.state.doc;
             const closing = arguments[0];
             const line = doc.line(Math.max(2, Math.floor(doc.lineAt(Math.min(closing, doc.length)).number / 2)));
             const at = line.from + (line.text.length - line.text.trimStart().length);
             view.dispatch({ selection: { anchor: at } });
             view.focus();`,
            block[0].length - 5,
          ),
      ]);
    }
    const ms = (v) => (v === null ? "none" : `${v.toFixed(0)} ms`);
    console.log(`${name}: opened by the shortcut, first thumbnail ${ms(open.first)}, deck read ${ms(open.all)}, longest frame gap ${ms(open.gap)}`);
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
