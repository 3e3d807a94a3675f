import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, writeFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { withWexa, spawnWexa, makeHome, deckHome, repoRoot, waitFor, readJson, childPids, bounded } from "./harness.mjs";

const T = { timeout: 90000 };

test("the page boots offline from the embedded assets with its styles", T, async () => {
  await withWexa("boots", {}, async (s) => {
    await s.ready();
    const d = s.driver;
    assert.equal(await d.getTitle(), "Wexa");
    const facts = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const icon = await fetch("/wexa-favicon.svg");
        const missing = await fetch("/assets/no-such-chunk.js");
        done({
          url: location.href,
          background: getComputedStyle(document.body).backgroundColor,
          bodyChildren: document.body.children.length,
          rootFilled: document.getElementById("root").children.length > 0,
          iconType: icon.headers.get("content-type"),
          missing: missing.status,
          secure: isSecureContext,
        });
      })();`);
    assert.equal(facts.url, "wexa://localhost/index.html");
    assert.equal(facts.background, "rgb(30, 30, 30)");
    assert.equal(facts.bodyChildren, 1);
    assert.ok(facts.rootFilled);
    assert.equal(facts.iconType, "image/svg+xml");
    assert.equal(facts.missing, 404);
    assert.ok(facts.secure);
  });
});

test("exactly #audience shows the audience view", T, async () => {
  await withWexa("audience", {}, async (s) => {
    await s.ready();
    const d = s.driver;
    const main = await d.getWindowHandle();
    // The audience window as the page opens it: "/#audience" is /index.html.
    await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.create",
        args: {label: "audience", url: "/#audience", width: 480, height: 270}})).then(done, (e) => done(e.message));`);
    const audience = (await d.getAllWindowHandles()).find((h) => h !== main);
    assert.ok(audience, "the audience window opened");
    await d.switchTo().window(audience);
    await s.ready();
    assert.equal(await d.getCurrentUrl(), "wexa://localhost/index.html#audience");
    assert.equal(await d.executeScript("return !!document.querySelector('.audience-root')"), true);
    await d.switchTo().window(main);

    // Any other fragment is the main view (a query forces a fresh load).
    for (const [i, hash] of ["#Audience", "#audience/", "#audience2"].entries()) {
      await d.executeScript(`location.assign("wexa://localhost/index.html?case=${i}${hash}")`);
      await waitFor(async () => (await d.getCurrentUrl()).includes(`case=${i}`), 5000, `the page of case ${i}`, { seen: () => d.getCurrentUrl() });
      await s.ready();
      assert.equal(await d.executeScript("return !!document.querySelector('.app-root')"), true, hash);
    }
  });
});

test("commands round-trip answers and exact error texts", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "talk.md");
  writeFileSync(deck, "# Hello\n");
  await withWexa("invoke", { home, args: [deck, "--not-a-file", path.join(home.HOME, "missing.md")] }, async (s) => {
    await s.ready();
    assert.deepEqual(await s.invoke("can_self_update"), { ok: true, value: true });
    // The page drained the list at start; the first call had the deck alone.
    assert.deepEqual(await s.invoke("take_pending_open"), { ok: true, value: [] });
    assert.deepEqual(await s.invoke("No_Such_Command"), { ok: false, error: "Command No_Such_Command not found" });
    assert.deepEqual(await s.invoke("read_file", {}), {
      ok: false,
      error: "invalid args `path` for command `read_file`: command read_file missing required key path",
    });
    assert.deepEqual(await s.invoke("read_file", { path: deck }), { ok: true, value: "# Hello\n" });
  });
});

