// The inspector in the real program: a theme, a colour and the footer
// changed there redraw the strip, reach the file on save and come back on
// reopening; the font pickers list the machine's installed families.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { load } from "js-yaml";
import { makeHome, repoRoot, screenshot, settled, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 120000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

function sampleHome() {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  cpSync(path.join(repoRoot, "examples"), folder, { recursive: true });
  return { home, deck: path.join(folder, "sample-deck.md") };
}

const frontMatter = (file) => load(/^---\n([\s\S]*?)\n---\n/.exec(readFileSync(file, "utf8"))[1]);

// What the first thumbnails show: the accent and background they draw with
// (wherever the strip sets them) and their footer texts.
const thumbs = (d) =>
  d.executeScript(`return [...document.querySelectorAll('.slide-thumb .slide-frame')].slice(0, 3).map((f) => ({
    accent: getComputedStyle(f).getPropertyValue('--sl-accent').trim(),
    bg: getComputedStyle(f).getPropertyValue('--sl-bg').trim(),
    footer: f.querySelector('.sl-footer-text')?.textContent ?? null,
  }));`);

async function stripDrawn(d) {
  await waitFor(
    async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length")) >= 3,
    20000,
    "the strip's first thumbnails",
  );
}

async function openSection(d, id) {
  const section = await d.findElement(By.css(`.inspector [data-section='${id}']`));
  if ((await section.findElements(By.css(".inspector-section-body"))).length === 0) {
    await section.findElement(By.css(".inspector-section-head")).click();
  }
  return section;
}

/**
 * Sets the accent colour and waits for the thumbnails to take it. The
 * engine's colour chooser is a native dialog, so the value is set on the
 * input the way the chooser sets it.
 */
async function setAccent(d, colour) {
  const colours = await openSection(d, "colours");
  const accentInput = (await colours.findElements(By.css("input[type=color]")))[1];
  await d.executeScript(
    `const input = arguments[0];
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    accentInput,
    colour,
  );
  await waitFor(async () => (await thumbs(d)).every((t) => t.accent === colour), 5000, "thumbnails with the new accent");
}

async function buttonWithText(root, text) {
  for (const b of await root.findElements(By.css("button"))) if ((await b.getAttribute("textContent")) === text) return b;
  throw new Error(`no button ${text}`);
}

test("theme, accent and footer from the inspector: strip, file and reopening", T, async () => {
  const { home, deck } = sampleHome();
  const accent = "#12a05c";

  await withWexa("inspector-edit-save", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stripDrawn(d);
    const before = await thumbs(d);

    // The toolbar button hides and shows the panel.
    const toggle = await d.findElement(By.css("button[title='Toggle inspector']"));
    assert.match(await toggle.getAttribute("class"), /wm-btn--active/);
    await toggle.click();
    await waitFor(async () => (await d.findElements(By.css(".inspector"))).length === 0, 5000, "the inspector hidden");
    await toggle.click();
    await waitFor(async () => (await d.findElements(By.css(".inspector"))).length === 1, 5000, "the inspector shown");

    // Another theme: every thumbnail takes its colours.
    const theme = await openSection(d, "theme");
    await theme.findElement(By.css("[data-theme-id='dark']")).click();
    await waitFor(async () => (await thumbs(d)).every((t, i) => t.bg !== before[i].bg), 5000, "thumbnails in the dark theme");
    assert.equal(frontMatter(deck).theme, undefined, "nothing written before the save");

    await setAccent(d, accent);

    // The footer, switched on and typed by keyboard.
    const documentSection = await openSection(d, "document");
    const footerBox = await documentSection.findElement(By.xpath(".//label[contains(., 'Show footer')]/input"));
    await footerBox.click();
    const footerText = await documentSection.findElement(By.css("input[placeholder='Footer text ({title}, {date})']"));
    assert.equal(await footerText.getAttribute("value"), "{title}");
    await footerText.sendKeys(Key.END, " · e2e");
    await waitFor(
      async () => (await thumbs(d)).every((t) => t.footer === "A tour of Wexa · e2e"),
      5000,
      "thumbnails with the footer",
    );

    // The title field writes the front matter on Enter.
    const title = await d.findElement(By.css(".inspector input[placeholder='Untitled']"));
    await title.sendKeys(Key.END, " (edited)", Key.ENTER);
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle').textContent")).endsWith(" *"),
      5000,
      "the deck marked unsaved",
    );

    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor(async () => frontMatter(deck).theme_overrides !== undefined, 10000, "the overrides in the file");
    const saved = frontMatter(deck);
    assert.equal(saved.theme, "dark");
    assert.equal(saved.title, "A tour of Wexa (edited)");
    assert.equal(saved.theme_overrides.colors.accent, accent);
    assert.equal(saved.theme_overrides.footer.show, true);
    assert.equal(saved.theme_overrides.footer.text, "{title} · e2e");
  });

  await withWexa("inspector-reopen", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stripDrawn(d);
    await waitFor(
      async () => (await thumbs(d)).every((t) => t.accent === accent && t.footer === "A tour of Wexa (edited) · e2e"),
      10000,
      "the saved look after reopening",
    );
    const theme = await openSection(d, "theme");
    assert.equal(await theme.findElement(By.css(".inspector-theme-row--chosen")).getAttribute("data-theme-id"), "dark");
    const colours = await openSection(d, "colours");
    const texts = await colours.findElements(By.css(".inspector-color-text"));
    assert.equal(await texts[1].getAttribute("textContent"), accent);
  });
});

test("the font pickers list the installed families, the library opens, and the main window shows the inspector", T, async () => {
  const { home, deck } = sampleHome();
  await withWexa("inspector-fonts", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stripDrawn(d);
    const fonts = await openSection(d, "fonts");
    const picker = (await fonts.findElements(By.css(".inspector-font-button")))[1];
    await waitFor(
      async () => {
        await picker.click();
        const groups = await d.executeScript(
          "return [...document.querySelectorAll('.inspector-font-group')].map((g) => [g.querySelector('.inspector-font-group-title').textContent, [...g.querySelectorAll('.inspector-font-option')].map((o) => o.textContent)])",
        );
        const system = groups.find(([name]) => name === "System Fonts");
        if (system && system[1].includes("DejaVu Sans")) return true;
        await picker.click();
        return false;
      },
      15000,
      "DejaVu Sans among the system fonts",
    );
    const option = await d.findElement(By.xpath("//button[contains(@class,'inspector-font-option')][normalize-space(.)='DejaVu Serif']"));
    await option.click();
    await waitFor(
      async () => (await picker.getAttribute("textContent")).startsWith("DejaVu Serif"),
      5000,
      "the body font chosen",
    );
    // The installed family draws differently from the fallback: no warning.
    assert.equal((await fonts.findElements(By.css(".inspector-font-row:nth-child(2) .inspector-font-warning"))).length, 0);

    // Focus mode folds the inspector away with the strip and brings it back.
    const inspectorWidth = () => d.executeScript("return document.querySelector('.inspector').getBoundingClientRect().width");
    const shown = await inspectorWidth();
    assert.ok(shown > 100, `inspector ${shown} px wide`);
    const focusMode = () => d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("f").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await focusMode();
    await waitFor(async () => (await inspectorWidth()) < 1, 5000, "the inspector folded in focus mode");
    await focusMode();
    await waitFor(async () => Math.abs((await inspectorWidth()) - shown) < 2, 5000, "the inspector back after focus mode");

    // "More Themes…" opens the theme library; Escape closes it.
    const themeSection = await openSection(d, "theme");
    await (await buttonWithText(themeSection, "More Themes…")).click();
    await waitFor(
      async () => (await d.findElements(By.css("[role=dialog][aria-label='More Themes']"))).length === 1,
      5000,
      "the theme library",
    );
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await d.findElements(By.css("[role=dialog]"))).length === 0, 5000, "the library closed");

    await buttonWithText(await d.findElement(By.css(".inspector")), "▼▼").then((b) => b.click());
    await d.executeAsyncScript("const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done());");
    await settled(d);
    mkdirSync(artifacts, { recursive: true });
    await screenshot(s, path.join(artifacts, "inspector-main-window.png"));
  });
});

test("a theme change after an accent is undone with Ctrl+Z from the inspector, and redone", T, async () => {
  const { home, deck } = sampleHome();
  const accent = "#c0147a";
  await withWexa("inspector-undo", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stripDrawn(d);
    const chosen = async () =>
      (await d.findElement(By.css(".inspector .inspector-theme-row--chosen")).getAttribute("data-theme-id"));
    const theme = await openSection(d, "theme");
    const original = await chosen();

    await setAccent(d, accent);

    const other = original === "dark" ? "light" : "dark";
    await theme.findElement(By.css(`[data-theme-id='${other}']`)).click();
    await waitFor(async () => (await thumbs(d)).every((t) => t.accent !== accent), 5000, "the accent dropped by the theme");
    assert.equal(await chosen(), other);

    // The keyboard is at the theme row just clicked: Ctrl+Z there undoes the theme change.
    const ctrl = (key, shift = false) => {
      let a = d.actions().keyDown(Key.CONTROL);
      if (shift) a = a.keyDown(Key.SHIFT);
      a = a.sendKeys(key);
      if (shift) a = a.keyUp(Key.SHIFT);
      return a.keyUp(Key.CONTROL).perform();
    };
    await ctrl("z");
    await waitFor(async () => (await thumbs(d)).every((t) => t.accent === accent), 5000, "the accent back after Ctrl+Z");
    assert.equal(await chosen(), original);
    assert.equal(
      await d.executeScript("return document.activeElement?.closest('.cm-editor') === null"),
      true,
      "the keyboard stays in the inspector",
    );
    await ctrl("z", true);
    await waitFor(async () => (await chosen()) === other, 5000, "the theme change redone");
    await ctrl("z");
    await waitFor(async () => (await chosen()) === original, 5000, "undone again");

    // What is saved is what is shown: the deck's theme and the accent.
    await ctrl("s");
    await waitFor(async () => frontMatter(deck).theme_overrides?.colors?.accent === accent, 10000, "the accent in the file");
    assert.equal(frontMatter(deck).theme ?? "light", original);
  });
});
