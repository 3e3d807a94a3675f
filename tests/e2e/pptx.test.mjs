import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync, cpSync } from "node:fs";
import path from "node:path";
import { JSDOM } from "jsdom";
import JSZip from "jszip";
import { answerDialogs, childPids, makeHome, programPid, repoRoot, waitFor, withWexa } from "./harness.mjs";
import { openMenuPath, png, takeAlert } from "./export_helpers.mjs";

const T = { timeout: 300000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

// One slide per layout, and a hidden one that stays out.
const layouts = [
  "# Every layout\n\nA subtitle line\n\n???\nWelcome everyone.",
  "## Part two\n\n<!-- layout: section -->",
  "## Body text\n\nA paragraph with **bold** and a [link](https://example.org/?a=1&b=2).\n\n- first point\n- second point\n  - a sub point",
  "## A picture beside a title\n\n<!-- layout: title-image -->\n\n![Pic](pic.png)",
  "## Split\n\n<!-- layout: split -->\n\nText on the left.\n\n![Pic](pic.png)",
  "<!-- layout: full-bleed -->\n\n![Pic](pic.png)",
  "<!-- layout: quote -->\n\n> Simple things should be simple.\n> — Alan Kay",
  "## Two columns\n\n<!-- layout: two-column -->\n\nLeft side\n\n|||\n\nRight side",
  "## Big and small\n\n<!-- layout: bsp -->\n\nThe point\n\n![Pic](pic.png)",
  "## Grid\n\n<!-- layout: grid -->\n\nOne\n\nTwo\n\nThree\n\nFour\n\nFive",
  "## Media\n\n<!-- layout: media -->\n\n!youtube[A talk](https://www.youtube.com/watch?v=aqz-KE-bpKQ)",
  "## Code\n\n```python\ndef add(a, b):\n    return a + b\n```",
  "## Diagram\n\n```mermaid\ngraph LR\n  Write --> Export\n```",
  "## Maths\n\n<!-- layout: math -->\n\n$$E = mc^2$$",
  "## Table\n\n| Name | Value |\n|:--|--:|\n| a | 1 |\n| b | 2 |",
  "## Hidden\n\n<!-- hidden -->\n\nNot exported",
  "<!-- layout: blank -->\n\nNothing",
];
const deckText = `---\ntitle: Layouts <&> "quoted"\n---\n\n${layouts.join("\n\n---\n\n")}\n`;

async function slideXml(zip, n) {
  return zip.file(`ppt/slides/slide${n}.xml`).async("string");
}

function parseXml(text, name) {
  const doc = new JSDOM(text, { contentType: "text/xml" }).window.document;
  assert.equal(doc.getElementsByTagName("parsererror").length, 0, `${name} is well formed`);
  return doc;
}

/** The texts of the slide's text shapes and tables, and how many pictures it holds. */
function slideContent(doc) {
  const shapes = [...doc.getElementsByTagName("p:sp"), ...doc.getElementsByTagName("p:graphicFrame")];
  const texts = shapes.map((sp) => [...sp.getElementsByTagName("a:t")].map((t) => t.textContent).join("")).filter((t) => t !== "");
  return { texts, pictures: doc.getElementsByTagName("p:pic").length };
}

/** The order of the slide's top-level elements, as the schema fixes it. */
function topLevel(doc) {
  return [...doc.documentElement.children].map((el) => el.tagName);
}

async function exportPptx(d, file) {
  await answerDialogs(d, [file]);
  await openMenuPath(d, "Export", "PowerPoint (.pptx)");
  await waitFor(async () => existsSync(file), 120000, `the file ${path.basename(file)}`);
  // Saved last, after every picture and diagram: an alert would come now.
  await waitFor(async () => !(await d.executeScript("return document.querySelector('.btn-group-anchor button')?.disabled ?? false")), 10000, "the export to end");
}

function lookWithLibreOffice(file, pages) {
  const soffice = spawnSync("soffice", ["--version"], { encoding: "utf8" });
  if (soffice.status !== 0) {
    console.log("# LibreOffice is not installed: the rendered-page check is skipped");
    return;
  }
  const out = path.join(artifacts, "pptx");
  mkdirSync(out, { recursive: true });
  const profile = path.join(path.dirname(file), "lo-profile");
  const run = spawnSync(
    "soffice",
    [`-env:UserInstallation=file://${profile}`, "--headless", "--convert-to", "pdf", "--outdir", out, file],
    { encoding: "utf8", timeout: 180000 },
  );
  const pdf = path.join(out, path.basename(file).replace(/\.pptx$/, ".pdf"));
  assert.ok(existsSync(pdf), `LibreOffice converted the file: ${run.stdout} ${run.stderr}`);
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  assert.equal(Number(info.match(/^Pages:\s*(\d+)/m)[1]), pages, "one page per slide in LibreOffice");
  execFileSync("pdftoppm", ["-png", "-r", "40", pdf, path.join(out, path.basename(file, ".pptx"))]);
}

test("PowerPoint: every layout and the sample deck through the menu, as editable text", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(folder);
  const deck = path.join(folder, "layouts.md");
  writeFileSync(deck, deckText);
  writeFileSync(path.join(folder, "pic.png"), png(120, 60, [200, 40, 40]));
  const sampleFolder = path.join(home.HOME, "sample");
  cpSync(path.join(repoRoot, "examples"), sampleFolder, { recursive: true });
  mkdirSync(artifacts, { recursive: true });

  await withWexa("pptx-export", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === layouts.length, 15000, "the deck");

    const file = path.join(home.HOME, "layouts.pptx");
    await exportPptx(d, file);
    assert.equal(await takeAlert(d), null, "no warnings");
    copyFileSync(file, path.join(artifacts, "layouts.pptx"));

    const zip = await JSZip.loadAsync(readFileSync(file));
    const slides = Object.keys(zip.files).filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n));
    const visible = layouts.length - 1;
    assert.equal(slides.length, visible, "one slide per visible slide");
    const contents = [];
    for (let n = 1; n <= visible; n++) {
      const doc = parseXml(await slideXml(zip, n), `slide ${n}`);
      const order = topLevel(doc);
      assert.deepEqual(order.filter((t) => t !== "p:extLst" && t !== "p:timing"), ["p:cSld", "p:clrMapOvr", "p:transition"], `slide ${n} in schema order`);
      const transition = doc.getElementsByTagName("p:transition")[0];
      assert.equal(transition.getAttribute("spd"), "fast");
      assert.equal(transition.getElementsByTagName("p:fade").length, 1);
      contents.push(slideContent(doc));
    }
    const allText = (n) => contents[n - 1].texts.join("\n");
    // Titles and body texts are text runs of shapes, not pictures.
    assert.match(allText(1), /Every layout/);
    assert.match(allText(1), /A subtitle line/);
    assert.match(allText(2), /Part two/);
    assert.match(allText(3), /A paragraph with bold and a link\./);
    assert.match(allText(3), /second point/);
    assert.match(allText(3), /a sub point/);
    assert.match(allText(7), /“Simple things should be simple\.”/);
    assert.match(allText(7), /— Alan Kay/);
    assert.match(allText(8), /Left side/);
    assert.match(allText(8), /Right side/);
    assert.match(allText(10), /Five/);
    assert.match(allText(11), /A talk/);
    assert.match(allText(12), /return a \+ b/);
    assert.match(allText(14), /E = mc\^2/);
    assert.match(allText(15), /Name/);
    assert.match(allText(15), /NameValuea1b2/, "table cells are text");
    assert.equal(contents[15].texts.length, 0, "the blank slide has nothing");
    for (const n of [4, 5, 6, 9, 13]) assert.ok(contents[n - 1].pictures >= 1, `slide ${n} holds its picture`);
    for (const n of [1, 2, 3, 7, 8, 10, 12, 14, 15]) assert.equal(contents[n - 1].pictures, 0, `slide ${n} is all text`);
    assert.ok(!Object.values(contents).some((c) => c.texts.some((t) => t.includes("Not exported"))), "the hidden slide stays out");

    // The link keeps its address, escaped in the relationships.
    const rels = parseXml(await zip.file("ppt/slides/_rels/slide3.xml.rels").async("string"), "slide 3 links");
    const targets = [...rels.getElementsByTagName("Relationship")].map((r) => r.getAttribute("Target"));
    assert.ok(targets.includes("https://example.org/?a=1&b=2"), `the link: ${targets}`);

    // Speaker notes.
    const noteFiles = Object.keys(zip.files).filter((n) => /^ppt\/notesSlides\/notesSlide\d+\.xml$/.test(n));
    const notes = await Promise.all(noteFiles.map((n) => zip.file(n).async("string")));
    assert.ok(notes.some((x) => x.includes("Welcome everyone.")), "the notes");

    lookWithLibreOffice(file, visible);

    // The sample deck.
    await answerDialogs(d, [path.join(sampleFolder, "sample-deck.md")]);
    await openMenuPath(d, "Open");
    await waitFor(async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "sample-deck.md", 10000, "the sample deck");
    const count = await d.executeScript("return document.querySelectorAll('.slide-thumb:not(.slide-thumb--hidden)').length");
    const sample = path.join(home.HOME, "sample.pptx");
    await exportPptx(d, sample);
    const alert = await takeAlert(d);
    const sampleZip = await JSZip.loadAsync(readFileSync(sample));
    const sampleSlides = Object.keys(sampleZip.files).filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).length;
    assert.ok(sampleSlides > 5 && sampleSlides <= count, `slides of the sample: ${sampleSlides} of ${count}; alert: ${alert}`);
    for (let n = 1; n <= sampleSlides; n++) {
      const doc = parseXml(await slideXml(sampleZip, n), `sample slide ${n}`);
      assert.equal(doc.getElementsByTagName("p:transition").length, 1);
    }
    copyFileSync(sample, path.join(artifacts, "sample.pptx"));
    lookWithLibreOffice(sample, sampleSlides);
  });
});

