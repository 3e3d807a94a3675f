// Exports of a 100-slide deck in the real program, through the menus as a
// user runs them: the native PDF and the raster PDF (the native print made
// to fail) from the Export PDF dialog's Export button, and PowerPoint from
// its menu entry; the wall time to the written file and the end of the
// export, and the memory of the program's processes (the program and its
// WebKitWebProcess children): each one's peak resident size (VmHWM) after the
// export, and the largest sum of their resident sizes seen during it.
// Run under a display, after building:
//   WEXA_BINARY=build-wire2/wexa DISPLAY=:92 node bench/export.mjs [runs] [--kinds=native,raster,pptx]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { openMenuPath, takeAlert } from "../tests/e2e/export_helpers.mjs";
import { deckRead, mb, programProcesses, statusKb } from "./common.mjs";

const runs = Number(process.argv.slice(2).find((a) => !a.startsWith("--")) ?? 3);
const kindsArg = process.argv.find((a) => a.startsWith("--kinds="));
const kinds = kindsArg ? kindsArg.slice("--kinds=".length).split(",") : ["native", "raster", "pptx"];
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

  const startExport = {
    // The dialog's Export button starts it.
    async native(file) {
      await openMenuPath(d, "Export", "PDF (.pdf)");
      const dialog = await d.findElement(By.css("[role=dialog][aria-label='Export PDF']"));
      await answerDialogs(d, [file]);
      const button = await dialog.findElement(By.xpath(".//button[normalize-space()='Export']"));
      return () => button.click();
    },
    async raster(file) {
      await d.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "test.fail_native_pdf", args: {count: 1}})).then(() => done());`,
      );
      return startExport.native(file);
    },
    // The menu entry starts it; the file is built before the save dialog.
    async pptx(file) {
      await answerDialogs(d, [file]);
      return () => openMenuPath(d, "Export", "PowerPoint (.pptx)");
    },
  };
  const ended = async () => {
    // The raster PDF ends with its notice in the program's message dialog.
    await takeAlert(d);
    return d.executeScript("return !document.querySelector('.wexa-offscreen') && !document.querySelector('.btn-group-anchor button:disabled')");
  };
  for (const kind of kinds) {
    const times = [];
    peaks.clear();
    peakSum = 0;
    for (let run = 1; run <= runs; run++) {
      const file = path.join(outDir, `${kind}-${run}.${kind === "pptx" ? "pptx" : "pdf"}`);
      if (existsSync(file)) unlinkSync(file);
      const go = await startExport[kind](file);
      const sampler = setInterval(sample, 50);
      const t0 = performance.now();
      await go();
      await waitFor(async () => existsSync(file) && (await ended()), 600000, `the ${kind} export`);
      const ms = performance.now() - t0;
      clearInterval(sampler);
      sample();
      times.push(ms);
      const pages =
        kind === "pptx" ? "" : `, ${execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s*(\d+)/m)?.[1]} pages`;
      console.log(`${kind} run ${run}: ${(ms / 1000).toFixed(2)} s${pages}, ${(statSync(file).size / 1024).toFixed(0)} KiB`);
    }
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`${kind} wall time: median ${(sorted[Math.floor(sorted.length / 2)] / 1000).toFixed(2)} s, min ${(sorted[0] / 1000).toFixed(2)} s, max ${(sorted[sorted.length - 1] / 1000).toFixed(2)} s`);
    console.log(
      `${kind} peak resident (VmHWM, since start): wexa ${mb(peaks.get(program) ?? 0)}; ` +
        pids.slice(1).map((p) => `WebKitWebProcess ${p} ${mb(peaks.get(p) ?? 0)}`).join("; "),
    );
    console.log(`${kind} largest resident sum seen during the exports: ${mb(peakSum)}`);
  }
} finally {
  await s.close();
}
