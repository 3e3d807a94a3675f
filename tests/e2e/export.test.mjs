import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { JSDOM } from "jsdom";
import JSZip from "jszip";
import { By } from "selenium-webdriver";
import { answerDialogs, childPids, editorText, find, makeHome, onPath, programPid, programWindow, repoRoot, screenshot, waitFor, withWexa, xdotool } from "./harness.mjs";
import { openMenuPath, pdfinfo, png, takeAlert } from "./export_helpers.mjs";
import { noisePng } from "./png.mjs";

const T = { timeout: 240000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

async function imageServer() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    if (req.url !== "/remote.png") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": "image/png" });
    res.end(png(64, 40, [40, 160, 60]));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { hits, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Six slides, one hidden: five reach the exports.
function fixtureDeck(origin) {
  const slides = [
    "# Export fixture\n\nA subtitle\n\n???\nOpening words for the speaker.",
    "## A picture from beside the deck\n\n![Local](pic.png)",
    "## A picture from the web\n\n![Remote](" + origin + "/remote.png)",
    "## Hidden\n\n<!-- hidden -->\n\nNot exported",
    "## A diagram\n\n```mermaid\ngraph LR\n  Write --> Export\n```",
    "## Last\n\n- one\n- two\n\n???\nClosing notes.",
  ];
  return `---\ntitle: Export fixture\n---\n\n${slides.join("\n\n---\n\n")}\n`;
}

/** Waits for the export's off-screen slides to go, which ends every export job. */
async function exportFinished(d, file) {
  await waitFor(async () => existsSync(file), 60000, `the file ${path.basename(file)}`, {
    seen: () => d.executeScript("return { dialog: document.querySelector('[role=dialog]')?.textContent ?? null, offscreen: !!document.querySelector('.wexa-offscreen') }"),
  });
  await waitFor(
    async () => {
      const alert = await takeAlert(d);
      if (alert !== null) throw new Error(`unexpected alert: ${alert}`);
      return d.executeScript("return !document.querySelector('.wexa-offscreen')");
    },
    30000,
    "the export job to end",
  );
}

async function exportPdf(d, file, { perPage, handout = false }) {
  await openMenuPath(d, "Export", "PDF (.pdf)");
  const dialog = await find(d, By.css("[role=dialog][aria-label='Export PDF']"), "the Export PDF dialog");
  await (await find(dialog, By.xpath(`.//button[normalize-space()='${perPage}']`), `the ${perPage} per page button`)).click();
  if (handout) await (await find(dialog, By.css("input[type=checkbox]"), "the handout box")).click();
  await answerDialogs(d, [file]);
  await (await find(dialog, By.xpath(".//button[normalize-space()='Export']"), "the Export button")).click();
  await exportFinished(d, /\.pdf$/i.test(file) ? file : `${file}.pdf`);
}

async function openDeck(d, deck) {
  await answerDialogs(d, [deck]);
  await openMenuPath(d, "Open");
  await waitFor(
    async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === path.basename(deck),
    10000,
    "the fixture deck",
  );
  await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 6, 10000, "its slides");
}

test("PDF on A4 four to a page, on slide paper, and as a handout; then self-contained HTML", T, async () => {
  const server = await imageServer();
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  const out = path.join(home.HOME, "out");
  mkdirSync(folder);
  mkdirSync(out);
  const deck = path.join(folder, "talk.md");
  writeFileSync(deck, fixtureDeck(server.origin));
  writeFileSync(path.join(folder, "pic.png"), png(80, 50, [200, 40, 40]));
  const cache = path.join(home.XDG_CACHE_HOME, "dev.wexa.app");
  const printLeftovers = () => (existsSync(cache) ? readdirSync(cache).filter((n) => n.startsWith("wexa-print-")) : []);
  try {
    await withWexa("export-pdf-html", { home, args: [deck] }, async (s) => {
      await s.ready();
      const d = s.driver;
      await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 6, 15000, "the deck");

      // The paper comes from the settings, read when the view starts: A4 by default.
      const a4 = path.join(out, "four-up.pdf");
      await exportPdf(d, a4, { perPage: 4 });
      const a4Info = pdfinfo(a4);
      assert.equal(a4Info.pages, 2, "five slides, four to a page");
      assert.ok(Math.abs(a4Info.widthMm - 297) < 0.5 && Math.abs(a4Info.heightMm - 210) < 0.5, `A4 landscape: ${JSON.stringify(a4Info)}`);
      assert.deepEqual(printLeftovers(), []);

      // The old page keeps its rendered mark until it goes: wait for the new one.
      await s.reload(`
        const stored = JSON.parse(localStorage.getItem("wexa:settings") || "{}");
        localStorage.setItem("wexa:settings", JSON.stringify({ ...stored, pdfPageSize: "slide" }));
        location.reload();`);
      await openDeck(d, deck);

      // A name without the extension gets it.
      const slidePdf = path.join(out, "slides.pdf");
      await exportPdf(d, slidePdf.replace(/\.pdf$/, ""), { perPage: 1 });
      const slideInfo = pdfinfo(slidePdf);
      assert.equal(slideInfo.pages, 5);
      assert.ok(Math.abs(slideInfo.widthMm - 254) < 0.5 && Math.abs(slideInfo.heightMm - 142.875) < 0.5, `slide paper: ${JSON.stringify(slideInfo)}`);
      mkdirSync(artifacts, { recursive: true });
      for (const page of [3, 4]) {
        execFileSync("pdftoppm", ["-png", "-r", "60", "-f", String(page), "-l", String(page), "-singlefile", slidePdf, path.join(artifacts, `export-slide-page-${page}`)]);
      }

      // Notes pages need room under the slide: they go on A4 whatever the paper.
      const handout = path.join(out, "handout.pdf");
      await exportPdf(d, handout, { perPage: 1, handout: true });
      const handoutInfo = pdfinfo(handout);
      assert.equal(handoutInfo.pages, 5);
      assert.ok(Math.abs(handoutInfo.widthMm - 297) < 0.5, `handout on A4: ${JSON.stringify(handoutInfo)}`);
      const handoutText = execFileSync("pdftotext", [handout, "-"], { encoding: "utf8" });
      assert.match(handoutText, /Opening words for the speaker\./);
      assert.match(handoutText, /Closing notes\./);
      execFileSync("pdftoppm", ["-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", handout, path.join(artifacts, "export-handout-page-1")]);
      assert.deepEqual(printLeftovers(), [], "no print page left in the cache folder");

      const html = path.join(out, "talk.html");
      await answerDialogs(d, [html]);
      await openMenuPath(d, "Export", "HTML (.html)");
      await exportFinished(d, html);
      const text = readFileSync(html, "utf8");
      const doc = new JSDOM(text).window.document;
      assert.equal(doc.querySelectorAll(".wexa-page").length, 5, "one page per visible slide");
      assert.equal(doc.querySelectorAll("script").length, 0);
      assert.doesNotMatch(text, /<script/i);
      assert.doesNotMatch(text, /Not exported/, "the hidden slide stays out");
      const sources = [...doc.querySelectorAll("img[src], video[src], source[src], video[poster]")].map(
        (el) => el.getAttribute("src") ?? el.getAttribute("poster"),
      );
      assert.ok(sources.length >= 2, `the two pictures: ${sources.length}`);
      for (const src of sources) assert.match(src, /^data:/, `inlined: ${src.slice(0, 60)}`);
      assert.ok(!text.includes(server.origin), "nothing left to load from the web server");
      assert.ok(sources.filter((src) => src.startsWith("data:image/png;base64,")).length >= 2, "both PNGs inlined");
      assert.ok(doc.querySelector("svg"), "the diagram drawn into the page");
      assert.ok(server.hits.includes("/remote.png"), "the remote picture was fetched");

      // The program opens no file:// pages, so the file replaces the page's own
      // document, keeping the page's restrictions: it must need nothing more.
      await d.executeScript("document.open(); document.write(arguments[0]); document.close();", text);
      await waitFor(
        () => d.executeScript("return document.querySelectorAll('.wexa-page').length === 5 && [...document.images].every((i) => i.complete)"),
        10000,
        "the exported file shown",
      );
      const broken = await d.executeScript("return [...document.images].filter((i) => i.naturalWidth === 0).map((i) => i.src.slice(0, 60))");
      assert.deepEqual(broken, [], "every picture drawn from the file alone");
      await screenshot(s, path.join(artifacts, "export-html.png"));
    });
  } finally {
    server.close();
  }
});

