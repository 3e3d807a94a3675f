// Presenting on two monitors in the real program: the presenter view in the
// main window, the audience window full screen on the second monitor, driven
// from the main window and ended from the audience window. Runs on an X
// server of its own with two virtual monitors and a window manager, which is
// what carries out full screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { makeHome, repoRoot, spawnTracked, startTwoMonitorDisplay, twoMonitorsUnavailable, waitFor, withWexa } from "./harness.mjs";

const onPath = (tool) => {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};
const missing = twoMonitorsUnavailable() ?? (["openbox", "xprop", "xdotool"].every(onPath) ? null : "needs openbox, xprop and xdotool");

// Three presented slides; the hidden one makes deck and presented positions
// differ. A dark theme with maths: the formula must take its light text colour
// in both windows.
const deckText =
  "---\ntheme: dark\n---\n\n# One\n\n???\nWelcome everyone\n\n---\n\n<!-- hidden -->\n## Hidden\n\n---\n\n## Two\n\n- a point\n\n$$\nE = mc^2\n$$\n\n---\n\n## Three\n";
const darkText = "rgb(243, 244, 246)";
const mathsColours = (scope) =>
  `return [...document.querySelectorAll('${scope} .katex')].map((k) => getComputedStyle(k).color);`;

const artifacts = path.join(repoRoot, "build", "e2e-artifacts");
const press = (d, key) => d.actions().sendKeys(key).perform();

