// Media in the real program: the pictures of a deck named by a relative path,
// a picture pasted from the X clipboard, pictures dragged from another
// program onto the editor, and a deck dropped onto the window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { deckHome, editorText, onPath, programWindow, repoRoot, settled, spawnTracked, waitFor, withWexa, xdotool } from "./harness.mjs";
import { noisePng, png as solidPng } from "./png.mjs";

const T = { timeout: 90000 };
const dragSource = path.join(repoRoot, "build", "wexa_drag_source");
const clipboardOwner = path.join(repoRoot, "build", "wexa_clipboard_owner");

// Small PNG files of one colour each.
const png = (colour) => solidPng(40, 30, colour);

const assetNames = (folder) => (existsSync(path.join(folder, "assets")) ? readdirSync(path.join(folder, "assets")).sort() : []);

/** Waits until the deck named on the command line is in the editor. */
async function deckOpen(s) {
  await s.ready();
  await waitFor(
    async () => (await s.driver.executeScript("return document.querySelector('.toolbar-doctitle')?.textContent")) === "talk.md",
    15000,
    "the deck open",
  );
}

const lastLineEmptyAndActive =
  "const l = document.querySelectorAll('.cm-content .cm-line'); return l.length > 0 && l[l.length - 1].textContent === '' && l[l.length - 1].classList.contains('cm-activeLine');";

/** Clicks by the real pointer just past the start of the deck's last (empty) line and waits for the cursor there. */
async function clickLastLine(s) {
  const win = programWindow(s);
  const [lx, ly] = await s.driver.executeScript(
    "const r = [...document.querySelectorAll('.cm-content .cm-line')].at(-1).getBoundingClientRect(); return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];",
  );
  xdotool("mousemove", "--sync", win.x + lx, win.y + ly, "click", "1");
  await waitFor(() => s.driver.executeScript(lastLineEmptyAndActive), 10000, "the cursor on the last line");
}

const thumbImages = (d, position) =>
  d.executeScript(
    "return document.querySelectorAll(`.slide-thumb[data-slide-position='${arguments[0]}'] .slide-frame img`).length",
    position,
  );

test("a deck named relative to the folder the program starts in shows its pictures and is remembered by its full path", T, async () => {
  const setup = deckHome("# Relative\n\n![](assets/pic.png)\n");
  mkdirSync(path.join(setup.folder, "assets"));
  writeFileSync(path.join(setup.folder, "assets", "pic.png"), png([30, 120, 200]));
  await withWexa("media-relative", { ...setup, args: ["talk/talk.md"], cwd: setup.home.HOME }, async (s) => {
    await deckOpen(s);
    const d = s.driver;
    await waitFor(
      () => d.executeScript("const i = document.querySelector(`.slide-thumb[data-slide-position='0'] .slide-frame img`); return !!i && i.complete && i.naturalWidth === 40"),
      15000,
      "the picture drawn in the thumbnail",
    );
    assert.deepEqual(await d.executeScript("return JSON.parse(localStorage.getItem('wexa:recentFiles'))"), [setup.deck]);
    assert.doesNotMatch(s.log(), /read_file_b64 failed/);
  });
});

test(
  "Ctrl+V with a picture on the X clipboard stores it in assets and shows it on the slide",
  { ...T, skip: ["xclip", "xdotool"].every(onPath) ? false : "needs xclip and xdotool" },
  async () => {
    const setup = deckHome("# Paste\n\nBelow:\n", { pictures: true });
    const picture = path.join(setup.pictures, "shot.png");
    writeFileSync(picture, png([200, 30, 30]));
    // xclip owns the clipboard while it runs in the foreground.
    const owner = spawnTracked("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture], { stdio: "ignore" });
    try {
      await withWexa("media-paste", setup, async (s) => {
        await deckOpen(s);
        const d = s.driver;
        // A real click and real keys, as a user's.
        await clickLastLine(s);
        const before = Date.now();
        xdotool("key", "--clearmodifiers", "ctrl+v");
        // The line goes in once the picture is stored under its final name;
        // listing the folder before that can catch the write's temporary file.
        let stored;
        await waitFor(
          async () => (stored = /!\[\]\(assets\/([^)]+)\)$/.exec(await editorText(d))?.[1]) !== undefined,
          20000,
          "the image line",
        );
        assert.deepEqual(assetNames(setup.folder), [stored], "one stored picture and nothing left beside it");
        const match = /^paste-(\d+)\.png$/.exec(stored);
        assert.ok(match, `stored as ${stored}`);
        assert.ok(Number(match[1]) >= before - 1000, "named after the time of the paste");
        assert.deepEqual(readFileSync(path.join(setup.folder, "assets", stored)), readFileSync(picture), "the same bytes");
        await waitFor(async () => (await thumbImages(d, 0)) === 1, 15000, "the picture in the thumbnail");
      });
    } finally {
      owner.kill();
    }
  },
);

