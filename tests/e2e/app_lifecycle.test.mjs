import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Key, By } from "selenium-webdriver";
import { withWexa, makeHome, waitFor, programPid, alive, settled } from "./harness.mjs";

const T = { timeout: 120000 };
const deckText = "---\ntitle: Lifecycle\n---\n\n# First\n\n---\n\n## Second\n\n- one\n";

const dialogText = (d) =>
  d.executeScript("const el = document.querySelector('[role=dialog]'); return el ? el.textContent : null");

async function clickButton(d, label) {
  const buttons = await d.findElements(By.css("[role=dialog] button"));
  for (const b of buttons) if ((await b.getText()) === label) return b.click();
  throw new Error(`no dialog button ${label}`);
}

test("open from the command line, edit, save, reload an outside change, and exit past the unsaved question", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "lifecycle.md");
  writeFileSync(deck, deckText);
  await withWexa("app-lifecycle", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "lifecycle.md",
      15000,
      "the deck named on the command line",
    );
    assert.equal(await d.executeScript("return document.querySelectorAll('.slide-thumb').length"), 2);

    // Type at the end of the text, then save with the shortcut.
    const content = await d.findElement(By.css(".cm-content"));
    await content.click();
    await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await d.actions().sendKeys("- typed here").perform();
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle').textContent")) === "lifecycle.md *",
      5000,
      "the unsaved mark",
    );
    await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await waitFor(() => readFileSync(deck, "utf8").includes("- typed here"), 5000, "the saved file");
    assert.ok(readFileSync(deck, "utf8").startsWith("---\ntitle: Lifecycle\n---\n"));
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.toolbar-doctitle').textContent")) === "lifecycle.md",
      5000,
      "the mark cleared",
    );

    // Another program rewrites the file after the watcher's quiet window for
    // own saves: 500 ms of the clock from the moment the save began, which
    // is before the file above was seen. A wait of the clock, not of the
    // program: past it on any machine, however busy.
    await new Promise((r) => setTimeout(r, 1200));
    writeFileSync(deck, "---\ntitle: Lifecycle\n---\n\n# Changed elsewhere\n");
    await waitFor(async () => (await dialogText(d)) !== null, 10000, "the external-change dialog");
    assert.match(await dialogText(d), /The latest version has been loaded\./);
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.cm-content').textContent")).includes("Changed elsewhere"),
      5000,
      "the reloaded text",
    );
    // Escape does not close it; OK does.
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await settled(d);
    assert.notEqual(await dialogText(d), null);
    await clickButton(d, "OK");
    await waitFor(async () => (await dialogText(d)) === null, 10000, "the dialog closed by OK", { seen: () => dialogText(d) });

    // Unsaved changes, then the window's close request: the question comes first.
    await (await d.findElement(By.css(".cm-content"))).click();
    await d.actions().sendKeys(" unsaved").perform();
    const pid = programPid(s.driverProcess.pid);
    assert.ok(pid, "found the program's process");
    await d.executeScript(
      `window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.close", args: {}}));`,
    );
    await waitFor(async () => (await dialogText(d))?.includes("Unsaved changes"), 10000, "the unsaved-changes question");
    assert.ok(alive(pid), "the program waits for the answer");
    // Clicked from a timer, so the script answers before the program is gone.
    const found = await d.executeScript(`
      const b = [...document.querySelectorAll("[role=dialog] button")].find((x) => x.textContent === "Discard");
      if (b) setTimeout(() => b.click(), 100);
      return !!b;`);
    assert.ok(found, "the Discard button");
    await waitFor(() => !alive(pid), 10000, "the program to end");
    assert.ok(readFileSync(deck, "utf8").includes("Changed elsewhere"));
    assert.ok(!readFileSync(deck, "utf8").includes("unsaved"));
  });
});