test("the security policy refuses http images and inline script and admits data images", T, async () => {
  await withWexa("csp", {}, async (s) => {
    await s.ready();
    const result = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve("loaded");
        img.onerror = () => resolve("refused");
        img.src = src;
      });
      (async () => {
        const http = await load("http://127.0.0.1:9/x.png");
        const data = await load("data:image/gif;base64,R0lGODlhAQABAAAAACw=");
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true;";
        document.body.appendChild(script);
        // The reports of what was refused come in tasks of their own: wait for them, within a bound.
        const reported = () => ["img-src", "script-src"].every((d) => violations.some((v) => v.startsWith(d)));
        for (const end = Date.now() + 20000; Date.now() < end && !reported(); ) {
          await new Promise((r) => setTimeout(r, 20));
        }
        let evalRan = false;
        try { evalRan = eval("true"); } catch { evalRan = false; }
        done({ http, data, inline: window.__inlineRan === true, evalRan, violations });
      })();`);
    assert.equal(result.http, "refused");
    assert.equal(result.data, "loaded");
    assert.equal(result.inline, false);
    assert.equal(result.evalRan, false);
    assert.ok(result.violations.some((v) => v.startsWith("img-src")), JSON.stringify(result.violations));
    assert.ok(result.violations.some((v) => v.startsWith("script-src")), JSON.stringify(result.violations));
  });
});

test("the page cannot navigate away from the application or open windows", T, async () => {
  await withWexa("navigation", {}, async (s) => {
    await s.ready();
    await s.driver.executeScript(`
      window.__opened = window.open("https://example.invalid/");
      const a = document.createElement("a");
      a.href = "https://example.invalid/";
      document.body.appendChild(a);
      a.click();
      location.href = "file:///etc/passwd";`);
    // Each is refused in turn, and the last one's refusal is logged (by the
    // shell, or by the engine, which keeps a page from local files itself):
    // once it is, all of them have been decided.
    await waitFor(
      () => /(refused navigation to |Not allowed to load local resource: )file:\/\/\/etc\/passwd/.test(s.log()),
      10000,
      "the navigation to file:///etc/passwd refused",
      { seen: () => s.log().slice(-500) },
    );
    assert.equal(await s.driver.getCurrentUrl(), "wexa://localhost/index.html");
    assert.equal(await s.driver.executeScript("return window.__opened == null"), true);
    assert.equal((await s.driver.getAllWindowHandles()).length, 1);
  });
});

test("a close request asks the page, and confirm_exit ends with code 0 and keeps the window state", T, async () => {
  const home = makeHome();
  const stateFile = path.join(home.XDG_CONFIG_HOME, "dev.wexa.app", ".window-state.json");
  await withWexa("close", { home }, async (s) => {
    await s.ready();
    // Record what the page hears; its own handler then confirms the exit.
    // The page's console reaches the program's log as it is written, while
    // its storage is put on disk some time later and may not be by the exit.
    await s.driver.executeScript(`
      const deliver = window.__wexaDeliver;
      window.__wexaDeliver = (name, payload) => { console.log("wexa:heard " + name + " " + payload); deliver(name, payload); };
      window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.close", args: {}}));`);
    await waitFor(() => existsSync(stateFile), 10000, "the window state file");
    await waitFor(() => /wexa:heard (.*)/.exec(s.log())?.[1], 10000, "the page to log what it heard");
    assert.deepEqual(
      s.log().match(/wexa:heard .*/g),
      ["wexa:heard app-exit-requested null"],
    );
  });
  const state = readJson(stateFile);
  assert.equal(state.main.width, 1400);
  assert.equal(state.main.height, 860);
  assert.equal(state.audience, undefined);
});

test("without --trace the program prints nothing while it starts, shows a deck and closes", T, async () => {
  // The sample deck: pictures, maths, diagrams and code, all drawn at start.
  const setup = deckHome(readFileSync(path.join(repoRoot, "examples", "sample-deck.md"), "utf8"));
  cpSync(path.join(repoRoot, "examples", "assets"), path.join(setup.folder, "assets"), { recursive: true });
  let program = null;
  await withWexa("quiet", { ...setup, trace: false }, async (s) => {
    await s.ready();
    program = s.programPid;
    await waitFor(
      () => s.driver.executeScript("return document.querySelectorAll('.slide-thumb .slide-frame').length > 3"),
      30000,
      "the deck's thumbnails",
    );
    // Closed as its window's close button does: the page asks, then confirms.
    await s.driver.executeScript(
      `window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "window.close", args: {}}));`,
    );
    const ended = () => {
      try {
        return readFileSync(`/proc/${program}/stat`, "utf8").split(") ")[1][0] === "Z";
      } catch {
        return true;
      }
    };
    await waitFor(ended, 30000, "the program to end");
    // The driver itself prints nothing: all of it would be the program's.
    assert.equal(s.log(), "", "what the program printed");
  });
  assert.ok(program, "found the program");
});

