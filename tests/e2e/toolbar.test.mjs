import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { alive, answerDialogs, find, makeHome, onPath, programPid, repoRoot, screenshot, settled, spawnTracked, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 180000 };
const artifacts = path.join(repoRoot, "build", "e2e-artifacts");

const docTitle = (d) => d.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent ?? null");
const thumbCount = (d) => d.executeScript("return document.querySelectorAll('.slide-thumb').length");
const currentThumb = (d) =>
  d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition ?? null");
const findBoxShown = (d) => d.executeScript("return !!document.querySelector('.find-box')");

async function waitTitle(d, name, what = `the title ${name}`) {
  await waitFor(async () => (await docTitle(d)) === name, 10000, what);
}

/** The menu button, then the entry, each by its visible text; answers the entry. */
async function menuEntry(d, menu, label) {
  const open = await d.executeScript(
    "return [...document.querySelectorAll('.btn-group-anchor')].some((a) => a.querySelector('.btn-group-menu'))",
  );
  if (!open) {
    await (await find(d, By.xpath(`//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='${menu}']`), `the ${menu} menu`)).click();
  }
  return find(
    d,
    By.xpath(`//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${label}']]`),
    `the menu entry ${label}`,
  );
}

/**
 * Opens a submenu from the keyboard: ArrowRight on its entry only ever opens,
 * where a click toggles and a hover depends on where the pointer was.
 */
async function openSubmenu(d, menu, label) {
  await (await menuEntry(d, menu, label)).sendKeys(Key.ARROW_RIGHT);
  await waitFor(() => d.executeScript("return !!document.querySelector('.btn-group-menu--sub')"), 3000, `the ${label} submenu`);
}

async function runMenu(d, menu, label) {
  const entry = await menuEntry(d, menu, label);
  assert.equal(await entry.isEnabled(), true, `${menu} › ${label} is enabled`);
  await entry.click();
}

async function typeAtEnd(d, text) {
  await d.findElement(By.css(".cm-content")).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await d.actions().sendKeys(text).perform();
}




test("File menu: Open, Save, Save As, Open Recent and New reach the disk and the view", T, async () => {
  const home = makeHome();
  const first = path.join(home.HOME, "first.md");
  const second = path.join(home.HOME, "second.md");
  const copy = path.join(home.HOME, "copies", "copy.md");
  mkdirSync(path.dirname(copy));
  writeFileSync(first, "# First deck\n");
  writeFileSync(second, "---\ntitle: Second\n---\n\n# One\n\n---\n\n## Two\n\n---\n\n## Three\n");
  await withWexa("toolbar-file-menu", { home, args: [first] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitTitle(d, "first.md");

    // Clean document with a path: Save is off, Save As and Copy with Assets are there
    // (the latter stays disabled until copying is plugged in).
    assert.equal(await (await menuEntry(d, "File", "Save")).isEnabled(), false);
    assert.equal(await (await menuEntry(d, "File", "Save As…")).isEnabled(), true);
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await d.findElement(By.css(".status-bar")).click();
    assert.equal(await d.executeScript("return !!document.querySelector('.btn-group-menu')"), false, "a press outside closes the menu");

    await answerDialogs(d, [second]);
    await runMenu(d, "File", "Open");
    await waitTitle(d, "second.md");
    assert.equal(await thumbCount(d), 3);
    assert.match(await d.executeScript("return document.querySelector('.status-bar').textContent"), /Slide 1 of 3/);

    await typeAtEnd(d, "\n- typed from the menu test");
    await waitTitle(d, "second.md *", "the unsaved mark");
    assert.match(await d.executeScript("return document.querySelector('.status-bar').textContent"), /Unsaved/);
    await runMenu(d, "File", "Save");
    await waitFor(() => readFileSync(second, "utf8").includes("- typed from the menu test"), 5000, "the saved file");
    assert.ok(readFileSync(second, "utf8").startsWith("---\ntitle: Second\n---\n"), "the front matter stays");
    await waitTitle(d, "second.md");

    // Save As with a name without its extension: the file gets one.
    await answerDialogs(d, [copy.replace(/\.md$/, "")]);
    await runMenu(d, "File", "Save As…");
    await waitFor(() => existsSync(copy), 5000, "the Save As file");
    assert.equal(readFileSync(copy, "utf8"), readFileSync(second, "utf8"));
    await waitTitle(d, "copy.md");

    // Open Recent holds the files of this session, newest first.
    await openSubmenu(d, "File", "Open Recent");
    const recent = await d.executeScript(
      "return [...document.querySelectorAll('.btn-group-menu--sub .btn-group-menu-item')].map((b) => [b.textContent, b.title])",
    );
    assert.deepEqual(recent.slice(0, 3), [
      ["copy.md", copy],
      ["second.md", second],
      ["first.md", first],
    ]);
    await d.findElement(By.xpath(`//div[contains(@class,'btn-group-menu--sub')]//button[@title='${first}']`)).click();
    // A document is open, so the view asks before replacing it.
    await (await find(d, By.xpath("//*[@role='dialog']//button[normalize-space()='Open']"), "the question's Open button")).click();
    await waitTitle(d, "first.md");
    assert.equal(await thumbCount(d), 1);

    await runMenu(d, "File", "New");
    await waitTitle(d, "Untitled.md");
    assert.match(await d.executeScript("return document.querySelector('.cm-content').textContent"), /My Presentation/);
    assert.equal(await (await menuEntry(d, "File", "Save")).isEnabled(), false, "no path: no Save");
    assert.equal(await (await menuEntry(d, "File", "Copy with Assets…")).isEnabled(), false);
    // The Export submenu offers all three formats.
    await openSubmenu(d, "File", "Export");
    const exportsOffered = await d.executeScript(
      "return [...document.querySelectorAll('.btn-group-menu--sub .btn-group-menu-item')].map((b) => [b.textContent, !b.disabled])",
    );
    assert.deepEqual(exportsOffered, [
      ["PowerPoint (.pptx)", true],
      ["PDF (.pdf)", true],
      ["HTML (.html)", true],
    ]);
  });
});

