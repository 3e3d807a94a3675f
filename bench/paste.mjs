// A large text paste in the real program: text put on the X clipboard by
// xclip (as a terminal would), pasted with Ctrl+V by real keys into a small
// deck, timed from the key to the text in the editor, with the longest gap
// between frames from the key until the page has settled (every thumbnail
// drawn, the spelling pass over).
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/paste.mjs [--megabytes=2.2] [--runs=3] [--slide-lines=40] [--markdown=1]
// With --markdown=1 the text is slides of headings, lists, tables and code
// (about fifty lines a slide) instead of prose.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { makeHome, programPid, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { median, numberArg } from "./common.mjs";

const megabytes = numberArg("megabytes", 2.2);
const runs = numberArg("runs", 3);
// A slide break every this many lines; 0 for none (one long slide).
const slideLines = numberArg("slide-lines", 40);

const markdown = numberArg("markdown", 0) === 1;

// One slide of the usual kinds of Markdown, fifty lines.
function markdownSlide(n) {
  const lines = [`## Slide ${n}: delivery plan`, "", `Notes on **part ${n}** of the plan, with \`code\` and a [link](https://example.com/${n}).`, ""];
  for (let i = 0; i < 20; i++) lines.push(`- point ${i} of slide ${n}, with *some* words to read`);
  lines.push("", "| step | owner | due |", "|---|---|---|");
  for (let i = 0; i < 12; i++) lines.push(`| step ${i} | team ${i % 4} | week ${i + n} |`);
  lines.push("", "```js", `const slide = ${n};`, "console.log(slide * 2);", "```", "", "> a closing quote for the slide");
  return lines.join("\n");
}

// Prose in paragraphs with a slide break now and then, like notes pasted from elsewhere.
function pastedText(bytes) {
  if (markdown) {
    const slides = [];
    let size = 0;
    for (let n = 1; size < bytes; n++) {
      slides.push(markdownSlide(n));
      size += slides.at(-1).length + 5;
    }
    return slides.join("\n\n---\n\n");
  }
  const words = "the quick brown fox jumps over a lazy dog while planning delivery of slides".split(" ");
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = slideLines > 0 && i % slideLines === slideLines - 1 ? "---" : Array.from({ length: 12 }, (_, k) => words[(i * 7 + k) % words.length]).join(" ");
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

function windowOf(s) {
  const pid = programPid(s.driverProcess.pid);
  const wid = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" }).trim().split("\n")[0];
  const g = Object.fromEntries(execFileSync("xdotool", ["getwindowgeometry", "--shell", wid], { encoding: "utf8" }).trim().split("\n").map((l) => l.split("=")));
  return { x: Number(g.X), y: Number(g.Y) };
}

const text = pastedText(megabytes * 1024 * 1024);
const results = [];
for (let run = 0; run < runs; run++) {
  const home = makeHome();
  const deck = path.join(home.HOME, "paste.md");
  writeFileSync(deck, "# Paste bench\n\nEnd\n");
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  const s = await startWexa({ home, args: [deck] });
  try {
    await s.ready();
    const d = s.driver;
    await d.manage().setTimeouts({ script: 5 * 60 * 1000 });
    await waitFor(() => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent === 'paste.md'"), 15000, "the deck");
    await waitFor(async () => execFileSync("xclip", ["-o", "-selection", "clipboard"], { maxBuffer: 64 << 20 }).length > 1000, 10000, "the clipboard");
    const win = windowOf(s);
    const [lx, ly] = await d.executeScript(
      "const r = [...document.querySelectorAll('.cm-content .cm-line')].at(-1).getBoundingClientRect(); return [Math.round(r.right - 2), Math.round(r.top + r.height / 2)];",
    );
    execFileSync("xdotool", ["mousemove", "--sync", String(win.x + lx), String(win.y + ly), "click", "1"]);
    await new Promise((r) => setTimeout(r, 1000));
    // Frames from the key on; the page has settled after 3 s without a gap over 50 ms.
    await d.executeScript(
      `const rec = (window.__paste = { t0: null, inText: null, gaps: [], last: null, pasting: false });
       window.addEventListener('keydown', (e) => { if (e.key === 'v' && e.ctrlKey && rec.t0 === null) rec.t0 = rec.last = performance.now(); }, true);
       const frame = (t) => {
         if (rec.t0 !== null) {
           if (rec.inText === null) rec.before = Math.max(rec.before ?? 0, t - rec.last);
           rec.gaps.push(t - rec.last);
           rec.last = t;
           if (document.querySelector('.editor-pasting')) rec.pasting = true;
           if (rec.inText === null && document.querySelector('.cm-content')?.textContent.includes('${markdown ? "delivery plan" : "slides"}')) rec.inText = t - rec.t0;
         }
         requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);`,
    );
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+v"]);
    await waitFor(() => d.executeScript("return window.__paste.inText !== null"), 120000, "the pasted text");
    await waitFor(
      () => d.executeScript("const r = window.__paste; let quiet = 0; for (let i = r.gaps.length - 1; i >= 0 && r.gaps[i] < 50; i--) quiet += r.gaps[i]; return quiet > 3000;"),
      120000,
      "the page settled",
    );
    const rec = await d.executeScript("return window.__paste");
    const longest = Math.max(...rec.gaps);
    const over = rec.gaps.filter((g) => g > 100).length;
    results.push({ inText: rec.inText, longest, over });
    console.log(`run ${run + 1}: text in the editor after ${rec.inText.toFixed(0)} ms; longest frame gap ${longest.toFixed(0)} ms (${(rec.before ?? 0).toFixed(0)} ms before the text showed); gaps over 100 ms: ${over}${rec.pasting ? "; said it was pasting" : ""}`);
  } finally {
    await s.close();
    owner.kill();
  }
}
console.log(
  `\n${megabytes} MB pasted, ${runs} runs: text in the editor after ${median(results.map((r) => r.inText)).toFixed(0)} ms (median), longest frame gap ${median(results.map((r) => r.longest)).toFixed(0)} ms (median)`,
);
