// The interface scale with a real pointer: at 125 % every press must land on
// what is drawn under it. Pointer moves and clicks go through the X server
// (xdotool), as a user's do; positions are read from the page in its own CSS
// pixels and turned into screen pixels by the window's zoom.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { Key } from "selenium-webdriver";

import { answerDialogs, makeHome, onPath, waitFor, withWexa, programWindow, xdotool } from "./harness.mjs";

const T = { timeout: 240000, skip: onPath("xdotool") ? false : "needs xdotool" };

async function withScale(s, uiScale) {
  await s.driver.executeScript(
    `const stored = JSON.parse(localStorage.getItem("wexa:settings") || "{}");
     localStorage.setItem("wexa:settings", JSON.stringify({ ...stored, uiScale: arguments[0] }));
     delete document.documentElement.dataset.wexaRendered;
     location.reload();`,
    uiScale,
  );
  await s.ready(60000);
}

/**
 * Sets the interface scale to 1.25, opens `deck` through the open dialog and
 * answers the window's zoom and how to turn the page's CSS pixels into
 * screen pixels.
 */
async function openAtScale(s, deck) {
  const d = s.driver;
  await s.ready(60000);
  await withScale(s, 1.25);
  await answerDialogs(d, [deck]);
  await d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
  // The window's zoom: the page is 1.25 times narrower in CSS pixels than the window.
  await waitFor(
    async () => Math.abs((await d.executeScript("return outerWidth / innerWidth")) - 1.25) < 0.01,
    10000,
    "the page zoomed to 125 %",
  );
  const zoom = await d.executeScript("return outerWidth / innerWidth");
  // Read each time: a window manager may still be placing the window.
  const screen = (x, y) => {
    const win = programWindow(s);
    return [Math.round(win.x + x * zoom), Math.round(win.y + y * zoom)];
  };
  return { zoom, screen };
}

const lines = Array.from({ length: 30 }, (_, i) => `Line ${i + 1} of the first slide`);
const deckText = `# First\n\n${lines.join("\n\n")}\n\n---\n\n# Second\n\n---\n\n# Third\n\n---\n\n# Fourth\n`;