test("find box: text search moves through the slides, slide mode jumps to a number", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "find.md");
  const slides = ["# Start", "## Two\n\nA needle here", "## Three", "## Four\n\nAnother NEEDLE", "## Five"];
  writeFileSync(deck, `---\ntitle: Find\n---\n\n${slides.join("\n\n---\n\n")}\n`);
  await withWexa("toolbar-find-box", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitFor(async () => (await thumbCount(d)) === 5, 15000, "the deck");

    await runMenu(d, "Edit", "Find");
    await waitFor(() => findBoxShown(d), 3000, "the find box");
    await waitFor(
      () => d.executeScript("return document.activeElement === document.querySelector('.find-box-input')"),
      3000,
      "the focused query",
    );
    assert.equal(await d.executeScript("return document.querySelector('.find-box-input').placeholder"), "Find in document…");

    // Forward with Enter and Next, wrapping past the end; backward with Shift+Enter.
    await d.actions().sendKeys("needle", Key.ENTER).perform();
    await waitFor(async () => (await currentThumb(d)) === "1", 3000, "the first match's slide");
    await d.findElement(By.xpath("//div[@class='find-box']//button[normalize-space()='Next']")).click();
    await waitFor(async () => (await currentThumb(d)) === "3", 3000, "the second match, whatever its case");
    await (await d.findElement(By.css(".find-box-input"))).sendKeys(Key.ENTER);
    await waitFor(async () => (await currentThumb(d)) === "1", 3000, "the search wrapped round");
    await (await d.findElement(By.css(".find-box-input"))).sendKeys(Key.chord(Key.SHIFT, Key.ENTER));
    await waitFor(async () => (await currentThumb(d)) === "3", 3000, "the search going back");
    assert.equal(await findBoxShown(d), true, "text search keeps the box open");
    // The box keeps the keys; the editor shows the match selected under it.
    assert.equal(await d.executeScript("return document.activeElement === document.querySelector('.find-box-input')"), true);
    const [selected, word] = await d.executeScript(
      `const walker = document.createTreeWalker(document.querySelector('.cm-content'), NodeFilter.SHOW_TEXT);
       let node;
       while ((node = walker.nextNode()) && !node.data.includes('NEEDLE'));
       const range = document.createRange();
       range.setStart(node, node.data.indexOf('NEEDLE'));
       range.setEnd(node, node.data.indexOf('NEEDLE') + 6);
       const rect = (r) => [Math.round(r.left), Math.round(r.width)];
       return [rect(document.querySelector('.cm-selectionBackground').getBoundingClientRect()), rect(range.getBoundingClientRect())];`,
    );
    assert.ok(Math.abs(selected[0] - word[0]) <= 1 && Math.abs(selected[1] - word[1]) <= 1, `the selection ${selected} over NEEDLE ${word}`);

    // Slide mode keeps digits only; out-of-range numbers do nothing.
    await d.findElement(By.xpath("//div[@class='find-box']//label[normalize-space()='Slide #']/input")).click();
    const input = await d.findElement(By.css(".find-box-input"));
    assert.equal(await input.getAttribute("value"), "");
    assert.equal(await input.getAttribute("placeholder"), "Go to slide (1–5)…");
    for (const typed of ["x9", "0"]) {
      await input.clear();
      await input.sendKeys(typed, Key.ENTER);
      assert.equal(await findBoxShown(d), true, `${typed} keeps the box open`);
    }
    assert.equal(await input.getAttribute("value"), "0");
    await input.clear();
    await input.sendKeys("ab2c");
    assert.equal(await input.getAttribute("value"), "2");
    await d.findElement(By.xpath("//div[@class='find-box']//button[normalize-space()='OK']")).click();
    await waitFor(async () => !(await findBoxShown(d)), 3000, "the box closed");
    await waitFor(async () => (await currentThumb(d)) === "1", 3000, "slide 2 current");
    await waitFor(
      () => d.executeScript("return document.activeElement?.classList.contains('cm-content')"),
      3000,
      "the editor focused",
    );

    // Ctrl+F from the editor opens it again with the last mode and query; Escape closes.
    await d.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
    await waitFor(() => findBoxShown(d), 3000, "the find box from Ctrl+F");
    assert.equal(await d.findElement(By.css(".find-box-input")).getAttribute("value"), "2");
    assert.equal(await d.executeScript("return document.querySelector('input[name=find-mode]:checked').parentElement.textContent"), "Slide #");
    const box = await d.findElement(By.css(".find-box-input"));
    await box.clear();
    await box.sendKeys("5", Key.ENTER);
    await waitFor(async () => (await currentThumb(d)) === "4", 3000, "slide 5 from Enter");
    await runMenu(d, "Edit", "Find");
    await waitFor(() => findBoxShown(d), 3000, "the find box");
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await findBoxShown(d)), 3000, "Escape closed the box");
    assert.equal(await currentThumb(d), "4");
  });
});

