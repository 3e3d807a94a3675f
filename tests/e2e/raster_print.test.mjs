import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, find, makeHome, repoRoot, waitFor, withWexa } from "./harness.mjs";
import { openMenuPath, pdfinfo, png, takeAlert } from "./export_helpers.mjs";

const T = { timeout: 300000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

// Four slides, one hidden: three reach the exports.
const deckText = [
  "---\ntitle: Raster fixture\n---\n\n# Raster fixture\n\nPictures of slides",
  "## A picture\n\n![Local](pic.png)",
  "## Hidden\n\n<!-- hidden -->\n\nNot exported",
  "## A diagram\n\n```mermaid\ngraph LR\n  Write --> Export\n```",
].join("\n\n---\n\n");

async function testOp(d, name, args) {
  const error = await d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: arguments[0], args: arguments[1]}))
       .then(() => done(null), (e) => done(e.message));`,
    name,
    args,
  );
  assert.equal(error, null, `${name}: ${error}`);
}

/** The page as an RGB raster: pdftoppm's PPM is a short header and the bytes. */
function pageRaster(pdf, page, dpi = 40) {
  const ppm = execFileSync("pdftoppm", ["-r", String(dpi), "-f", String(page), "-l", String(page), pdf]);
  const header = ppm.toString("latin1", 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  return { width: Number(header[1]), height: Number(header[2]), rgb: ppm.subarray(header[0].length) };
}

function share(raster, test) {
  let hits = 0;
  for (let i = 0; i < raster.rgb.length; i += 3) if (test(raster.rgb[i], raster.rgb[i + 1], raster.rgb[i + 2])) hits++;
  return hits / (raster.rgb.length / 3);
}

function distinctColours(raster) {
  const seen = new Set();
  for (let i = 0; i < raster.rgb.length; i += 3) seen.add((raster.rgb[i] >> 4) * 256 + (raster.rgb[i + 1] >> 4) * 16 + (raster.rgb[i + 2] >> 4));
  return seen.size;
}

const reddish = (r, g, b) => r > 150 && g < 90 && b < 90;

test("the raster PDF stands in for a failed native PDF; printing hands one picture per slide to a hidden frame", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(folder);
  const deck = path.join(folder, "talk.md");
  writeFileSync(deck, deckText);
  writeFileSync(path.join(folder, "pic.png"), png(80, 50, [200, 40, 40]));
  mkdirSync(artifacts, { recursive: true });

  await withWexa("raster-print", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 15000, "the deck");

    // PDF: native printing is made to fail; the fallback writes one 254-mm page per visible slide.
    const pdf = path.join(home.HOME, "slides.pdf");
    await testOp(d, "test.fail_native_pdf", { count: 1 });
    await openMenuPath(d, "Export", "PDF (.pdf)");
    const dialog = await find(d, By.css("[role=dialog][aria-label='Export PDF']"), "the Export PDF dialog");
    await (await find(dialog, By.xpath(".//button[normalize-space()='2']"), "the 2 per page button")).click();
    await answerDialogs(d, [pdf]);
    await (await find(dialog, By.xpath(".//button[normalize-space()='Export']"), "the Export button")).click();
    let alert = null;
    await waitFor(async () => (alert = await takeAlert(d)) !== null, 120000, "the fallback's alert");
    assert.match(alert, /^Used the basic PDF renderer \(native export unavailable\)/);
    assert.doesNotMatch(alert, /capture failed/, "every slide captured");
    const info = pdfinfo(pdf);
    assert.equal(info.pages, 3, "one page per visible slide, whatever the dialog chose");
    assert.ok(Math.abs(info.widthMm - 254) < 0.3 && Math.abs(info.heightMm - 142.88) < 0.3, `page size: ${JSON.stringify(info)}`);
    for (const page of [1, 2, 3]) {
      execFileSync("pdftoppm", ["-png", "-r", "96", "-f", String(page), "-l", String(page), "-singlefile", pdf, path.join(artifacts, `raster-page-${page}`)]);
    }
    const picturePage = pageRaster(pdf, 2);
    assert.ok(share(picturePage, reddish) > 0.004, "the picture is drawn in");
    const diagramPage = pageRaster(pdf, 3);
    assert.ok(distinctColours(diagramPage) > 8, "the diagram page is not blank");
    assert.ok(share(diagramPage, (r, g, b) => Math.abs(r - g) + Math.abs(g - b) > 60) > 0.002, "the diagram's coloured boxes are drawn in");
    await waitFor(() => d.executeScript("return !document.querySelector('.wexa-offscreen')"), 30000, "the export job to end");

    // Print: the page writes its print document into a hidden frame and
    // calls the frame's print(), which brings up the engine's print dialog.
    // The engine ignores print() in a view that a test drives, so the test
    // checks the frame's document and reports the end of printing to the
    // frame itself, which ends the job.
    await openMenuPath(d, "Print…");
    await waitFor(
      () => d.executeScript("const f = document.querySelector('iframe'); return !!f && f.contentDocument.images.length === 3 && [...f.contentDocument.images].every((i) => i.complete)"),
      120000,
      "the print frame",
    );
    const frame = await d.executeScript(`
      const f = document.querySelector('iframe');
      return { html: '<!DOCTYPE html>' + f.contentDocument.documentElement.outerHTML, style: f.getAttribute('style'),
               sources: [...f.contentDocument.querySelectorAll('*')].map((el) => el.localName + (el.getAttribute('src') ?? '').slice(0, 22)) };`);
    assert.match(frame.style, /visibility:hidden/);
    assert.deepEqual(
      frame.sources.filter((s) => !["html", "head", "style", "body", "div"].includes(s)),
      ["imgdata:image/jpeg;base64", "imgdata:image/jpeg;base64", "imgdata:image/jpeg;base64"],
      "only data pictures, one per slide",
    );
    assert.match(frame.html, /@page\{size:landscape;margin:0\}/);
    writeFileSync(path.join(artifacts, "print-document.html"), frame.html);
    await d.executeScript("document.querySelector('iframe').contentWindow.dispatchEvent(new Event('afterprint'))");
    await waitFor(() => d.executeScript("return !document.querySelector('.wexa-offscreen') && !document.querySelector('iframe')"), 30000, "the print job to end");
    assert.equal(await takeAlert(d), null, "no warnings");
  });
});