test("an export onto a taken name the added extension made asks first: Cancel keeps the file, Save replaces it", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(folder);
  const deck = path.join(folder, "review.md");
  writeFileSync(deck, "# Review\n\n- one point\n");
  const taken = path.join(folder, "review.html");
  writeFileSync(taken, "an older page");
  await withWexa("export-replace", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 1, 30000, "the deck");
    // "review" typed: the dialog's own check saw no such file.
    const question = async () => {
      await answerDialogs(d, [path.join(folder, "review")]);
      await openMenuPath(d, "Export", "HTML (.html)");
      return find(d, By.xpath("//*[@role='dialog'][contains(., '“review.html” already exists')]"), "the replace question");
    };
    await (await find(await question(), By.xpath(".//button[normalize-space()='Cancel']"), "Cancel")).click();
    await waitFor(async () => (await d.findElements(By.css("[role=dialog]"))).length === 0, 10000, "the question closed");
    assert.equal(readFileSync(taken, "utf8"), "an older page");

    await (await find(await question(), By.xpath(".//button[normalize-space()='Save']"), "Save")).click();
    await waitFor(async () => readFileSync(taken, "utf8").includes("Review"), 60000, "the page written over the old one");
    await exportFinished(d, taken);
    assert.deepEqual(readdirSync(folder).sort(), ["review.html", "review.md"]);
  });
});

