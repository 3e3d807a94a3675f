// The slide frame in the real engine, through the gallery page: local media
// read from disk, logo placement, design sizes, auto-fit, columns and
// diagrams, and a screenshot of the sample deck in every built-in theme.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeHome, repoRoot, screenshot, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 180000 };
const examples = path.join(repoRoot, "examples");
const shots = path.join(repoRoot, "build", "e2e-artifacts", "themes");
const builtInThemes = ["light", "dark", "institutional", "minimal", "editorial", "slate", "pitch", "cosmos", "forge", "grove", "horizon"];

/** Opens the gallery on a deck and waits until its slides are drawn. */
async function openGallery(s, deck, theme) {
  const d = s.driver;
  const query = `deck=${encodeURIComponent(deck)}${theme ? `&theme=${theme}` : ""}`;
  await d.get(`wexa://localhost/gallery.html?${query}`);
  await waitFor(
    async () => d.executeScript("return document.querySelectorAll('.gallery-slide[data-size=full] .slide-frame').length > 0"),
    15000,
    `the gallery to draw ${path.basename(deck)}`,
    { seen: () => d.executeScript("return { url: location.href, errors: document.querySelectorAll('.gallery-error').length, body: document.body.textContent.slice(0, 200) }") },
  );
}

/** Waits until every full-size slide has reported its diagrams. */
async function diagramsSettled(s) {
  await waitFor(
    async () => s.driver.executeScript("return [...document.querySelectorAll('.gallery-slide[data-size=full]')].every((e) => e.dataset.diagramsReady === '1')"),
    60000,
    "every slide's diagrams to settle",
    {
      seen: () =>
        s.driver.executeScript("return [...document.querySelectorAll('.gallery-slide[data-size=full]')].map((e, i) => i + ':' + (e.dataset.diagramsReady ?? '-')).filter((x) => !x.endsWith(':1'))"),
    },
  );
}

function writeDeck(dir, name, text) {
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  writeFileSync(file, text);
  return file;
}

const rect = (selector) => `(() => {
  const frame = document.querySelectorAll('.gallery-slide[data-size=full] .slide-frame')[0];
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  return { frame: box(frame), el: box(frame.querySelector(${JSON.stringify(selector)})) };
})()`;

test("local images beside the deck and in assets/ show, and a large one stays a local-file URL", T, async () => {
  const home = makeHome();
  const dir = path.join(home.HOME, "talk");
  mkdirSync(path.join(dir, "assets"), { recursive: true });
  copyFileSync(path.join(examples, "assets", "chart.svg"), path.join(dir, "beside.svg"));
  copyFileSync(path.join(examples, "assets", "logo.svg"), path.join(dir, "assets", "in side.svg"));
  // Valid SVG above the inlining limit: a long comment after the drawing.
  const drawing = readFileSync(path.join(examples, "assets", "landscape.svg"), "utf8");
  writeFileSync(path.join(dir, "assets", "big.svg"), `${drawing}\n<!-- ${"x".repeat(17 * 1024 * 1024)} -->\n`);
  const deck = writeDeck(
    dir,
    "deck.md",
    "## Beside\n\n![b](beside.svg)\n\n---\n\n## Inside\n\n![i](assets/in%20side.svg)\n\n---\n\n## Big\n\n![big](assets/big.svg)\n",
  );
  await withWexa("slide-frame-media", { home }, async (s) => {
    await s.ready();
    await openGallery(s, deck);
    const images = () =>
      s.driver.executeScript(
        "return [...document.querySelectorAll('.gallery-slide[data-size=full] img')].map((i) => ({ src: i.getAttribute('src').slice(0, 40), w: i.naturalWidth, done: i.complete }))",
      );
    await waitFor(
      async () => {
        const all = await images();
        return all.length === 3 && all.every((i) => i.done && i.w > 0) && all[0].src.startsWith("data:");
      },
      20000,
      "the three local images to load",
      { seen: images },
    );
    const [beside, inside, big] = await images();
    assert.ok(beside.src.startsWith("data:image/svg+xml;base64,"), beside.src);
    assert.ok(inside.src.startsWith("data:image/svg+xml;base64,"), inside.src);
    assert.ok(big.src.startsWith("asset://localhost/"), big.src);
    assert.equal(beside.w, 400);
    assert.equal(inside.w, 240);
  });
});