test(
  "window buttons: minimise, maximise and restore, and close through the unsaved question",
  {
    ...T,
    skip: ["openbox", "xdotool", "xprop"].every(onPath) ? false : "needs a window manager (openbox), xdotool and xprop",
  },
  async () => {
    // Minimising and maximising are the window manager's to carry out.
    // One that ends before it is up (the display's selection still held by
    // one going away) is started again, taking the display over.
    const startWm = () => spawnTracked("openbox", ["--sm-disable", "--replace"], { stdio: "ignore", env: process.env });
    let wm = startWm();
    try {
      // Up once its check window exists (a window manager gone before may have left the root's property).
      await waitFor(
        () => {
          if (wm.exitCode !== null || wm.signalCode !== null) wm = startWm();
          try {
            const id = /window id # (0x[0-9a-f]+)/.exec(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }))?.[1];
            return !!id && /Openbox/.test(execFileSync("xprop", ["-id", id, "_NET_WM_NAME"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }));
          } catch {
            return false;
          }
        },
        20000,
        "the window manager",
      );
      const home = makeHome();
      const deck = path.join(home.HOME, "window.md");
      writeFileSync(deck, "# Window\n");
      await withWexa("toolbar-window-buttons", { home, args: [deck] }, async (s) => {
        await s.ready();
        const d = s.driver;
        await waitTitle(d, "window.md");
        const pid = programPid(s.driverProcess.pid);
        assert.ok(pid, "found the program's process");
        const windows = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" })
          .trim()
          .split("\n");
        assert.equal(windows.length, 1, "one visible window");
        const wid = windows[0];
        const wmState = () => execFileSync("xprop", ["-id", wid, "WM_STATE"], { encoding: "utf8" });
        const maximised = () =>
          d.executeAsyncScript(`const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.is_maximized", args: {}}))
              .then(done, () => done(null));`);
        // A real pointer press at the button: WebDriver's own click waits for a frame
        // that a minimised window never draws.
        const press = async (title) => {
          const [x, y] = await d.executeScript(
            `const r = document.querySelector(".wm-controls button[title='${title}']").getBoundingClientRect();
             return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
          );
          const geometry = Object.fromEntries(
            execFileSync("xdotool", ["getwindowgeometry", "--shell", wid], { encoding: "utf8" })
              .trim()
              .split("\n")
              .map((line) => line.split("=")),
          );
          execFileSync("xdotool", ["mousemove", String(Number(geometry.X) + x), String(Number(geometry.Y) + y), "click", "1"]);
        };

        await press("Minimise");
        await waitFor(() => /Iconic/.test(wmState()), 5000, "the window minimised");
        execFileSync("xdotool", ["windowactivate", wid]);
        await waitFor(() => /Normal/.test(wmState()), 5000, "the window back");

        const before = await d.executeScript("return window.innerWidth");
        await press("Maximise / Restore");
        await waitFor(async () => (await maximised()) === true, 5000, "the window maximised");
        await waitFor(async () => (await d.executeScript("return window.innerWidth")) > before, 5000, "a wider page");
        await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.resize-edge').length")) === 0, 5000, "no resize edges");
        await press("Maximise / Restore");
        await waitFor(async () => (await maximised()) === false, 5000, "the window restored");
        await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.resize-edge').length")) === 8, 5000, "the resize edges back");

        // Close with unsaved changes asks first; Cancel keeps the program, Discard ends it.
        await typeAtEnd(d, " changed");
        await waitTitle(d, "window.md *");
        await press("Close");
        const question = () =>
          d.executeScript("const el = document.querySelector('[role=dialog]'); return el ? el.textContent : null");
        await waitFor(async () => (await question())?.includes("Unsaved changes"), 5000, "the unsaved-changes question");
        await d.findElement(By.xpath("//*[@role='dialog']//button[normalize-space()='Cancel']")).click();
        await waitFor(async () => (await question()) === null, 3000, "the question gone");
        assert.ok(alive(pid), "Cancel keeps the program");
        await press("Close");
        await waitFor(async () => (await question())?.includes("Unsaved changes"), 5000, "the question again");
        // Clicked from a timer, so the script answers before the program is gone.
        await d.executeScript(`
          const b = [...document.querySelectorAll("[role=dialog] button")].find((x) => x.textContent === "Discard");
          setTimeout(() => b.click(), 100);`);
        await waitFor(() => !alive(pid), 10000, "the program to end");
        assert.equal(readFileSync(deck, "utf8"), "# Window\n");
      });
    } finally {
      wm.kill("SIGTERM");
    }
  },
);

test("the main window with the sample deck open", T, async () => {
  const deck = path.join(repoRoot, "examples", "sample-deck.md");
  await withWexa("toolbar-main-window", { args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await waitTitle(d, "sample-deck.md");
    // The strip draws its thumbnails as they come into view: wait for the first ones.
    await waitFor(
      () =>
        d.executeScript(`const thumbs = [...document.querySelectorAll('.slide-thumb')].slice(0, 3);
          return thumbs.length === 3 && thumbs.every((t) => t.querySelector('.slide-frame')?.textContent.trim())
            && [...document.querySelectorAll('.slide-thumb img')].every((i) => i.complete);`),
      15000,
      "the strip's first thumbnails",
    );
    await d.executeAsyncScript("const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done());");
    await settled(d);
    const layout = await d.executeScript(`
      const box = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return [r.top, r.bottom, r.left, r.right]; };
      return { toolbar: box('.toolbar'), status: box('.status-bar'), panels: box('.wexa-panels'), height: innerHeight, width: innerWidth,
               status_text: document.querySelector('.status-bar').textContent };`);
    // Toolbar on top, status bar flush with the bottom, the panels between them.
    assert.deepEqual([layout.toolbar[0], layout.toolbar[1]], [0, 38]);
    assert.equal(layout.status[1], layout.height);
    assert.equal(layout.status[1] - layout.status[0], 24);
    assert.equal(layout.panels[0], 38);
    assert.equal(layout.panels[1], layout.status[0]);
    assert.match(layout.status_text, /^Slide 1 of \d+Est\. \d+ mins?[\d,]+ words16:9/);
    mkdirSync(artifacts, { recursive: true });
    await screenshot(s, path.join(artifacts, "toolbar-main-window.png"));
  });
});