// The page holds only a few megabytes of a deck's pictures as data; the
// others are shown through their local-file URLs, and the exports must read
// those whole.
test("screenshots too large to be held in the page reach the HTML and PowerPoint files whole", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "shots");
  mkdirSync(folder);
  const shots = ["one.png", "two.png"].map((name) => {
    const bytes = noisePng(1100, 800);
    writeFileSync(path.join(folder, name), bytes);
    return bytes;
  });
  const deck = path.join(folder, "shots.md");
  writeFileSync(deck, "# Shots\n\n---\n\n![](one.png)\n\n---\n\n![](two.png)\n");
  await withWexa("export-large-pictures", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 3, 15000, "the deck");

    const html = path.join(folder, "shots.html");
    await answerDialogs(d, [html]);
    await openMenuPath(d, "Export", "HTML (.html)");
    await exportFinished(d, html);
    const doc = new JSDOM(readFileSync(html, "utf8")).window.document;
    const sources = [...doc.querySelectorAll("img[src]")].map((el) => el.getAttribute("src"));
    const inlined = sources.filter((src) => src.startsWith("data:image/png;base64,")).map((src) => Buffer.from(src.slice(22), "base64"));
    assert.equal(inlined.length, 2, `two pictures inlined: ${sources.map((src) => src.slice(0, 40))}`);
    inlined.forEach((bytes, i) => assert.ok(bytes.equals(shots[i]), `picture ${i + 1} whole`));

    const pptx = path.join(folder, "shots.pptx");
    await answerDialogs(d, [pptx]);
    await openMenuPath(d, "Export", "PowerPoint (.pptx)");
    await waitFor(async () => existsSync(pptx), 120000, "the file shots.pptx");
    await waitFor(async () => !(await d.executeScript("return document.querySelector('.btn-group-anchor button')?.disabled ?? false")), 10000, "the export to end");
    const zip = await JSZip.loadAsync(readFileSync(pptx));
    const media = await Promise.all(Object.keys(zip.files).filter((n) => n.startsWith("ppt/media/") && !zip.files[n].dir).map((n) => zip.file(n).async("nodebuffer")));
    for (const [i, shot] of shots.entries()) assert.ok(media.some((m) => m.equals(shot)), `picture ${i + 1} whole in the package`);
  });
});

// A long deck, a quarter of its slides with a small flowchart.
function longDeck(count) {
  const slides = [];
  for (let i = 1; i <= count; i++) {
    if (i % 4 === 0) slides.push(`## Flow ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}[Write] --> B${i}[Review] --> C${i}[Present]\n\`\`\``);
    else slides.push(`## Slide ${i}\n\n- first point of ${i}\n- **second** point`);
  }
  return `---\ntitle: Long\n---\n\n${slides.join("\n\n---\n\n")}\n`;
}

