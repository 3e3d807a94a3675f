// Imports in the real program: a PowerPoint file through the menu and its
// dialog, Markdown from a local web server, and a Marp deck's offer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import JSZip from "jszip";
import { By, Key } from "selenium-webdriver";
import { answerDialogs, editorText, find, makeHome, openMenuPath, waitFor, withWexa } from "./harness.mjs";
import { png } from "./png.mjs";
import { writeDeck } from "./pptx_decks.mjs";

const T = { timeout: 120000 };
const NS =
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
  'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' +
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

const sp = (type, y, paras) =>
  `<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr>${type ? `<p:ph type="${type}"/>` : ""}</p:nvPr></p:nvSpPr>` +
  `<p:spPr><a:xfrm><a:off x="0" y="${y}"/><a:ext cx="10" cy="10"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/>` +
  paras.map((t) => `<a:p><a:r><a:t>${t}</a:t></a:r></a:p>`).join("") +
  `</p:txBody></p:sp>`;
const pic = (id, y) =>
  `<p:pic><p:nvPicPr><p:cNvPr id="3" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="${id}"/></p:blipFill>` +
  `<p:spPr><a:xfrm><a:off x="0" y="${y}"/><a:ext cx="10" cy="10"/></a:xfrm></p:spPr></p:pic>`;
const slide = (tree) => `<?xml version="1.0"?><p:sld ${NS}><p:cSld><p:spTree>${tree}</p:spTree></p:cSld></p:sld>`;
const rels = (map) =>
  `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  Object.entries(map)
    .map(([id, target]) => `<Relationship Id="${id}" Type="x" Target="${target}"/>`)
    .join("") +
  `</Relationships>`;

/** Two slides: a title with a subtitle, then a heading, two points and a picture, with notes. */
async function fixturePptx(file) {
  const zip = new JSZip();
  zip.file(
    "ppt/presentation.xml",
    `<?xml version="1.0"?><p:presentation ${NS}><p:sldIdLst><p:sldId id="256" r:id="rId1"/><p:sldId id="257" r:id="rId2"/></p:sldIdLst>` +
      `<p:sldSz cx="9144000" cy="5143500"/></p:presentation>`,
  );
  zip.file("ppt/_rels/presentation.xml.rels", rels({ rId1: "slides/slide1.xml", rId2: "slides/slide2.xml" }));
  zip.file("ppt/slides/slide1.xml", slide(sp("ctrTitle", 100, ["Quarterly Review"]) + sp("subTitle", 2000, ["Imported from PowerPoint"])));
  zip.file(
    "ppt/slides/slide2.xml",
    slide(sp("title", 100, ["Results"]) + sp("body", 1000, ["Growth", "Retention"]) + pic("rIdImg", 3000)),
  );
  zip.file("ppt/slides/_rels/slide2.xml.rels", rels({ rIdImg: "../media/image1.png", rIdN: "../notesSlides/notesSlide2.xml" }));
  zip.file("ppt/media/image1.png", png(120, 80, [30, 90, 200]));
  zip.file(
    "ppt/notesSlides/notesSlide2.xml",
    `<?xml version="1.0"?><p:notes ${NS}><p:cSld><p:spTree>${sp("body", 0, ["Mention the numbers."])}</p:spTree></p:cSld></p:notes>`,
  );
  writeFileSync(file, await zip.generateAsync({ type: "nodebuffer", compression: "DEFLATE" }));
}

const thumbCount = (d) => d.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length");
const docTitle = (d) => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent");
// textContent: WebDriver's visible text leaves out the clipped file name.
const dialogText = (d) => d.executeScript("return document.querySelector('[role=dialog]')?.textContent ?? ''");
const dialog = (d, label) => find(d, By.css(`[role=dialog][aria-label='${label}']`), `the dialog ${label}`);
const buttonIn = (el, text) => find(el, By.xpath(`.//button[normalize-space()='${text}']`), `the button ${text}`);

