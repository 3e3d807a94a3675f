import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Key, By } from "selenium-webdriver";
import { withWexa, makeHome, waitFor, programPid, alive, settled, answerDialogs, openMenuPath } from "./harness.mjs";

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

test("keys typed at once, at start and after each open, all go into the deck shown", T, async () => {
  const home = makeHome();
  const talk = path.join(home.HOME, "talk.md");
  const other = path.join(home.HOME, "other.md");
  writeFileSync(talk, "# Talk\n\nBody\n");
  writeFileSync(other, "# Other\n\nMore\n");
  await withWexa("keys-at-open", { home, args: [talk] }, async (s) => {
    const d = s.driver;
    const title = () => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent");
    // Typed with no click and no wait for the deck: whether the keys come
    // before or after it is read, they go into it, at its start.
    const typeAndSave = async (file, name, expected) => {
      await d.actions().sendKeys("Typed", Key.ENTER).perform();
      await waitFor(async () => (await title()) === `${name} *`, 20000, `the keys in ${name}`, { seen: title });
      await d.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
      await waitFor(() => readFileSync(file, "utf8") === expected, 10000, `${name} saved`, { seen: () => readFileSync(file, "utf8") });
      await waitFor(async () => (await title()) === name, 10000, "the unsaved mark cleared", { seen: title });
    };

    await s.ready();
    await typeAndSave(talk, "talk.md", "Typed\n# Talk\n\nBody\n");

    // Open from the editor with the shortcut.
    await answerDialogs(d, [other]);
    await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
    await typeAndSave(other, "other.md", "Typed\n# Other\n\nMore\n");

    // From the recent files, past the replace question: the menu and the
    // dialog are gone by the time the deck is in, and the keys follow it.
    await openMenuPath(d, "Open Recent", "talk.md");
    await waitFor(async () => (await dialogText(d))?.includes("will replace the current document"), 10000, "the replace question");
    await clickButton(d, "Open");
    await typeAndSave(talk, "talk.md", "Typed\nTyped\n# Talk\n\nBody\n");
  });
});
