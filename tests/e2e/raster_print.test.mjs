import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { answerDialogs, find, makeHome, repoRoot, waitFor, withWexa } from "./harness.mjs";
import { openMenuPath, pdfinfo, png, takeAlert } from "./export_helpers.mjs";
import { noisePng } from "./png.mjs";

const T = { timeout: 300000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

// Five slides, one hidden: four reach the exports; the last one's picture is missing.
const deckText = [
  "---\ntitle: Raster fixture\n---\n\n# Raster fixture\n\nPictures of slides",
  "## A picture\n\n![Local](pic.png)",
  "## Hidden\n\n<!-- hidden -->\n\nNot exported",
  "## A diagram\n\n```mermaid\ngraph LR\n  Write --> Export\n```",
  "## Missing picture\n\nThe text still shows\n\n![Gone](gone.png)",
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

test("the raster PDF stands in for a failed native PDF; printing prints one picture per slide on pages the shape of the slides", T, async () => {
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
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 5, 15000, "the deck");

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
    assert.doesNotMatch(alert, /capture failed|object Event/, "every slide captured");
    assert.match(alert, /Slide 4: the picture “gone\.png” could not be loaded/, "the missing picture is named");
    const info = pdfinfo(pdf);
    assert.equal(info.pages, 4, "one page per visible slide, whatever the dialog chose");
    assert.ok(Math.abs(info.widthMm - 254) < 0.3 && Math.abs(info.heightMm - 142.88) < 0.3, `page size: ${JSON.stringify(info)}`);
    for (const page of [1, 2, 3, 4]) {
      execFileSync("pdftoppm", ["-png", "-r", "96", "-f", String(page), "-l", String(page), "-singlefile", pdf, path.join(artifacts, `raster-page-${page}`)]);
    }
    const picturePage = pageRaster(pdf, 2);
    assert.ok(share(picturePage, reddish) > 0.004, "the picture is drawn in");
    const diagramPage = pageRaster(pdf, 3);
    assert.ok(distinctColours(diagramPage) > 8, "the diagram page is not blank");
    assert.ok(share(diagramPage, (r, g, b) => Math.abs(r - g) + Math.abs(g - b) > 60) > 0.002, "the diagram's coloured boxes are drawn in");
    assert.ok(distinctColours(pageRaster(pdf, 4)) > 4, "the slide with the missing picture still has its text");
    await waitFor(() => d.executeScript("return !document.querySelector('.wexa-offscreen')"), 30000, "the export job to end");

    // Print: the slides' pictures go to the print dialog over the main
    // window. A test stands in for the person at the dialog: first it
    // cancels, then it prints to a file.
    const notice = () => d.executeScript("return document.querySelector('.notice-line')?.textContent ?? ''");
    const busy = () => d.executeScript("return !!document.querySelector('.wexa-offscreen') || !!document.querySelector('.export-progress')");
    await testOp(d, "test.print_answers", { answers: ["cancel"] });
    await openMenuPath(d, "Print…");
    await waitFor(async () => (await notice()).includes("Printing cancelled; nothing was printed."), 120000, "the cancel to be told");
    await waitFor(async () => !(await busy()), 30000, "the print job to end after the cancel");
    assert.equal(await takeAlert(d), null, "a cancel reports no warnings and no completion");

    const printed = path.join(home.HOME, "printed.pdf");
    await testOp(d, "test.print_answers", { answers: [{ file: printed }] });
    await openMenuPath(d, "Print…");
    await waitFor(async () => {
      const alert = await takeAlert(d);
      if (alert !== null) assert.match(alert, /^Print complete with 1 warning:\s+Slide 4: the picture “gone\.png” could not be loaded$/);
      return alert !== null;
    }, 120000, "the print to complete");
    await waitFor(async () => !(await busy()), 30000, "the print job to end");
    const page = pdfinfo(printed);
    assert.equal(page.pages, 4, "one page per visible slide");
    assert.ok(page.widthMm > page.heightMm, `landscape pages: ${JSON.stringify(page)}`);
    assert.ok(Math.abs(page.widthMm - 254) < 0.5 && Math.abs(page.heightMm - 142.88) < 0.5, `the slide's own page: ${JSON.stringify(page)}`);
    execFileSync("pdftoppm", ["-png", "-r", "48", printed, path.join(artifacts, "printed-page")]);
    // The slide covers its page: the page's bottom fifth is the slide's
    // background, not the black around a picture in the top of an A4 page.
    const first = pageRaster(printed, 1);
    const bottom = { ...first, rgb: first.rgb.subarray(Math.floor(first.height * 0.8) * first.width * 3) };
    const top = { ...first, rgb: first.rgb.subarray(0, Math.floor(first.height * 0.2) * first.width * 3) };
    const black = (r, g, b) => r + g + b < 12;
    assert.ok(Math.abs(share(bottom, black) - share(top, black)) < 0.2, "top and bottom of the page alike: the slide fills it");
    assert.ok(share(pageRaster(printed, 2), reddish) > 0.004, "the picture is printed");
  });
});

// The conversion to a picture draws a picture in a style only once it has
// loaded, which a photograph's has not by then: the slide's background
// picture must still be under its text when printed.
test("printing draws a slide's background picture under its text", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(folder);
  const deck = path.join(folder, "talk.md");
  writeFileSync(deck, "## Over a picture\n\n![bg](photo.png)\n\n- one\n- two");
  writeFileSync(path.join(folder, "photo.png"), noisePng(1600, 900));
  await withWexa("raster-print-background", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 1, 15000, "the deck");
    const printed = path.join(home.HOME, "printed.pdf");
    await testOp(d, "test.print_answers", { answers: [{ file: printed }] });
    await openMenuPath(d, "Print…");
    await waitFor(async () => (await d.executeScript("return document.querySelector('.notice-line')?.textContent ?? ''")).includes("Print complete."), 120000, "the print to end");
    await waitFor(() => d.executeScript("return !document.querySelector('.wexa-offscreen')"), 30000, "the print job to end");
    assert.equal(pdfinfo(printed).pages, 1);
    // Random pixels washed by the slide's white: a grey page, not a white one with text.
    const white = share(pageRaster(printed, 1), (r, g, b) => r + g + b > 735);
    assert.ok(white < 0.5, `the background picture is printed (white share ${white})`);
  });
});