// A web server on this machine that answers `at` with `served` as Markdown
// and anything else with 404.
async function serveMarkdown(at, served) {
  const server = http.createServer((req, res) => {
    if (req.url === at) {
      res.writeHead(200, { "content-type": "text/markdown; charset=utf-8" });
      res.end(served);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

test("a PowerPoint file imports through the menu and dialog, with its picture in assets and in the strip, and opens again the same", T, async () => {
  const home = makeHome();
  const pptx = path.join(home.HOME, "Review.pptx");
  await fixturePptx(pptx);
  const target = path.join(home.HOME, "out", "review");
  mkdirSync(path.dirname(target));
  await withWexa("import-pptx", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    await openMenuPath(d, "Import", "From PowerPoint…");
    const modal = await dialog(d, "Import from PowerPoint");
    await answerDialogs(d, [pptx, target]);
    await (await buttonIn(modal, "Browse…")).click();
    await waitFor(async () => (await dialogText(d)).includes("Review.pptx"), 10000, "the chosen file in the dialog");
    await (await buttonIn(modal, "Continue")).click();
    await waitFor(async () => (await dialogText(d)).includes("Import complete"), 30000, "the import to finish");
    assert.match(await dialogText(d), /2 slides imported/);
    assert.match(await dialogText(d), new RegExp(`Saved to:\\s*${target}\\.md`));

    const written = readFileSync(`${target}.md`, "utf8");
    assert.match(written, /^---\ntitle: "Quarterly Review"\n/);
    assert.match(written, /\n# Quarterly Review\n\nImported from PowerPoint\n\n---\n\n## Results\n\n- Growth\n- Retention\n\n!\[\]\(assets\/pptx_slide2_img1\.png\)\n\n\?\?\?\n\nMention the numbers\.\n$/);
    assert.deepEqual(readdirSync(path.join(home.HOME, "out", "assets")), ["pptx_slide2_img1.png"]);
    assert.deepEqual(readFileSync(path.join(home.HOME, "out", "assets", "pptx_slide2_img1.png")), png(120, 80, [30, 90, 200]));

    await (await buttonIn(modal, "Open in Editor")).click();
    await waitFor(async () => (await thumbCount(d)) === 2, 15000, "two thumbnails");
    assert.equal(await d.executeScript("return document.querySelectorAll('[role=dialog]').length"), 0);
    await waitFor(
      () =>
        d.executeScript(
          "const img = document.querySelector(`.slide-thumb[data-slide-position='1'] img`); return !!img && img.complete && img.naturalWidth === 120;",
        ),
      15000,
      "the picture drawn in the second thumbnail",
    );
    assert.match(await editorText(d), /## Results/);
    assert.equal(await docTitle(d), "review.md");

    // The written file opens again as the same deck.
    const shown = await editorText(d);
    const thumbs = await d.executeScript("return [...document.querySelectorAll('.slide-thumb .slide-frame')].map((f) => f.innerHTML)");
    // An edit first, thrown away when opening, so only the file can bring the text back.
    await (await d.findElement(By.css(".cm-content"))).click();
    await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys("edited").perform();
    await waitFor(async () => (await editorText(d)).includes("edited"), 5000, "the edit");
    await answerDialogs(d, [`${target}.md`]);
    await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
    await (await buttonIn(await dialog(d, "Unsaved changes"), "Discard")).click();
    await waitFor(async () => (await editorText(d)) === shown, 15000, "the reopened deck");
    // The strip draws its thumbnails over the frames after the text arrives.
    const frames = () => d.executeScript("return [...document.querySelectorAll('.slide-thumb .slide-frame')].map((f) => f.innerHTML)");
    await waitFor(async () => JSON.stringify(await frames()) === JSON.stringify(thumbs), 15000, "the same thumbnails again");
  });
});

test("Markdown from a web address opens as an untitled deck; a failure stays in the dialog", T, async () => {
  const served = "---\ntitle: From the web\n---\n\n# Fetched deck\n\n---\n\n## Second\n";
  const { server, origin } = await serveMarkdown("/deck.md", served);
  try {
    await withWexa("import-url", {}, async (s) => {
      await s.ready();
      const d = s.driver;
      await openMenuPath(d, "Import", "From URL…");
      const modal = await dialog(d, "Import from URL");
      const field = await modal.findElement(By.css("input[type=url]"));
      assert.equal(await d.executeScript("return document.activeElement?.type"), "url");

      await field.sendKeys(`${origin}/missing.md`, Key.ENTER);
      await waitFor(async () => (await dialogText(d)).includes("fetch failed: HTTP 404 Not Found"), 20000, "the 404 in the dialog");

      await field.clear();
      await field.sendKeys(`  ${origin}/deck.md  `, Key.ENTER);
      await waitFor(async () => (await thumbCount(d)) === 2, 20000, "the fetched deck's two thumbnails");
      assert.equal(await d.executeScript("return document.querySelectorAll('[role=dialog]').length"), 0);
      assert.match(await editorText(d), /# Fetched deck/);
      assert.equal(await docTitle(d), "Untitled.md *");
    });
  } finally {
    server.close();
  }
});

test("a deck from a web address is unsaved work with its relative pictures resolved: closing asks first", T, async () => {
  const served = "# From the web\n\n![chart](img/chart.png)\n";
  const { server, origin } = await serveMarkdown("/talks/deck.md", served);
  try {
    await withWexa("import-url-unsaved", {}, async (s) => {
      await s.ready();
      const d = s.driver;
      await openMenuPath(d, "Import", "From URL…");
      const field = await (await dialog(d, "Import from URL")).findElement(By.css("input[type=url]"));
      await field.sendKeys(`${origin}/talks/deck.md`, Key.ENTER);
      await waitFor(async () => (await thumbCount(d)) === 1, 20000, "the fetched deck's thumbnail");
      assert.match(await editorText(d), new RegExp(`!\\[chart\\]\\(${origin}/talks/img/chart\\.png\\)`));
      assert.equal(
        await d.executeScript("return document.querySelector('.slide-thumb img')?.getAttribute('src')"),
        `${origin}/talks/img/chart.png`,
      );
      assert.equal(await docTitle(d), "Untitled.md *");

      // The window's close button: the question comes, and Cancel keeps the deck.
      await d.findElement(By.css(".wm-controls button[title='Close']")).click();
      await waitFor(async () => (await dialogText(d)).includes("Unsaved changes"), 10000, "the unsaved-changes question");
      await (await buttonIn(await dialog(d, "Unsaved changes"), "Cancel")).click();
      await waitFor(async () => (await d.executeScript("return document.querySelectorAll('[role=dialog]').length")) === 0, 5000, "the question closed");
      assert.match(await editorText(d), /# From the web/);
    });
  } finally {
    server.close();
  }
});

test("a Marp deck is offered for conversion, and converting reports what was simplified", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "marp.md");
  writeFileSync(
    deck,
    "---\nmarp: true\ntheme: gaia\npaginate: true\n---\n\n<!-- _class: lead -->\n# Marp title\n\n---\n\n![bg left:40%](pic.png)\n\n## Split\n\n<!-- Say hello -->\n",
  );
  writeFileSync(path.join(home.HOME, "pic.png"), png(60, 40, [200, 60, 30]));
  await withWexa("import-marp", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    const bar = await find(
      d,
      By.xpath("//div[contains(@class,'notification-bar')][.//span[normalize-space()='This looks like a Marp deck.']]"),
      "the Marp offer",
    );
    // The deck's theme is not in the library, and that notice comes in below the
    // offer: clicked before it is in, the button can move away under the click.
    await find(d, By.xpath("//*[contains(normalize-space(), \"which isn't in the Theme Library.\")]"), "the missing-theme notice");
    await (await buttonIn(bar, "Convert to Wexa")).click();
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.notification-bar-message')?.textContent")) === "Imported. 2 Marp features simplified.",
      10000,
      "the simplified-features notice",
    );
    const text = await editorText(d);
    assert.match(text, /<!-- layout:title -->\n# Marp title/);
    assert.match(text, /<!-- layout:split -->\n!\[\]\(pic\.png\)/);
    assert.match(text, /\?\?\?\nSay hello/);
    await waitFor(async () => (await thumbCount(d)) === 2, 10000, "two thumbnails");
    // The picture beside the original deck still draws, though the converted deck has no path.
    await waitFor(
      () => d.executeScript("return [...document.querySelectorAll('.slide-thumb img')].some((i) => i.complete && i.naturalWidth === 60)"),
      15000,
      "the background picture drawn from the deck's folder",
    );
    assert.equal(existsSync(deck), true);
    assert.equal(await docTitle(d), "Untitled.md *");
  });
});

test("a real-sized PowerPoint deck imports while the page stays live; each distinct picture is stored once; Cancel stops a large import", T, async () => {
  const home = makeHome();
  const pptx = path.join(home.HOME, "Big.pptx");
  await writeDeck(pptx, { slides: 34, picturesPerSlide: 3, distinct: 32, padBytes: 1.5 * 1024 * 1024 });
  const large = path.join(home.HOME, "Large.pptx");
  await writeDeck(large, { slides: 5, picturesPerSlide: 1, distinct: 2, bigPictures: Array(3).fill(30 * 1024 * 1024) });
  mkdirSync(path.join(home.HOME, "out"));
  mkdirSync(path.join(home.HOME, "cancelled"));
  await withWexa("import-pptx-live", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    const start = async (file, target) => {
      await openMenuPath(d, "Import", "From PowerPoint…");
      const modal = await dialog(d, "Import from PowerPoint");
      await answerDialogs(d, [file, target]);
      await (await buttonIn(modal, "Browse…")).click();
      await waitFor(async () => (await dialogText(d)).includes(path.basename(file)), 10000, "the chosen file in the dialog");
      // Keys pressed meanwhile are counted as the page handles them.
      await d.executeScript("window.__keysSeen = 0; window.addEventListener('keydown', () => window.__keysSeen++, true);");
      await (await buttonIn(modal, "Continue")).click();
      return modal;
    };

    const modal = await start(pptx, path.join(home.HOME, "out", "big"));
    for (let i = 0; i < 10; i++) await d.actions().sendKeys("x").perform();
    await waitFor(async () => (await d.executeScript("return window.__keysSeen")) >= 10, 30000, "the keys handled");
    await waitFor(async () => (await dialogText(d)).includes("Import complete"), 120000, "the import to finish");
    assert.match(await dialogText(d), /34 slides imported/);
    const written = readFileSync(path.join(home.HOME, "out", "big.md"), "utf8");
    assert.equal((written.match(/!\[\]\(assets\//g) ?? []).length, 102);
    // 32 distinct pictures shown 102 times are 32 files.
    assert.equal(readdirSync(path.join(home.HOME, "out", "assets")).length, 32);
    // Notes hold the notes, not the notes page's slide number.
    assert.match(written, /\?\?\?\n\nNotes for slide 1\.\n/);
    assert.doesNotMatch(written, /\?\?\?\n\nNotes for slide 1\.\n\n7/);
    await (await buttonIn(modal, "Close")).click();

    const second = await start(large, path.join(home.HOME, "cancelled", "large"));
    await waitFor(async () => /MB read|slides/.test(await dialogText(d)), 60000, "progress in the dialog");
    await (await buttonIn(second, "Cancel")).click();
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('[role=dialog]').length")) === 0, 10000, "the dialog closed");
    assert.equal(existsSync(path.join(home.HOME, "cancelled", "large.md")), false, "a cancelled import writes no deck");
  });
});