// A picture of a few megabytes crosses the X clipboard in pieces; after the
// first such read a paste stored only its first 256 KB (a grey picture), or
// nothing.
test(
  "three large pictures pasted one after another are each stored whole",
  { ...T, skip: existsSync(clipboardOwner) && onPath("xdotool") ? false : "needs the clipboard owner helper and xdotool" },
  async () => {
    const setup = deckHome("# Paste\n\nBelow:\n", { pictures: true });
    const picture = path.join(setup.pictures, "shot.png");
    writeFileSync(picture, noisePng(1000, 700));
    const owner = spawnTracked(clipboardOwner, [picture], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    owner.stdout.on("data", (b) => (output += b));
    try {
      await waitFor(async () => output.includes("ready\n"), 10000, "the clipboard owner ready");
      await withWexa("media-paste-large", setup, async (s) => {
        await deckOpen(s);
        const d = s.driver;
        await clickLastLine(s);
        const lines = () => editorText(d).then((t) => [...t.matchAll(/!\[\]\(assets\/([^)]+)\)/g)].map((m) => m[1]));
        for (let i = 1; i <= 3; i++) {
          if (i > 1) {
            xdotool("key", "--clearmodifiers", "Return");
            await waitFor(
              () => d.executeScript(lastLineEmptyAndActive),
              10000,
              `an empty last line for paste ${i}`,
            );
          }
          xdotool("key", "--clearmodifiers", "ctrl+v");
          await waitFor(async () => (await lines()).length === i, 30000, `the image line of paste ${i}`);
        }
        const stored = await lines();
        assert.equal(new Set(stored).size, 3, `three names: ${stored}`);
        const bytes = readFileSync(picture);
        for (const name of stored) assert.ok(readFileSync(path.join(setup.folder, "assets", name)).equals(bytes), `${name} holds the whole picture`);
      });
    } finally {
      owner.kill();
    }
  },
);

test(
  "two pictures and a PDF dragged from another program onto the editor add two lines, in order",
  { ...T, skip: existsSync(dragSource) && onPath("xdotool") ? false : "needs the drag source helper and xdotool" },
  async () => {
    const setup = deckHome("# Drop\n\n---\n\n## Here\n", { pictures: true });
    const files = ["red.png", "notes.pdf", "blue.png"].map((n) => path.join(setup.pictures, n));
    writeFileSync(files[0], png([220, 0, 0]));
    writeFileSync(files[1], "%PDF-1.4\n");
    writeFileSync(files[2], png([0, 0, 220]));
    await withWexa("media-drop", setup, async (s) => {
      await deckOpen(s);
      const d = s.driver;
      const win = programWindow(s);
      let output = "";
      const source = spawnTracked(dragSource, files, { stdio: ["ignore", "pipe", "inherit"] });
      source.stdout.on("data", (b) => (output += b));
      try {
        await waitFor(() => output.includes("ready"), 15000, "the drag source window");
        const sid = xdotool("search", "--sync", "--onlyvisible", "--name", "^wexa-drag-source$")
          .trim()
          .split("\n")[0];
        const [sx, sy] = [1700, 100];
        xdotool("windowmove", "--sync", sid, sx, sy);
        // Below the text of the editor, so the lines go to the end.
        const [ex, ey] = await d.executeScript(
          "const r = document.querySelector('.editor-host').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * 0.7)];",
        );
        const [tx, ty] = [win.x + ex, win.y + ey];
        xdotool("mousemove", "--sync", sx + 60, sy + 60, "mousedown", "1");
        const steps = 12;
        for (let i = 1; i <= steps; i++) {
          const x = Math.round(sx + 60 + ((tx - sx - 60) * i) / steps);
          const y = Math.round(sy + 60 + ((ty - sy - 60) * i) / steps);
          xdotool("mousemove", x, y);
          // The pace of a hand, so the drag source sees a drag: not a wait for the program.
          await new Promise((r) => setTimeout(r, 60));
        }
        // The overlay shows while the pictures are over the editor.
        await waitFor(
          async () => (await d.executeScript("return document.querySelector('.editor-drop-overlay')?.textContent ?? ''")) === "Drop image to insert",
          10000,
          "the drop overlay",
        );
        xdotool("mousemove", tx + 3, ty + 3);
        // A short rest before letting go, as a hand makes; the drop waits
        // for the target's answer to the last move whatever the pause.
        await new Promise((r) => setTimeout(r, 200));
        xdotool("mouseup", "1");
        await waitFor(() => output.includes("finished"), 15000, "the end of the drag");
      } finally {
        source.kill();
      }
      await waitFor(
        async () => (await editorText(d)).endsWith("## Here\n![red](assets/red.png)\n![blue](assets/blue.png)"),
        15000,
        "two lines in the order dropped",
      );
      assert.equal(await d.executeScript("return document.querySelector('.editor-drop-overlay')"), null, "overlay gone");
      assert.deepEqual(assetNames(setup.folder), ["blue.png", "red.png"]);
      await waitFor(async () => (await thumbImages(d, 1)) === 2, 15000, "both pictures in the thumbnail");
    });
  },
);

