import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { answerDialogs, find, makeHome, settled, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 180000 };

async function menuEntry(d, menu, label) {
  const open = await d.executeScript("return !!document.querySelector('.btn-group-menu')");
  if (!open) {
    await (await find(d, By.xpath(`//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='${menu}']`), `the ${menu} menu`)).click();
  }
  return find(
    d,
    By.xpath(`//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${label}']]`),
    `the menu entry ${label}`,
  );
}

async function typeAtEnd(d, text) {
  await d.findElement(By.css(".cm-content")).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await d.actions().sendKeys(text).perform();
}

test("keybindings.yaml: the first start writes the template; a changed save key saves, the old one does not", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "deck.md");
  writeFileSync(deck, "# Keys\n");
  const file = path.join(home.XDG_CONFIG_HOME, "wexa", "keybindings.yaml");

  await withWexa("keybindings-template", { home, args: [deck] }, async (s) => {
    await s.ready();
    await waitFor(() => existsSync(file), 10000, "keybindings.yaml written on first start");
  });
  const template = readFileSync(file);
  assert.equal(template.length, 661);
  assert.ok(template.toString("utf8").startsWith("# Wexa — Keyboard Shortcuts\r\n"));

  writeFileSync(file, template.toString("utf8").replace("save:       ctrl+s", "save:       ctrl+alt+s"));
  await withWexa("keybindings-custom", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "deck.md",
      10000,
      "the deck open",
    );
    // The menu shows the user's combination once the file has been read.
    await waitFor(
      async () => {
        const shown = await (await menuEntry(d, "File", "Save")).getText();
        await d.actions().sendKeys(Key.ESCAPE).perform();
        return shown.includes("Ctrl+Alt+S");
      },
      10000,
      "Ctrl+Alt+S beside Save",
    );

    await typeAtEnd(d, "\n\nmore");
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    // A save the key started has been answered once the page has settled.
    await settled(d);
    assert.equal(readFileSync(deck, "utf8"), "# Keys\n", "Ctrl+S no longer saves");

    await d.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys("s").keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await waitFor(() => readFileSync(deck, "utf8").includes("more"), 10000, "Ctrl+Alt+S saved the deck");
  });
  assert.equal(readFileSync(file, "utf8").includes("ctrl+alt+s"), true, "the user's file is never rewritten");
});

test("Copy with Assets writes the copy and its pictures, and a copy beside the deck leaves every picture whole", T, async () => {
  const home = makeHome();
  const folder = path.join(home.HOME, "talk");
  mkdirSync(path.join(folder, "assets"), { recursive: true });
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
    "base64",
  );
  writeFileSync(path.join(folder, "assets", "a.png"), png);
  writeFileSync(path.join(folder, "assets", "my photo.png"), png);
  const deck = path.join(folder, "deck.md");
  const text = "# Pictures\n\n![a](assets/a.png)\n\n---\n\n<img src=\"assets/my%20photo.png\">\n\n![web](https://example.org/x.png)\n";
  writeFileSync(deck, text);
  const outFolder = path.join(home.HOME, "out");
  mkdirSync(outFolder);

  await withWexa("copy-with-assets", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "deck.md",
      10000,
      "the deck open",
    );
    await answerDialogs(d, [path.join(outFolder, "copy")]);
    const entry = await menuEntry(d, "File", "Copy with Assets…");
    assert.equal(await entry.isEnabled(), true);
    await entry.click();
    const copied = path.join(outFolder, "copy.md");
    await waitFor(() => existsSync(path.join(outFolder, "assets", "my photo.png")), 10000, "the pictures copied");
    assert.equal(readFileSync(copied, "utf8"), text);
    assert.deepEqual(readFileSync(path.join(outFolder, "assets", "a.png")), png);
    assert.equal(
      await d.executeScript("return document.querySelector('.toolbar-doctitle').textContent"),
      "deck.md",
      "the open deck keeps its path",
    );

    // Into the deck's own folder: each picture meets itself and must survive.
    await answerDialogs(d, [path.join(folder, "deck-copy.md")]);
    await (await menuEntry(d, "File", "Copy with Assets…")).click();
    await waitFor(() => existsSync(path.join(folder, "deck-copy.md")), 10000, "the copy beside the deck");
    assert.equal(statSync(path.join(folder, "assets", "a.png")).size, png.length);
    assert.equal(statSync(path.join(folder, "assets", "my photo.png")).size, png.length);
  });
});

const oceanYaml = 'name: Ocean\ncolors:\n  background: "#0b2a4a"\n  text: "#f5f7fa"\n  primary: "#123c69"\n  accent: "#3fa7d6"\n';

/**
 * The theme library's hosts stand in the page's content-security policy, so
 * a local server cannot answer the page; the test answers the page's fetch
 * for those two addresses itself, and everything after the download (digest,
 * save, reload of the theme list, drawing) is the program's own.
 */
async function stubLibrary(d, files) {
  await d.executeScript(
    `const files = arguments[0];
     const real = window.fetch.bind(window);
     window.__libraryCalls = [];
     window.fetch = async (input, init) => {
       const url = String(input);
       for (const [prefix, body] of Object.entries(files)) {
         if (url.startsWith(prefix)) { window.__libraryCalls.push(url); return new Response(body, { status: 200 }); }
       }
       return real(input, init);
     };`,
    files,
  );
}

test("a deck naming a theme the program lacks offers it from the library, and installing it draws the deck with it", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "ocean.md");
  writeFileSync(deck, "---\ntheme: ocean\n---\n\n# Under the sea\n");
  const index = JSON.stringify([
    {
      id: "ocean",
      name: "Deep Ocean",
      sha256: createHash("sha256").update(oceanYaml).digest("hex"),
      colors: { primary: "#123c69", background: "#0b2a4a", accent: "#3fa7d6", text: "#f5f7fa" },
    },
  ]);

  await withWexa("missing-theme", { home }, async (s) => {
    await s.ready();
    const d = s.driver;
    await stubLibrary(d, {
      "https://raw.githubusercontent.com/wexa-app/themes/main/themes.json": index,
      "https://themes.wexa.dev/themes/ocean.yaml": oceanYaml,
    });
    await answerDialogs(d, [deck]);
    await (await menuEntry(d, "File", "Open")).click();
    const message = () => d.executeScript("return document.querySelector('.missing-theme-message')?.textContent ?? null");
    await waitFor(async () => (await message()) === "This file uses theme Deep Ocean which isn't installed.", 15000, "the prompt found the theme");

    await d.findElement(By.xpath("//div[contains(@class,'missing-theme-prompt')]//button[normalize-space()='Install']")).click();
    await waitFor(async () => (await message()) === null, 15000, "the prompt closed after installing");
    const saved = path.join(home.XDG_CONFIG_HOME, "wexa", "themes", "ocean.yaml");
    assert.equal(readFileSync(saved, "utf8"), oceanYaml);
    await waitFor(
      () =>
        d.executeScript(
          "const f = document.querySelector('.slide-thumb .slide-frame'); return !!f && getComputedStyle(f).getPropertyValue('--sl-bg').trim() === '#0b2a4a';",
        ),
      15000,
      "the thumbnail drawn with the installed theme",
    );
  });
});