test("at an interface scale of 1.25 a real pointer clicks, drags and opens menus where it points", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "scale.md");
  writeFileSync(deck, deckText);
  await withWexa("interface-scale", { home }, async (s) => {
    const d = s.driver;
    const { zoom, screen } = await openAtScale(s, deck);
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 20000, "the four thumbnails");
    const menuBox = (selector) =>
      d.executeScript(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return { left: r.left, top: r.top, bottom: r.bottom, pageBottom: innerHeight };`,
        selector,
      );
    // A menu opens with its corner at the pointer, moved up only as far as
    // it must to stay inside the page.
    const assertAtPointer = (box, x, y, what) => {
      const near = (a, b) => Math.abs(a - b) < 2;
      assert.ok(near(box.left, x), `${what}: left ${box.left}, pointer x ${x}`);
      assert.ok(near(box.top, y) || (box.top < y && near(box.bottom, box.pageBottom - 8)), `${what}: ${JSON.stringify(box)}, pointer y ${y}`);
    };
    const press = (x, y, button = 1) => xdotool("mousemove", ...screen(x, y), "click", button);

    // The editor: a click on a line's text, low in the editor where the old zoom was off by lines, puts the cursor in that line.
    const target = "Line 9 of the first slide";
    const [lx, ly] = await d.executeScript(
      `const line = [...document.querySelectorAll('.cm-content .cm-line')].find((l) => l.textContent === arguments[0]);
       line.scrollIntoView({ block: "center" });
       const r = line.getBoundingClientRect();
       return [r.left + 40, r.top + r.height / 2];`,
      target,
    );
    press(lx, ly);
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.cm-activeLine')?.textContent")) === target,
      5000,
      `the cursor on "${target}"`,
    );

    // The editor's context menu opens at the pointer.
    press(lx, ly, 3);
    await waitFor(() => d.executeScript("return !!document.querySelector('.context-menu')"), 5000, "the editor's menu");
    assertAtPointer(await menuBox(".context-menu"), lx, ly, "the editor's menu");
    xdotool("key", "Escape");
    await waitFor(() => d.executeScript("return !document.querySelector('.context-menu')"), 5000, "the menu closed");

    // The divider between strip and editor follows a drag of 100 screen pixels.
    const stripWidth = () => d.executeScript("return document.querySelector('.wexa-panel-separator').getBoundingClientRect().left");
    const before = await stripWidth();
    const [sx, sy] = await d.executeScript(
      "const r = document.querySelector('.wexa-panel-separator').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
    );
    xdotool("mousemove", ...screen(sx, sy), "mousedown", 1);
    for (let step = 1; step <= 10; step++) xdotool("mousemove", ...screen(sx + (step * 10) / zoom, sy));
    xdotool("mouseup", 1);
    await waitFor(async () => Math.abs((await stripWidth()) - before - 100 / zoom) < 6, 5000, "the strip wider by the drag");

    // The second thumbnail dragged onto the third moves its slide after it.
    const thumbCentre = (position) =>
      d.executeScript(
        `const r = document.querySelector('.slide-thumb[data-slide-position="${position}"]').getBoundingClientRect();
         return [r.left + r.width / 2, r.top + r.height / 2, r.height];`,
      );
    const [fx, fy] = await thumbCentre(1);
    const [, ty] = await thumbCentre(2);
    xdotool("mousemove", ...screen(fx, fy), "mousedown", 1);
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.slide-thumb[data-slide-position=\"1\"]').style.opacity")) === "0.4",
      5000,
      "the dragged thumbnail dimmed",
    );
    const endY = ty;
    for (let step = 1; step <= 12; step++) xdotool("mousemove", ...screen(fx, fy + ((endY - fy) * step) / 12));
    // The pointer keeps moving a little, as a hand does, until the marker shows.
    let wiggle = 0;
    await waitFor(
      async () => {
        xdotool("mousemove", ...screen(fx + (wiggle++ % 2), endY));
        return d.executeScript("return !!document.querySelector('.slide-thumb[data-slide-position=\"2\"] .slide-thumb-drop--after')");
      },
      5000,
      "the drop marker after the third thumbnail",
    );
    xdotool("mouseup", 1);
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition")) === "2",
      5000,
      "the moved slide current in its new place",
    );
    xdotool("key", "--clearmodifiers", "ctrl+s");
    const titles = () => readFileSync(deck, "utf8").split("\n").filter((l) => l.startsWith("# "));
    await waitFor(
      () => JSON.stringify(titles()) === JSON.stringify(["# First", "# Third", "# Second", "# Fourth"]),
      10000,
      "the second slide saved after the third",
    );

    // The strip's menu opens at the pointer too.
    const [mx, my] = await thumbCentre(0);
    press(mx, my, 3);
    await waitFor(() => d.executeScript("return !!document.querySelector('.slide-context-menu')"), 5000, "the strip's menu");
    assertAtPointer(await menuBox(".slide-context-menu"), mx, my, "the strip's menu");
  });
});

test("at an interface scale of 1.25 a thumbnail clicked with its top edge hidden glides until it shows whole", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "long.md");
  writeFileSync(deck, Array.from({ length: 100 }, (_, i) => `# Slide ${i + 1}`).join("\n\n---\n\n"));
  await withWexa("interface-scale-strip", { home }, async (s) => {
    const d = s.driver;
    const { screen } = await openAtScale(s, deck);
    // Scroll the strip until slide 23's top edge is 20 px out of view, with
    // the thumbnails above it in the page: the strip must place it exactly
    // where they put it.
    await waitFor(
      () =>
        d.executeScript(`
          const list = document.querySelector('.slides-panel-list');
          const [a, b] = document.querySelectorAll('.slide-thumb');
          if (!b) return false;
          const pitch = b.getBoundingClientRect().top - a.getBoundingClientRect().top;
          const top = a.getBoundingClientRect().top + (22 - Number(a.dataset.slidePosition)) * pitch;
          list.scrollTop += top - list.getBoundingClientRect().top + 20;
          return !!document.querySelector(".slide-thumb[data-slide-position='23'] .slide-frame");`),
      20000,
      "the thumbnails around slide 23",
    );
    const [x, y] = await d.executeScript(
      "const r = document.querySelector(`.slide-thumb[data-slide-position='22']`).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
    );
    xdotool("mousemove", ...screen(x, y), "click", 1);
    const reading = () =>
      d.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const list = document.querySelector('.slides-panel-list').getBoundingClientRect();
          const box = document.querySelector('.slide-thumb--current')?.getBoundingClientRect();
          done({
            current: document.querySelector('.slide-thumb--current')?.dataset.slidePosition ?? null,
            top: box && box.top - list.top,
          });
        }));`);
    // The glide ends with the thumbnail's top edge at the list's top edge.
    let last = null;
    await waitFor(
      async () => {
        const now = await reading();
        const settled = now.current === "22" && now.top === last?.top;
        last = now;
        return settled;
      },
      10000,
      "slide 23 current and the strip at rest",
    );
    assert.deepEqual(last, { current: "22", top: 0 });
  });
});
