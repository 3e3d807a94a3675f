// Native PDF export of a 100-slide deck in the real program, through the
// menus and the Export PDF dialog as a user runs it: the wall time from the
// dialog's Export button to the written file and the end of the off-screen
// job, and the memory of the program's processes (the program and its
// WebKitWebProcess children): each one's peak resident size (VmHWM) after the
// export, and the largest sum of their resident sizes seen during it.
// Run under a display, after building:
//   WEXA_BINARY=build-wire2/wexa DISPLAY=:92 node bench/export.mjs [runs]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, binary, makeHome, openMenuPath, startWexa, waitFor } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 3);
const slideCount = 100;

function deckText(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    if (i % 10 === 0) slides.push(`## Flow ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}[Write] --> B${i}[Review] --> C${i}[Present]\n\`\`\`\n`);
    else if (i % 3 === 0) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- second point\n- **bold** and *italic*\n\n???\nNotes for ${i}.\n`);
    else if (i % 3 === 1) slides.push(`## Slide ${i}\n\nA paragraph of text for slide ${i}, long enough to wrap across the line.\n`);
    else slides.push(`## Slide ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`);
  }
  return `---\ntitle: Export bench\n---\n\n${slides.join("\n---\n\n")}`;
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

/** The program started by the driver, and its WebKitWebProcess children. */
function programProcesses(driverPid) {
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

function statusKb(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

const home = makeHome();
const deck = path.join(home.HOME, "bench.md");
const outDir = path.join(home.HOME, "out");
mkdirSync(outDir);
writeFileSync(deck, deckText(slideCount));

const s = await startWexa({ home, args: [deck] });
try {
  await s.ready();
  const d = s.driver;
  await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === slideCount, 30000, "the deck");
  const { program, web } = programProcesses(s.driverProcess.pid);
  const pids = [program, ...web];
  let peakSum = 0;
  const rssSum = () => pids.reduce((n, p) => n + statusKb(p, "VmRSS"), 0);
  // The print may run in a web process of its own that ends with it: look for
  // new children while sampling and keep the last peak read from each.
  const peaks = new Map();
  const sample = () => {
    for (const p of programProcesses(s.driverProcess.pid).web) if (!pids.includes(p)) pids.push(p);
    for (const p of pids) {
      const hwm = statusKb(p, "VmHWM");
      if (hwm > 0) peaks.set(p, hwm);
    }
    peakSum = Math.max(peakSum, rssSum());
  };
  console.log(`deck: ${slideCount} slides; processes: wexa ${program}, WebKitWebProcess ${web.join(", ") || "none"}`);
  console.log(`before: resident ${mb(rssSum())}; peaks ${pids.map((p) => mb(statusKb(p, "VmHWM"))).join(" / ")}`);

  const times = [];
  for (let run = 1; run <= runs; run++) {
    const file = path.join(outDir, `run-${run}.pdf`);
    if (existsSync(file)) unlinkSync(file);
    await openMenuPath(d, "Export", "PDF (.pdf)");
    const dialog = await d.findElement(By.css("[role=dialog][aria-label='Export PDF']"));
    await answerDialogs(d, [file]);
    const button = await dialog.findElement(By.xpath(".//button[normalize-space()='Export']"));
    const sampler = setInterval(sample, 50);
    const t0 = performance.now();
    await button.click();
    await waitFor(
      async () => existsSync(file) && (await d.executeScript("return !document.querySelector('.wexa-offscreen')")),
      300000,
      "the export",
    );
    const ms = performance.now() - t0;
    clearInterval(sampler);
    sample();
    times.push(ms);
    const pages = execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s*(\d+)/m)?.[1];
    console.log(`run ${run}: ${(ms / 1000).toFixed(2)} s, ${pages} pages, ${(statSync(file).size / 1024).toFixed(0)} KiB`);
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`wall time: median ${(sorted[Math.floor(sorted.length / 2)] / 1000).toFixed(2)} s, min ${(sorted[0] / 1000).toFixed(2)} s, max ${(sorted[sorted.length - 1] / 1000).toFixed(2)} s`);
  console.log(
    `peak resident (VmHWM): wexa ${mb(peaks.get(program) ?? 0)}; ` +
      pids.slice(1).map((p) => `WebKitWebProcess ${p} ${mb(peaks.get(p) ?? 0)}`).join("; "),
  );
  console.log(`largest resident sum seen during the exports: ${mb(peakSum)}`);
} finally {
  await s.close();
}