test("PowerPoint: the name first, then a progress that holds the keyboard; bullets of formatted items and line breaks kept", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "long");
  mkdirSync(folder);
  const deck = path.join(folder, "long.md");
  const first = "## Formatted\n\n- plain item\n- **bold** start\n- with *italic* words\n- a `code` span\n- a [link](https://example.org) here\n  - nested **strong**\n\nDocs at example.org/caching  \nThanks for coming!";
  const rest = Array.from({ length: 59 }, (_, i) => `## Slide ${i + 2}\n\n- point **${i}**\n\n\`\`\`js\nconst n = ${i};\n\`\`\``);
  const text = [first, ...rest].join("\n\n---\n\n") + "\n";
  writeFileSync(deck, text);
  mkdirSync(artifacts, { recursive: true });

  await withWexa("pptx-progress", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    // The strip draws only the thumbnails near its view; the status line counts them all.
    const count = () => d.executeScript("return [...document.querySelectorAll('.status-bar-field')].map((f) => f.textContent).join(' ')");
    await waitFor(async () => /Slide 1 of 60/.test(await count()), 60000, "the deck");
    await d.executeScript("document.querySelector('.cm-content').focus()");
    const file = path.join(home.HOME, "long.pptx");
    await answerDialogs(d, [file]);
    await openMenuPath(d, "Export", "PowerPoint (.pptx)");
    await waitFor(() => d.executeScript("return !!document.querySelector('.export-progress')"), 60000, "the progress dialog");
    const shown = await d.executeScript("return document.querySelector('.export-progress-text').textContent");
    assert.match(shown, /^Building PowerPoint… \d+ of 60 slides$/);
    // Someone who did not see the dialog come up types on: a select-all and a path.
    await d.actions().keyDown("\uE009").sendKeys("a").keyUp("\uE009").sendKeys("/tmp/typed over", "\uE007").perform();
    await waitFor(async () => existsSync(file), 120000, "the file");
    await waitFor(() => d.executeScript("return !document.querySelector('.export-progress')"), 60000, "the progress to end");
    const notice = await d.executeScript("return document.querySelector('.notice-line')?.textContent ?? ''");
    assert.match(notice, /^PowerPoint saved to .*long\.pptx/);
    assert.equal(await d.executeScript("return document.querySelectorAll('.notice-line button').length"), 2, "Open and Show in folder");
    assert.equal(readFileSync(deck, "utf8"), text, "the deck on disk is unchanged");
    assert.match(await count(), /Slide 1 of 60/, "the deck in the editor is unchanged");
    assert.doesNotMatch(await d.executeScript("return document.querySelector('.cm-content').innerText"), /typed over/);

    const zip = await JSZip.loadAsync(readFileSync(file));
    const xml = await slideXml(zip, 1);
    const paragraphs = [...xml.matchAll(/<a:p>([\s\S]*?)<\/a:p>/g)].map((m) => m[1]);
    for (const p of paragraphs) {
      const props = p.match(/<a:pPr\b[^>]*\/>|<a:pPr\b[^>]*>[\s\S]*?<\/a:pPr>/g) ?? [];
      assert.ok(props.length <= 1 && (props.length === 0 || p.startsWith(props[0])), `one paragraph set, first: ${p.slice(0, 200)}`);
    }
    assert.equal(paragraphs.filter((p) => /<a:bu(Char|AutoNum)\b/.test(p)).length, 6, "every item has its bullet");
    assert.match(xml, /caching<\/a:t><\/a:r><a:br\/>/, "the line break is kept");
    copyFileSync(file, path.join(artifacts, "long.pptx"));
    lookWithLibreOffice(file, 60);
  });
});