test("a long deck exports while keys are pressed: the window answers, the progress moves, the keys land nowhere", { ...T, skip: onPath("xdotool") ? false : "needs xdotool" }, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "long.md");
  const text = longDeck(160);
  writeFileSync(deck, text);
  await withWexa("export-long", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "long.md", 30000, "the deck open");
    const before = await editorText(d);
    // The editor has the keyboard when the export starts.
    const win = programWindow(s);
    const [x, y] = await d.executeScript("const r = document.querySelector('.cm-content .cm-line').getBoundingClientRect(); return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];");
    xdotool("mousemove", "--sync", win.x + x, win.y + y, "click", "1");
    await waitFor(() => d.executeScript("return document.activeElement?.classList.contains('cm-content')"), 10000, "the editor focused");

    const pdf = path.join(home.HOME, "long.pdf");
    await openMenuPath(d, "Export", "PDF (.pdf)");
    const dialog = await find(d, By.css("[role=dialog][aria-label='Export PDF']"), "the Export PDF dialog");
    await answerDialogs(d, [pdf]);
    await (await find(dialog, By.xpath(".//button[normalize-space()='Export']"), "the Export button")).click();

    // Typed on while the slides are drawn (the last of them is a moment
    // before the file is written, so no key is still on its way when the
    // dialog goes); every look at the page is the page answering meanwhile.
    const seen = new Set();
    let last = "";
    await waitFor(
      async () => {
        if (!last.includes("160 of 160")) {
          xdotool("type", "--delay", "5", "typed ");
          xdotool("key", "--clearmodifiers", "Return", "BackSpace", "ctrl+a", "Delete");
        }
        const progress = await d.executeScript("return document.querySelector('.export-progress-text')?.textContent ?? null");
        if (progress) seen.add((last = progress));
        return existsSync(pdf) && (await d.executeScript("return !document.querySelector('.wexa-offscreen') && !document.querySelector('.export-progress')"));
      },
      240000,
      "the export to end",
    );
    const counts = [...seen].map((t) => Number(/(\d+) of 160/.exec(t)?.[1] ?? NaN)).filter(Number.isFinite);
    assert.ok(counts.some((n) => n > 0 && n < 160), `the progress moved before the end: ${[...seen].join(" | ")}`);
    assert.ok(new Set(counts).size >= 3, `the window answered all along: ${[...seen].join(" | ")}`);
    assert.equal(await takeAlert(d), null, "the native PDF, no fallback");
    assert.equal(pdfinfo(pdf).pages, 160);
    // Nothing typed reached the deck, during the export or as it ended.
    assert.equal(await editorText(d), before);
    assert.equal(readFileSync(deck, "utf8"), text);
    assert.equal(await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent"), "long.md", "the deck is not changed");
  });
});

test("an export's diagrams are drawn in a view of the program's own: no frame in the page, the drawings in the file, a diagram's text never run", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "diagrams.md");
  // Far down the deck, where the strip has not drawn them: the export does.
  const slides = Array.from({ length: 30 }, (_, i) => `## Slide ${i + 1}`);
  slides.push("## Flow\n\n```mermaid\ngraph LR\n  Q1[Quarterly] --> Q2[Review]\n```");
  slides.push("## Hostile\n\n```mermaid\ngraph LR\n  H1[\"<b onmouseover=alert(1)>bold</b><script>document.title = 'ran'</script>\"] --> H2[\"'); document.title = 'ran'; ('\"]\n```");
  writeFileSync(deck, `---\ntitle: Diagrams\n---\n\n${slides.join("\n\n---\n\n")}\n`);
  await withWexa("export-diagram-view", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 32, 30000, "the deck open");
    const program = programPid(s.driverProcess.pid);
    const webProcesses = () => childPids(program, (cmd) => /WebKitWebProcess/.test(cmd)).length;
    const before = webProcesses();
    await d.executeScript(
      "window.__frames = 0; new MutationObserver(() => { if (document.querySelector('iframe')) window.__frames += 1; }).observe(document.body, { childList: true, subtree: true });",
    );
    const html = path.join(home.HOME, "diagrams.html");
    await answerDialogs(d, [html]);
    await openMenuPath(d, "Export", "HTML (.html)");
    let most = before;
    await waitFor(async () => {
      most = Math.max(most, webProcesses());
      return existsSync(html);
    }, 60000, "the HTML file");
    await exportFinished(d, html);
    assert.equal(await d.executeScript("return window.__frames"), 0, "no frame came into the page");
    assert.ok(most > before, `the view ran in a process of its own (${before} → ${most})`);
    // Let go with the export: its process ends.
    await waitFor(async () => webProcesses() === before, 30000, "the view's process to end");

    const doc = new JSDOM(readFileSync(html, "utf8")).window.document;
    const drawings = [...doc.querySelectorAll(".sl-mermaid svg")].map((svg) => svg.textContent);
    assert.ok(drawings.some((text) => text.includes("Quarterly") && text.includes("Review")), "the flow is drawn");
    assert.ok(drawings.some((text) => text.includes("document.title")), "the hostile labels are drawn as text");
    assert.equal(doc.querySelectorAll(".sl-mermaid script, .sl-mermaid [onmouseover]").length, 0, "nothing of a label runs");
    assert.notEqual(await d.executeScript("return document.title"), "ran");

    // The view's calls take a diagram and nothing else.
    const refused = await d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({ kind: "op", name: "diagrams.draw", args: { id: 1 } })).then(() => done("answered"), (e) => done(String(e.message)));`,
    );
    assert.match(refused, /needs an id and a text/);
  });
});