test("a signal asks the page; the confirmed exit has code 0; a dead page never holds the program", T, async () => {
  // A live page: SIGTERM becomes app-exit-requested, which the page confirms.
  const run = spawnWexa();
  await waitFor(() => run.log().includes("[shell] window main: page ready"), 20000, "the page to render");
  run.child.kill("SIGTERM");
  const ended = await bounded(run.exited, 60000, null);
  assert.deepEqual(ended, { code: 0, signal: null }, run.log());
  assert.ok(existsSync(path.join(run.home.XDG_CONFIG_HOME, "dev.wexa.app", ".window-state.json")));

  // The page's process dies: nothing can confirm, so the request goes through.
  const dead = spawnWexa();
  await waitFor(() => dead.log().includes("[shell] window main: page ready"), 20000, "the page to render");
  const webProcesses = childPids(dead.child.pid, (cmd) => cmd.includes("WebKitWebProcess"));
  assert.ok(webProcesses.length > 0, "found the page's web process");
  for (const p of webProcesses) process.kill(Number(p), "SIGKILL");
  await waitFor(() => dead.log().includes("ended (reason"), 10000, "the shell to notice");
  dead.child.kill("SIGTERM");
  const deadEnd = await bounded(dead.exited, 60000, null);
  assert.ok(deadEnd, `the program kept running with a dead page:\n${dead.log()}`);
  assert.equal(deadEnd.code, 0);
});

test("SIGTERM to the whole process group, as a logout sends it, ends the program with a saved deck", T, async () => {
  // The page's process gets the signal as well and may end before it can
  // confirm the exit it was asked for.
  const home = makeHome();
  const deck = path.join(home.HOME, "saved.md");
  writeFileSync(deck, "# Saved\n\nNothing to lose\n");
  for (let round = 0; round < 3; round++) {
    const run = spawnWexa([deck], home, { ownGroup: true });
    await waitFor(() => run.log().includes("[shell] window main: page ready"), 20000, "the page to render");
    await waitFor(() => childPids(run.child.pid, (cmd) => cmd.includes("WebKitWebProcess")).length > 0, 20000, "the web process");
    process.kill(-run.child.pid, "SIGTERM");
    const ended = await bounded(run.exited, 60000, null);
    assert.ok(ended, `round ${round + 1}: the program kept waiting after the signal:\n${run.log()}`);
    assert.deepEqual(ended, { code: 0, signal: null }, run.log());
    assert.equal(readFileSync(deck, "utf8"), "# Saved\n\nNothing to lose\n");
  }
});

test("the local-file scheme serves regular files and never hangs on a FIFO", T, async () => {
  const home = makeHome();
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    "base64",
  );
  const image = path.join(home.HOME, "slides ü (1)", "pic #1.png");
  mkdirSync(path.dirname(image), { recursive: true });
  writeFileSync(image, png);
  const fifo = path.join(home.HOME, "pipe.png");
  execFileSync("mkfifo", [fifo]);
  await withWexa("local-file", { home }, async (s) => {
    await s.ready();
    const result = await s.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const load = (p) => new Promise((resolve) => {
         const img = new Image();
         // Within the script's own bound: a load that has not ended by then hangs.
         const t = setTimeout(() => resolve("hung"), 20000);
         img.onload = () => { clearTimeout(t); resolve("loaded " + img.naturalWidth); };
         img.onerror = () => { clearTimeout(t); resolve("refused"); };
         img.src = "asset://localhost/" + encodeURIComponent(p);
       });
       Promise.all(arguments[0].map(load)).then(done);`,
      [image, fifo, home.HOME, path.join(home.HOME, "missing.png")],
    );
    assert.deepEqual(result, ["loaded 1", "refused", "refused", "refused"]);
  });
});