test("PowerPoint: diagrams the strip has not drawn are drawn in the program's own view, none in the page, and reach the file", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "flows.md");
  // Far down the deck, where the strip has not drawn them: the export does.
  const slides = Array.from({ length: 30 }, (_, i) => `## Slide ${i + 1}`);
  slides.push("## Plan\n\n```mermaid\ngraph LR\n  P1[Plan] --> P2[Build]\n```");
  slides.push("## Ship\n\n```mermaid\ngraph TD\n  S1[Test] --> S2[Ship] --> S3[Listen]\n```");
  writeFileSync(deck, `---\ntitle: Flows\n---\n\n${slides.join("\n\n---\n\n")}\n`);
  await withWexa("pptx-diagram-view", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 32, 30000, "the deck open");
    assert.equal(
      await d.executeScript("return [...document.querySelectorAll('.slide-thumb [data-mermaid-src]')].filter((el) => el.querySelector('svg')).length"),
      0,
      "the strip has drawn neither diagram",
    );
    const program = programPid(s.driverProcess.pid);
    const webProcesses = () => childPids(program, (cmd) => /WebKitWebProcess/.test(cmd)).length;
    const before = webProcesses();
    // What drawing a diagram in the page leaves there, for a moment: the
    // library's scratch element, the diagram frame, or a drawing. (The
    // rasteriser's blank work frame, where a finished drawing is measured,
    // holds nothing of the page's.)
    await d.executeScript(`
      window.__drawnInPage = [];
      new MutationObserver((records) => {
        for (const r of records) for (const node of r.addedNodes) {
          if (!(node instanceof Element)) continue;
          const found = [node, ...node.querySelectorAll("*")].filter((el) => el.classList.contains("wexa-diagram-frame") || /mermaid/i.test(el.id) || el.getAttribute("aria-roledescription"));
          for (const el of found) window.__drawnInPage.push(el.localName + "#" + el.id);
        }
      }).observe(document.body, { childList: true, subtree: true });`);
    const file = path.join(home.HOME, "flows.pptx");
    await answerDialogs(d, [file]);
    await openMenuPath(d, "Export", "PowerPoint (.pptx)");
    let most = before;
    await waitFor(async () => {
      most = Math.max(most, webProcesses());
      return existsSync(file);
    }, 120000, "the file");
    await waitFor(async () => !(await d.executeScript("return document.querySelector('.btn-group-anchor button')?.disabled ?? false")), 30000, "the export to end");
    assert.deepEqual(await d.executeScript("return window.__drawnInPage"), [], "nothing was drawn in the page");
    assert.ok(most > before, `the view ran in a process of its own (${before} → ${most})`);
    await waitFor(async () => webProcesses() === before, 30000, "the view's process to end");

    const zip = await JSZip.loadAsync(readFileSync(file));
    for (const n of [31, 32]) {
      const doc = parseXml(await slideXml(zip, n), `slide ${n}`);
      assert.equal(slideContent(doc).pictures, 1, `slide ${n} holds its diagram as a picture`);
      assert.match(await slideXml(zip, n), /<p:transition\b/, `slide ${n} has its fade`);
    }
    const media = Object.keys(zip.files).filter((n) => /^ppt\/media\/.*\.png$/.test(n));
    assert.equal(media.length, 2, "two diagram pictures");
    for (const name of media) {
      const bytes = await zip.file(name).async("uint8array");
      assert.deepEqual([...bytes.slice(1, 4)], [0x50, 0x4e, 0x47], `${name} is a PNG`);
    }
  });
});