test("two monitors: presenter view on the main one, audience full screen on the other, Escape there ends it", { timeout: 180000, skip: missing ?? false }, async () => {
  const x = await startTwoMonitorDisplay();
  const onDisplay = { ...process.env, ...x.env };
  const tool = (cmd, args) => execFileSync(cmd, args, { env: onDisplay, encoding: "utf8" });
  const wm = spawnTracked("openbox", ["--sm-disable"], { stdio: "ignore", env: onDisplay });
  try {
    await waitFor(
      () => {
        try {
          return /window id/.test(tool("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
        } catch {
          return false;
        }
      },
      20000,
      "the window manager",
    );
    const home = makeHome();
    const deck = path.join(home.HOME, "dual.md");
    writeFileSync(deck, deckText);
    await withWexa("present-dual", { home, args: [deck], env: x.env }, async (s) => {
      // A fresh X server and window manager beside a busy machine: a generous first wait.
      await s.ready(60000);
      const d = s.driver;
      const monitors = await d.executeAsyncScript(`const done = arguments[arguments.length - 1];
        window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.available_monitors", args: {}}))
          .then(done, (e) => done(String(e)));`);
      assert.deepEqual(
        monitors.map((m) => [m.name, m.position.x, m.position.y, m.size.width, m.size.height]),
        [
          ["DUMMY0", 0, 0, 1920, 1080],
          ["DUMMY1", 1920, 0, 1920, 1080],
        ],
      );
      await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 4, 15000, "the deck");
      const mainHandle = await d.getWindowHandle();

      await d.findElement(By.css(".cm-content")).click();
      await press(d, Key.F5);
      const presenter = () =>
        d.executeScript(`const p = document.querySelector('.pres-presenter');
          return p && {
            counter: p.querySelector('.pres-presenter__counter')?.textContent,
            notes: p.querySelector('.pres-presenter__notes-text')?.textContent ?? null,
            next: p.querySelector('.pres-presenter__next-label')?.textContent,
            blank: !!p.querySelector('.pres-presenter__blank'),
          };`);
      await waitFor(async () => (await presenter())?.counter === "1 / 3", 15000, "the presenter view");
      assert.deepEqual(await presenter(), { counter: "1 / 3", notes: "Welcome everyone", next: "Next", blank: false });
      assert.equal(await d.executeScript("return !!document.querySelector('.pres-overlay')"), false);
      const nextMaths = () => d.executeScript(mathsColours(".pres-presenter__next-frame"));
      await waitFor(async () => (await nextMaths()).length > 0, 10000, "the next slide's formula");
      assert.deepEqual(await nextMaths(), [darkText], "maths in the next slide");

      let audienceHandle;
      await waitFor(
        async () => {
          audienceHandle = (await d.getAllWindowHandles()).find((h) => h !== mainHandle);
          return !!audienceHandle;
        },
        20000,
        "the audience window",
      );
      const inAudience = async (script) => {
        await d.switchTo().window(audienceHandle);
        try {
          return await d.executeScript(script);
        } finally {
          await d.switchTo().window(mainHandle);
        }
      };
      const audience = () =>
        inAudience(`const r = document.querySelector('.audience-root');
          return r && {
            slide: r.querySelector('.audience-slide .slide-frame')?.innerText.trim().split('\\n')[0] ?? null,
            blank: (() => { const b = r.querySelector('.audience-blank'); return b ? getComputedStyle(b).backgroundColor : null; })(),
            connecting: r.classList.contains('audience-root--connecting'),
          };`);
      let last;
      const waitAudience = (want, what) =>
        waitFor(
          async () => {
            last = await audience();
            return last && Object.entries(want).every(([k, v]) => last[k] === v);
          },
          60000,
          `${what} (last seen ${JSON.stringify(last)})`,
        );
      await waitAudience({ slide: "One", connecting: false, blank: null }, "the first slide in the audience window");

      // Full screen on the second monitor, with the presenter full screen on the first.
      // xdotool answers with a failure when nothing matches.
      const windowsNamed = (title) => {
        try {
          return tool("xdotool", ["search", "--name", `^${title}$`]).trim().split("\n").filter(Boolean);
        } catch {
          return [];
        }
      };
      const geometry = (title) => {
        const id = windowsNamed(title)[0];
        if (!id) return { id: null, box: [] };
        const g = Object.fromEntries(tool("xdotool", ["getwindowgeometry", "--shell", id]).trim().split("\n").map((l) => l.split("=")));
        return { id, box: [Number(g.X), Number(g.Y), Number(g.WIDTH), Number(g.HEIGHT)] };
      };
      const fullscreen = (id) => !!id && /_NET_WM_STATE_FULLSCREEN/.test(tool("xprop", ["-id", id, "_NET_WM_STATE"]));
      let audienceWindow;
      await waitFor(
        () => {
          audienceWindow = geometry("Wexa — Presentation");
          return fullscreen(audienceWindow.id) && audienceWindow.box.join() === "1920,0,1920,1080";
        },
        20000,
        "the audience window full screen on the second monitor",
      );
      // It shows Wexa's icon, as the main window does.
      assert.match(tool("xprop", ["-id", audienceWindow.id, "_NET_WM_ICON"]), /Icon \(32 x 32\)/, "the audience window's icon");
      let mainWindow;
      await waitFor(
        () => {
          mainWindow = geometry("dual.md — Wexa");
          return fullscreen(mainWindow.id) && mainWindow.box.join() === "0,0,1920,1080";
        },
        20000,
        "the main window full screen on the first monitor",
      );

      // Both monitors as one picture, to look at (with imagemagick, where installed).
      const snapshot = (name) => {
        if (!onPath("import")) return;
        mkdirSync(artifacts, { recursive: true });
        tool("import", ["-window", "root", path.join(artifacts, name)]);
      };
      // The projector's cable comes loose: the presenter is told, and the
      // presenter view stays in front of the audience window the window
      // manager moved onto the presenter's screen.
      // Said where it is seen: not made transparent with the application view under the cover.
      const gone = () =>
        d.executeScript("const el = document.querySelector('.pres-audience-gone'); return el && getComputedStyle(el).opacity === '1' ? el.textContent : null");
      tool("xrandr", ["--output", "DUMMY1", "--off"]);
      await waitFor(async () => (await gone()) !== null, 20000, "the presenter told the audience screen is gone");
      await waitFor(() => tool("xdotool", ["getactivewindow"]).trim() === mainWindow.id, 10000, "the presenter view in front");
      snapshot("present-dual-projector-gone.png");
      // It comes back: the audience window goes back to it, full screen.
      tool("xrandr", ["--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"]);
      await waitFor(
        () => {
          audienceWindow = geometry("Wexa — Presentation");
          return fullscreen(audienceWindow.id) && audienceWindow.box.join() === "1920,0,1920,1080";
        },
        20000,
        "the audience window full screen on the returned monitor",
      );
      await waitFor(async () => (await gone()) === null, 10000, "the presenter told the audience screen is back");
      assert.deepEqual(geometry("dual.md — Wexa").box, [0, 0, 1920, 1080], "the presenter view where it was");

      // Arrows in the main window move the audience; the hidden slide is skipped.
      await press(d, Key.ARROW_RIGHT);
      await waitFor(async () => (await presenter())?.counter === "2 / 3", 5000, "the presenter on slide 2");
      await waitAudience({ slide: "Two" }, "the audience on the second presented slide");
      assert.deepEqual(await d.executeScript(mathsColours(".pres-presenter__current-frame")), [darkText], "maths in the presenter view");
      assert.deepEqual(await inAudience(mathsColours(".audience-slide")), [darkText], "maths in the audience window");
      snapshot("present-dual-monitors.png");

      await press(d, "b");
      await waitFor(async () => (await presenter())?.blank === true, 5000, "the dimmed slide in the presenter view");
      await waitAudience({ blank: "rgb(0, 0, 0)" }, "the black audience screen");
      snapshot("present-dual-blank.png");
      await press(d, "b");
      await waitAudience({ blank: null, slide: "Two" }, "the audience uncovered");

      // Escape pressed in the audience window reaches the main window, which ends the presentation.
      await d.switchTo().window(audienceHandle);
      // The window may close before the driver has answered for the key.
      await press(d, Key.ESCAPE).catch((e) => {
        if (e.name !== "NoSuchWindowError") throw e;
      });
      await d.switchTo().window(mainHandle);
      await waitFor(async () => (await presenter()) === null, 10000, "the presenter view closed");
      await waitFor(async () => (await d.getAllWindowHandles()).length === 1, 10000, "the audience window closed");
      await waitFor(() => windowsNamed("Wexa — Presentation").length === 0, 10000, "no audience window on the screen");
      // "Two" is the deck's third slide (position 2), not the second presented one.
      assert.equal(await d.executeScript("return document.querySelector('.slide-thumb--current')?.dataset.slidePosition"), "2");
      await waitFor(() => !fullscreen(geometry("dual.md — Wexa").id), 10000, "the main window out of full screen");
    });
  } finally {
    wm.kill("SIGTERM");
    await x.close();
  }
});