test("a theme's logo lands where its position and the bars say", T, async () => {
  const home = makeHome();
  const dir = path.join(home.HOME, "logos");
  const logo = path.join(examples, "assets", "logo.svg");
  const decks = [];
  for (const position of ["top-left", "top-right", "bottom-left", "bottom-right"]) {
    for (const bars of [true, false]) {
      const overrides = `theme_overrides:\n  logo: ${JSON.stringify(logo)}\n  logo_position: ${position}\n  header:\n    show: ${bars}\n    text: "Head"\n  footer:\n    show: ${bars}\n    text: "Foot"\n    show_slide_number: true\n`;
      decks.push({ position, bars, file: writeDeck(dir, `${position}-${bars}.md`, `---\n${overrides}---\n\n## Logo\n\ntext\n`) });
    }
  }
  await withWexa("slide-frame-logos", { home }, async (s) => {
    await s.ready();
    for (const { position, bars, file } of decks) {
      const what = `${position}, bars ${bars}`;
      await openGallery(s, file);
      await waitFor(
        async () => s.driver.executeScript("const i = document.querySelector('.gallery-slide[data-size=full] img[alt=Logo]'); return !!i && i.complete && i.naturalWidth > 0"),
        10000,
        `the logo drawn (${what})`,
      );
      const [vertical, horizontal] = position.split("-");
      const barSelector = vertical === "top" ? ".sl-header-bar" : ".sl-footer-bar";
      const { frame, el: logoBox } = await s.driver.executeScript(`return ${rect("img[alt=Logo]")}`);
      const { el: bar } = await s.driver.executeScript(`return ${rect(barSelector)}`);
      const count = await s.driver.executeScript("return document.querySelectorAll('.gallery-slide[data-size=full] img[alt=Logo]').length");
      assert.equal(count, 1, what);
      const near = (a, b, why) => assert.ok(Math.abs(a - b) <= 2, `${why}: ${a} vs ${b} (${what})`);
      if (bars) {
        // In the bar, inside its padding of 3cqi (28.8px) on the side.
        assert.ok(bar, `the bar is shown (${what})`);
        assert.ok(logoBox.top >= bar.top && logoBox.bottom <= bar.bottom, `logo inside the bar (${what})`);
        if (horizontal === "left") near(logoBox.left - frame.left, 28.8, "left inset");
        else near(frame.right - logoBox.right, 28.8, "right inset");
      } else {
        // Floating at the corner with a margin of 2cqi (19.2px).
        assert.equal(bar, null, what);
        const inset = 19.2;
        if (vertical === "top") near(logoBox.top - frame.top, inset, "top inset");
        else near(frame.bottom - logoBox.bottom, inset, "bottom inset");
        if (horizontal === "left") near(logoBox.left - frame.left, inset, "left inset");
        else near(frame.right - logoBox.right, inset, "right inset");
        near(logoBox.height, 30, "floating logo height");
      }
    }
  });
});

test("4:3 and 16:10 frames have their design height, at full size and as thumbnails", T, async () => {
  const home = makeHome();
  const dir = path.join(home.HOME, "ratios");
  const cases = [
    ["4:3", 720],
    ["16:10", 600],
    ["3:2", 540],
    [null, 540],
  ].map(([ratio, height]) => ({
    ratio,
    height,
    file: writeDeck(dir, `r${height}-${ratio ?? "none"}.md`.replace(":", "x"), `${ratio ? `---\naspect_ratio: "${ratio}"\n---\n\n` : ""}## Size\n`),
  }));
  await withWexa("slide-frame-ratios", { home }, async (s) => {
    await s.ready();
    for (const { ratio, height, file } of cases) {
      await openGallery(s, file);
      const sizes = await s.driver.executeScript(`return [...document.querySelectorAll('.gallery-slide .slide-frame')].map((f) => {
        const r = f.getBoundingClientRect(); return { kind: f.closest('.gallery-slide').dataset.size, w: r.width, h: r.height };
      })`);
      assert.deepEqual(sizes, [
        { kind: "thumbnail", w: 240, h: height / 4 },
        { kind: "full", w: 960, h: height },
      ], String(ratio));
    }
  });
});