test("a deck dropped onto the window opens; pictures dropped outside the editor change nothing", T, async () => {
  const setup = deckHome("# First\n", { pictures: true });
  const other = path.join(setup.pictures, "other.md");
  writeFileSync(other, "# Second deck\n");
  const picture = path.join(setup.pictures, "p.png");
  writeFileSync(picture, png([0, 200, 0]));
  await withWexa("media-drop-open", setup, async (s) => {
    await deckOpen(s);
    const d = s.driver;
    // Synthesised through the shell's test hook: the real drag is covered above.
    const drag = (args) =>
      d.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.wexa.postMessage(JSON.stringify({kind: "op", name: "test.file_drag", args: arguments[0]}))
           .then(() => done(null), (e) => done(e.message));`,
        args,
      );
    // On the slide strip, left of the editor.
    await waitFor(async () => (await d.executeScript("return document.querySelectorAll('.slide-thumb').length")) === 1, 15000, "the strip");
    const [x, y] = await d.executeScript(
      "const r = document.querySelector('.slide-thumb').getBoundingClientRect(); return [Math.round((r.left + 10) * devicePixelRatio), Math.round((r.top + 10) * devicePixelRatio)];",
    );
    assert.equal(await drag({ type: "enter", paths: [picture], x, y }), null);
    await drag({ type: "over", paths: [], x, y });
    await drag({ type: "drop", paths: [picture], x, y });
    // Whatever the drop set off has been answered once the page has settled.
    await settled(d);
    assert.equal(await editorText(d), "# First\n");
    assert.deepEqual(assetNames(setup.folder), []);

    await drag({ type: "enter", paths: [picture, other], x, y });
    await drag({ type: "over", paths: [], x, y });
    await waitFor(
      async () => (await d.executeScript("return document.querySelector('.app-drop-overlay')?.textContent ?? ''")) === "Drop to open",
      10000,
      "the open overlay",
    );
    await drag({ type: "drop", paths: [picture, other], x, y });
    // A saved deck is open, so the program asks before replacing it.
    await waitFor(async () => (await d.findElements({ css: ".modal-buttons .btn-primary" })).length > 0, 10000, "the replace question");
    await d.findElement({ css: ".modal-buttons .btn-primary" }).click();
    await waitFor(async () => (await editorText(d)) === "# Second deck\n", 10000, "the dropped deck opened");
    assert.equal(await d.executeScript("return document.querySelector('.app-drop-overlay')"), null);
    assert.equal(await drag({ type: "sideways", paths: [], x, y }), "refused: unknown drag event sideways");
  });
});

/**
 * The sample clip made `size` bytes long: a Void element (ID 0xEC), which
 * players skip, fills the rest of its Segment, whose size is set to match.
 */
function paddedClip(size) {
  const clip = readFileSync(path.join(repoRoot, "examples", "assets", "clip.webm"));
  const segment = clip.indexOf(Buffer.from([0x18, 0x53, 0x80, 0x67]));
  assert.ok(segment > 0 && clip[segment + 4] === 0x01, "the sample clip's Segment has an eight-byte size");
  const voidSize = size - clip.length - 9;
  const filler = Buffer.alloc(9 + voidSize);
  filler[0] = 0xec;
  filler[1] = 0x01;
  filler.writeUIntBE(voidSize, 3, 6);
  const out = Buffer.concat([clip, filler]);
  out.writeUIntBE(out.length - (segment + 12), segment + 7, 5);
  return out;
}

// What a video element has loaded, and whether it moves once asked to play.
const videoState = (d, selector) =>
  d.executeScript(
    `const v = document.querySelector(arguments[0]);
     if (!v) return null;
     if (v.readyState >= 1 && v.paused && !v.dataset.asked) { v.dataset.asked = "1"; v.muted = true; v.play().catch(() => {}); }
     return { src: v.currentSrc, ready: v.readyState, network: v.networkState, error: v.error ? v.error.code : null, time: v.currentTime };`,
    selector,
  );

async function waitPlaying(d, selector, where) {
  let last;
  await waitFor(
    async () => {
      last = await videoState(d, selector);
      assert.equal(last?.error ?? null, null, `${where}: the player refused the video (${JSON.stringify(last)})`);
      return last !== null && last.ready >= 2 && last.time > 0;
    },
    30000,
    `the video playing ${where} (last seen ${JSON.stringify(last)})`,
  );
  return last;
}

test("a local video of 5 MB, past what the page holds inline, plays in the strip and in the presentation", T, async () => {
  const setup = deckHome("## Clip\n\n!video[clip](assets/clip.webm)\n");
  mkdirSync(path.join(setup.folder, "assets"));
  writeFileSync(path.join(setup.folder, "assets", "clip.webm"), paddedClip(5 * 1024 * 1024));
  await withWexa("media-large-video", setup, async (s) => {
    await deckOpen(s);
    const d = s.driver;
    const inStrip = await waitPlaying(d, ".slide-thumb[data-slide-position='0'] video", "in the strip");
    assert.match(inStrip.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/%2F/);
    await d.findElement(By.css(".cm-content")).click();
    await d.actions().sendKeys(Key.F5).perform();
    await waitPlaying(d, ".pres-overlay .slide-frame video", "in the presentation");
  });
});

test("a picture that declares entities is shown as a missing picture saying why, and the window keeps answering", T, async () => {
  const lol = (n) => (n === 0 ? "lol" : Array.from({ length: 10 }, () => `&lol${n - 1 || ""};`).join(""));
  let entities = '<!ENTITY lol "lol">';
  for (let n = 1; n <= 9; n++) entities += `<!ENTITY lol${n} "${lol(n)}">`;
  const bomb = `<?xml version="1.0"?><!DOCTYPE svg [${entities}]><svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><text y="20">&lol9;</text></svg>`;
  const setup = deckHome("## Pictures\n\n![](assets/bomb.svg)\n\n![](assets/plain.svg)\n");
  mkdirSync(path.join(setup.folder, "assets"));
  writeFileSync(path.join(setup.folder, "assets", "bomb.svg"), bomb);
  writeFileSync(
    path.join(setup.folder, "assets", "plain.svg"),
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect width="120" height="60" fill="teal"/></svg>',
  );
  await withWexa("media-entity-svg", setup, async (s) => {
    await deckOpen(s);
    const d = s.driver;
    const pictures = () =>
      d.executeScript(
        "return [...document.querySelectorAll(`.slide-thumb[data-slide-position='0'] .slide-frame img`)].map((i) => ({ drawn: i.complete && i.naturalWidth > 0, placeholder: decodeURIComponent(i.src).includes('document type with entities') }))",
      );
    await waitFor(
      async () => {
        const [refused, plain] = await pictures();
        return refused?.drawn && refused.placeholder && plain?.drawn && !plain.placeholder;
      },
      20000,
      "the refused picture's sign and the plain picture drawn",
      { seen: pictures },
    );
    // Straight through the local-file scheme (a picture past the page's
    // inline budget goes that way), the picture never loads either.
    const direct = await d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done("loaded " + img.naturalWidth);
       img.onerror = () => done("refused");
       img.src = "asset://localhost/" + encodeURIComponent(arguments[0]);`,
      path.join(setup.folder, "assets", "bomb.svg"),
    );
    assert.equal(direct, "refused");
    assert.equal(await d.executeScript("return 1 + 1"), 2);
  });
});
