// Exports of a 160-slide deck, 40 of its slides with a small flowchart, in
// the real program, through the menus as a user runs them: the native PDF
// and the raster PDF (the native print made to fail) from the Export PDF
// dialog's Export button, the HTML file and PowerPoint from their menu
// entries, and printing (the print dialog answered with a file); the wall
// time to the written file and the end of the export, the longest stretch
// in which the page's main thread ran nothing else (the longest task: what
// the window stays frozen for), the progress the dialog first showed and
// when, and the memory of the program's processes (the program and its
// WebKitWebProcess children): each one's peak resident size (VmHWM) after
// the export, and the largest sum of their resident sizes seen during it.
// Each kind runs first on the deck as opened (the strip has drawn only its
// first screen, so most diagrams are drawn by the export), then after the
// strip has been scrolled through (every diagram drawn once already).
// Run under a display, after building:
//   WEXA_BINARY=build/wexa DISPLAY=:92 node bench/export.mjs [runs] [--kinds=native,html,print,raster,pptx] [--states=opened,scrolled]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { openMenuPath, takeAlert } from "../tests/e2e/export_helpers.mjs";
import { deckRead, mb, programProcesses, showThumbnail, statusKb } from "./common.mjs";

const runs = Number(process.argv.slice(2).find((a) => !a.startsWith("--")) ?? 3);
const kindsArg = process.argv.find((a) => a.startsWith("--kinds="));
const kinds = kindsArg ? kindsArg.slice("--kinds=".length).split(",") : ["native", "html", "print", "raster", "pptx"];
const statesArg = process.argv.find((a) => a.startsWith("--states="));
const states = statesArg ? statesArg.slice("--states=".length).split(",") : ["opened", "scrolled"];
const slideCount = 160;

function deckText(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    if (i % 4 === 0) slides.push(`## Flow ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}[Write] --> B${i}[Review] --> C${i}[Present]\n\`\`\`\n`);
    else if (i % 3 === 0) slides.push(`## Slide ${i}\n\n- first point of ${i}\n- second point\n- **bold** and *italic*\n\n???\nNotes for ${i}.\n`);
    else if (i % 3 === 1) slides.push(`## Slide ${i}\n\nA paragraph of text for slide ${i}, long enough to wrap across the line.\n`);
    else slides.push(`## Slide ${i}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`);
  }
  return `---\ntitle: Export bench\n---\n\n${slides.join("\n---\n\n")}`;
}


const home = makeHome();
const deck = path.join(home.HOME, "bench.md");
const outDir = path.join(home.HOME, "out");
mkdirSync(outDir);
writeFileSync(deck, deckText(slideCount));