test("auto-fit, two columns and diagrams in the engine", T, async () => {
  const home = makeHome();
  const long = Array.from({ length: 30 }, (_, i) => `- Point number ${i + 1} of a list far too long for one slide`).join("\n");
  const deck = writeDeck(
    path.join(home.HOME, "layouts"),
    "deck.md",
    [
      `<!-- layout: title-content -->\n## Long list\n\n${long}`,
      "<!-- layout: title-content -->\n## Short list\n\n- One\n- Two",
      "## Columns\n\nLeft side text\n\n|||\n\nRight side text",
      "## Diagram\n\n```mermaid\ngraph LR\n  A[Start] --> B[End]\n```",
      "## Broken\n\nText before\n\n```mermaid\ngraph LR\n  A --> (((\n```\n\n```mermaid\ngraph TD\n  X --> Y\n```",
    ].join("\n\n---\n\n"),
  );
  await withWexa("slide-frame-layouts", { home }, async (s) => {
    await s.ready();
    await openGallery(s, deck);
    await diagramsSettled(s);
    const facts = await s.driver.executeScript(`
      const full = [...document.querySelectorAll('.gallery-slide[data-size=full] .slide-frame')];
      const thumbs = [...document.querySelectorAll('.gallery-slide[data-size=thumbnail] .slide-frame')];
      const fit = (frame) => {
        const inner = frame.querySelector('.sl-body > div');
        return { transform: inner?.style.transform ?? null, badge: frame.querySelector('.sl-overflow-badge')?.textContent ?? null };
      };
      const cols = [...full[2].querySelectorAll('.sl-two-col__col')].map((c) => { const r = c.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, width: r.width, text: c.textContent }; });
      const diagram = (frame) => [...frame.querySelectorAll('[data-mermaid-src]')].map((m) => ({ svg: !!m.querySelector('svg'), text: m.querySelector('svg') ? '' : m.textContent }));
      return {
        long: fit(full[0]), longThumb: fit(thumbs[0]), short: fit(full[1]),
        layouts: full.map((f) => f.dataset.layout),
        cols, diagram: diagram(full[3]), broken: diagram(full[4]),
        brokenHeading: full[4].querySelector('h2, h1, .sl-heading')?.textContent ?? null,
        brokenText: full[4].textContent,
        failedSlides: document.querySelectorAll('.gallery-error').length,
      };`);

    const scale = /^scale\((0\.\d+)\)$/.exec(facts.long.transform);
    assert.ok(scale, `the long list is scaled: ${facts.long.transform}`);
    assert.ok(Number(scale[1]) >= 0.4 && Number(scale[1]) < 0.99, facts.long.transform);
    assert.equal(facts.long.badge, "rescaled to fit");
    assert.equal(facts.longThumb.badge, null, "no badge on a thumbnail");
    assert.deepEqual(facts.short, { transform: "", badge: null });

    assert.equal(facts.layouts[2], "two-column");
    const [left, right] = facts.cols;
    assert.match(left.text, /Left side text/);
    assert.match(right.text, /Right side text/);
    assert.ok(Math.abs(left.top - right.top) <= 1, "the halves start at one height");
    assert.ok(left.right <= right.left, "the left half is left of the right half");
    assert.ok(left.width > 300 && right.width > 300, "each half takes about half the width");

    assert.deepEqual(facts.diagram, [{ svg: true, text: "" }]);
    assert.equal(facts.broken.length, 2);
    assert.equal(facts.broken[0].svg, false);
    assert.match(facts.broken[0].text, /^⚠ ./);
    assert.equal(facts.broken[1].svg, true, "the slide's other diagram still renders");
    assert.equal(facts.brokenHeading, "Broken");
    assert.match(facts.brokenText, /Text before/);
    assert.equal(facts.failedSlides, 0);
  });
});

test("a shrunk region shows all of its text, and a long code block beside text from its first line, each line at the left edge", T, async () => {
  const home = makeHome();
  const paragraphs = Array.from({ length: 9 }, (_, i) => `Paragraph ${i + 1} says enough words to wrap once across the body of the slide, and a few more.`);
  const code = (n) => Array.from({ length: n }, (_, i) => `line_${i + 1} = compute(${i + 1})`).join("\n");
  const deck = writeDeck(
    path.join(home.HOME, "fit"),
    "deck.md",
    [
      `<!-- layout: title-content -->\n## Paragraphs\n\n${paragraphs.join("\n\n")}`,
      `## Long code\n\nThe code beside is long.\n\n\`\`\`python\n${code(26)}\n\`\`\``,
      `## Short code\n\nThe code beside is short.\n\n\`\`\`python\n${code(3)}\n\`\`\``,
    ].join("\n\n---\n\n"),
  );
  await withWexa("slide-frame-fit", { home }, async (s) => {
    await s.ready();
    await openGallery(s, deck);
    // Measured once the fit has settled: a frame after the last change.
    const facts = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const full = [...document.querySelectorAll('.gallery-slide[data-size=full] .slide-frame')];
        const edges = (r) => ({ top: r.top, bottom: r.bottom });
        const box = (el) => edges(el.getBoundingClientRect());
        const body = full[0].querySelector('.sl-body');
        const inner = body.querySelector(':scope > .sl-fit-inner');
        const lines = [...body.querySelectorAll('p')].at(-1).getClientRects();
        // The room inside the padding, in the frame's drawn pixels.
        const drawn = body.getBoundingClientRect();
        const below = parseFloat(getComputedStyle(body).paddingBottom) * (drawn.height / body.offsetHeight);
        const pane = (frame) => {
          const code = frame.querySelector('.sl-bsp__pane:not(.sl-bsp__pane--text) .sl-code-inline');
          // Where each line the author wrote begins.
          const text = code.querySelector('pre code');
          const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
          const starts = [];
          let atStart = true;
          for (let n; (n = walker.nextNode()); ) {
            for (let i = 0; i < n.data.length; i++) {
              if (n.data[i] === '\\n') { atStart = true; continue; }
              if (!atStart) continue;
              atStart = false;
              const r = document.createRange();
              r.setStart(n, i);
              r.setEnd(n, i + 1);
              starts.push(r.getBoundingClientRect().left);
            }
          }
          return { pane: box(code.closest('.sl-bsp__pane')), code: box(code), starts };
        };
        done({
          layouts: full.map((f) => f.dataset.layout),
          transform: inner.style.transform,
          body: box(body), room: drawn.bottom - below, text: box(inner), lastLine: edges(lines[lines.length - 1]),
          long: pane(full[1]), short: pane(full[2]),
        });
      }));`);
    assert.deepEqual(facts.layouts, ["title-content", "bsp", "bsp"]);
    assert.match(facts.transform, /^scale\(0\.\d+\)$/, "the paragraphs are shrunk");
    assert.ok(facts.text.bottom <= facts.room + 0.5, `the shrunk text ends inside the body's padding: ${JSON.stringify(facts)}`);
    assert.ok(facts.lastLine.bottom <= facts.body.bottom + 0.5, `the last line shows whole: ${JSON.stringify(facts)}`);
    const { long, short } = facts;
    assert.ok(long.code.top >= long.pane.top - 0.5, `the long code starts inside the pane: ${JSON.stringify(long)}`);
    assert.ok(long.code.bottom <= long.pane.bottom + 0.5, `and ends inside it: ${JSON.stringify(long)}`);
    for (const { starts } of [long, short]) {
      assert.ok(Math.max(...starts) - Math.min(...starts) < 0.5, `every code line starts at one edge: ${starts.join(", ")}`);
    }
    const middle = (r) => (r.top + r.bottom) / 2;
    assert.ok(Math.abs(middle(short.code) - middle(short.pane)) < 2, `short code stays in the pane's middle: ${JSON.stringify(short)}`);
  });
});

test("a title slide holding more than fits keeps its title in the frame, in a theme that centres it and one that sets it low", T, async () => {
  const home = makeHome();
  const filler = Array.from({ length: 14 }, (_, i) => `Line ${i + 1} of a README's opening, brought in as one slide.`).join("\n\n");
  const folder = path.join(home.HOME, "title");
  const decks = ["light", "forge"].map((theme) =>
    writeDeck(folder, `${theme}.md`, `---\ntheme: ${theme}\n---\n\n# The title\n\n${filler}\n`),
  );
  await withWexa("slide-frame-title-overfull", { home }, async (s) => {
    await s.ready();
    for (const deck of decks) {
      await openGallery(s, deck);
      const facts = await s.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const frame = document.querySelector('.gallery-slide[data-size=full] .slide-frame');
          const title = frame.querySelector('.sl-title__text');
          done({ layout: frame.dataset.layout, frame: frame.getBoundingClientRect().top, title: title.getBoundingClientRect().top });
        }));`);
      assert.equal(facts.layout, "title", deck);
      assert.ok(facts.title >= facts.frame, `${deck}: the title starts inside the frame: ${JSON.stringify(facts)}`);
    }
  });
});

// One test per theme, each in a program of its own: a slow or stuck theme
// fails alone, within its own time, and the others still run.
for (const theme of builtInThemes) {
  test(`the sample deck in the built-in theme ${theme}`, T, async () => {
    mkdirSync(shots, { recursive: true });
    const deck = path.join(examples, "sample-deck.md");
    await withWexa(`slide-frame-theme-${theme}`, {}, async (s) => {
      await s.ready();
      await s.driver.manage().window().setRect({ width: 1900, height: 1060 });
      await openGallery(s, deck, theme);
      await diagramsSettled(s);
      // Every local image of the sample deck loads; the video thumbnail of
      // the web embed needs the network and is left out.
      const pending = () =>
        s.driver.executeScript("return [...document.querySelectorAll('.gallery-slide img[src^=\"data:\"]')].filter((i) => !(i.complete && i.naturalWidth > 0)).map((i) => i.alt)");
      await waitFor(async () => (await pending()).length === 0, 15000, `the images of ${theme} to load`, { seen: pending });
      const facts = await s.driver.executeScript(`return {
        theme: document.querySelector('.gallery-root')?.dataset.theme,
        slides: document.querySelectorAll('.gallery-slide[data-size=full] .slide-frame').length,
        local: document.querySelectorAll('.gallery-slide[data-size=full] img[src^="data:"]').length,
        failed: document.querySelectorAll('.gallery-error').length,
        svgs: document.querySelectorAll('.gallery-slide[data-size=full] [data-mermaid-src] svg').length,
      }`);
      assert.deepEqual(facts, { theme, slides: 23, local: 5, failed: 0, svgs: 1 }, theme);
      await screenshot(s, path.join(shots, `${theme}.png`));
    });
  });
}