const s = await startWexa({ home, args: [deck] });
try {
  await s.ready();
  const d = s.driver;
  await deckRead(d, slideCount);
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

  // A task the page's main thread runs keeps every other task waiting, so
  // the longest stretch in which no probe of any kind got a turn bounds the
  // longest task from above (layout and painting included): as long as
  // that, the window takes no key and draws nothing. One kind of probe
  // alone overstates: the engine runs posted messages ahead of timers and
  // frames for a while, and timers and frames ahead of messages. So three
  // probes run side by side, a timer chain, a message posted from each timer
  // turn and a frame callback, and each turn of any of them ends a stretch;
  // each probe's own longest gap is kept too. The job's figures count from
  // the moment its progress shows (the job has begun); the longest stretch
  // from the click on is kept apart, as is the progress the dialog first
  // shows, and when.
  await d.executeScript(`
    const probe = (window.__benchProbe = { longest: 0, fromClick: 0, job: false, own: { timer: 0, message: 0, frame: 0 }, lastOf: {}, worst: [], last: performance.now(), t0: 0, first: null });
    const turn = (kind) => {
      const now = performance.now();
      const gap = now - probe.last;
      probe.fromClick = Math.max(probe.fromClick, gap);
      if (!probe.job) {
        probe.last = now;
        return;
      }
      if (gap > probe.longest) probe.longest = gap;
      // The three longest stretches, with where they began in the export.
      if (gap > 50) {
        probe.worst.push([Math.round(probe.last - probe.t0), Math.round(gap)]);
        probe.worst.sort((a, b) => b[1] - a[1]);
        probe.worst.length = Math.min(probe.worst.length, 3);
      }
      probe.last = now;
      if (probe.lastOf[kind] !== undefined) probe.own[kind] = Math.max(probe.own[kind], now - probe.lastOf[kind]);
      probe.lastOf[kind] = now;
    };
    const channel = new MessageChannel();
    channel.port1.onmessage = () => turn("message");
    const tick = () => {
      if (!probe.job && document.querySelector('.export-progress')) probe.job = true;
      turn("timer");
      if (probe.first === null) {
        const bar = document.querySelector('.export-progress-bar');
        if (bar && Number(bar.value) > 0) probe.first = { done: Number(bar.value), total: Number(bar.max), ms: performance.now() - probe.t0 };
      }
      channel.port2.postMessage(0);
      setTimeout(tick, 0);
    };
    const frame = () => {
      turn("frame");
      requestAnimationFrame(frame);
    };
    tick();
    requestAnimationFrame(frame);`);
  const probeStart = () =>
    d.executeScript(
      "const p = window.__benchProbe; p.longest = 0; p.fromClick = 0; p.job = false; p.own = { timer: 0, message: 0, frame: 0 }; p.lastOf = {}; p.worst = []; p.last = performance.now(); p.t0 = performance.now(); p.first = null;",
    );
  const probeRead = () => d.executeScript("const p = window.__benchProbe; return { longest: p.longest, fromClick: p.fromClick, own: p.own, worst: p.worst, first: p.first };");

  const exportPdf = async (file) => {
    await openMenuPath(d, "Export", "PDF (.pdf)");
    const dialog = await d.findElement(By.css("[role=dialog][aria-label='Export PDF']"));
    await answerDialogs(d, [file]);
    const button = await dialog.findElement(By.xpath(".//button[normalize-space()='Export']"));
    return () => button.click();
  };
  const testOp = (name, args) =>
    d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: arguments[0], args: arguments[1]})).then(() => done());`,
      name,
      args,
    );
  const startExport = {
    // The dialog's Export button starts it.
    native: exportPdf,
    async raster(file) {
      await testOp("test.fail_native_pdf", { count: 1 });
      return exportPdf(file);
    },
    // The menu entry starts it, after the save dialog.
    async html(file) {
      await answerDialogs(d, [file]);
      return () => openMenuPath(d, "Export", "HTML (.html)");
    },
    // The print dialog is answered with a file to print to.
    async print(file) {
      await testOp("test.print_answers", { answers: [{ file }] });
      return () => openMenuPath(d, "Print…");
    },
    async pptx(file) {
      await answerDialogs(d, [file]);
      return () => openMenuPath(d, "Export", "PowerPoint (.pptx)");
    },
  };
  const extension = { native: "pdf", raster: "pdf", html: "html", print: "pdf", pptx: "pptx" };
  const ended = async () => {
    // The raster PDF ends with its notice in the program's message dialog,
    // printing with its own.
    await takeAlert(d);
    return d.executeScript(
      "return !document.querySelector('.wexa-offscreen') && !document.querySelector('.export-progress') && !document.querySelector('.btn-group-anchor button:disabled')",
    );
  };
  const scrollThrough = async () => {
    for (let i = 0; i < slideCount; i += 3) await showThumbnail(d, i);
    await showThumbnail(d, slideCount - 1);
    await showThumbnail(d, 0);
    // Every diagram of the deck has been drawn by the strip.
    await waitFor(
      () => d.executeScript("return [...document.querySelectorAll('.slide-thumb [data-mermaid-src]')].every((el) => el.querySelector('svg'))"),
      60000,
      "the strip's diagrams",
    );
  };
  const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
  for (const state of states) {
    if (state === "scrolled") await scrollThrough();
    for (const kind of kinds) {
      const times = [];
      const longest = [];
      peaks.clear();
      peakSum = 0;
      for (let run = 1; run <= runs; run++) {
        const file = path.join(outDir, `${state}-${kind}-${run}.${extension[kind]}`);
        if (existsSync(file)) unlinkSync(file);
        const go = await startExport[kind](file);
        // The set-up's own calls (the answers put in place) settle first: the
        // first of a session held the page for about 0.1 s, which is not the
        // export's.
        await new Promise((resolve) => setTimeout(resolve, 500));
        const sampler = setInterval(sample, 50);
        await probeStart();
        const t0 = performance.now();
        await go();
        await waitFor(async () => existsSync(file) && (await ended()), 600000, `the ${kind} export`);
        const ms = performance.now() - t0;
        clearInterval(sampler);
        sample();
        const probe = await probeRead();
        times.push(ms);
        longest.push(probe.longest);
        const pages = extension[kind] === "pdf" ? `, ${execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s*(\d+)/m)?.[1]} pages` : "";
        const first = probe.first ? `${probe.first.done} of ${probe.first.total} at ${seconds(probe.first.ms)}` : "none seen";
        console.log(
          `${state} ${kind} run ${run}: ${seconds(ms)}${pages}, ${(statSync(file).size / 1024).toFixed(0)} KiB; ` +
            `longest main-thread task ${probe.longest.toFixed(0)} ms (from the click on ${probe.fromClick.toFixed(0)} ms) ` +
            `(gaps by probe: timer ${probe.own.timer.toFixed(0)}, message ${probe.own.message.toFixed(0)}, frame ${probe.own.frame.toFixed(0)} ms; longest at ${probe.worst.map(([at, ms]) => `${seconds(at)} ${ms} ms`).join(", ") || "none over 50 ms"}); ` +
            `first progress ${first}`,
        );
      }
      const sorted = [...times].sort((a, b) => a - b);
      console.log(
        `${state} ${kind} wall time: median ${seconds(sorted[Math.floor(sorted.length / 2)])}, min ${seconds(sorted[0])}, max ${seconds(sorted[sorted.length - 1])}; ` +
          `longest task: max ${Math.max(...longest).toFixed(0)} ms`,
      );
      console.log(
        `${state} ${kind} peak resident (VmHWM, since start): wexa ${mb(peaks.get(program) ?? 0)}; ` +
          pids.slice(1).map((p) => `WebKitWebProcess ${p} ${mb(peaks.get(p) ?? 0)}`).join("; "),
      );
      console.log(`${state} ${kind} largest resident sum seen during the exports: ${mb(peakSum)}`);
    }
  }
} finally {
  await s.close();
}
