// The window carries Wexa's own icon, the drawing the desktop install puts
// under share/icons, so task bars and window switchers show it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { makeHome, onPath, programWindow, withWexa } from "./harness.mjs";

const T = { timeout: 120000, skip: ["xdotool", "xprop"].every(onPath) ? false : "needs xdotool and xprop" };

/** The icons of `_NET_WM_ICON`: width, height and ARGB pixels, row by row. */
function windowIcons(wid) {
  const text = execFileSync("xprop", ["-id", wid, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"], {
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  const numbers = (text.split("=")[1] ?? "").split(",").map((n) => Number(n.trim()) >>> 0);
  const icons = [];
  for (let i = 0; i + 2 <= numbers.length; ) {
    const [width, height] = [numbers[i], numbers[i + 1]];
    if (!width || !height) break;
    icons.push({ width, height, pixels: numbers.slice(i + 2, i + 2 + width * height) });
    i += 2 + width * height;
  }
  return icons;
}

const rgb = (argb) => [(argb >>> 16) & 255, (argb >>> 8) & 255, argb & 255];
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);

test("the main window shows Wexa's icon at the usual sizes", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "icon.md");
  writeFileSync(deck, "# Icon\n");
  await withWexa("window-icon", { home, args: [deck] }, async (s) => {
    await s.ready(60000);
    const { wid } = programWindow(s);
    const icons = windowIcons(wid);
    const sizes = icons.map((i) => `${i.width}x${i.height}`);
    for (const size of ["16x16", "32x32", "48x48", "128x128"]) assert.ok(sizes.includes(size), `icon sizes ${sizes}`);
    // The 32-pixel drawing: the orange tile, and the white card on it.
    const icon = icons.find((i) => i.width === 32);
    const at = (x, y) => rgb(icon.pixels[y * 32 + x]);
    assert.ok(near(at(16, 29), [0xd9, 0x4f, 0x00]), `tile ${at(16, 29)}`);
    assert.ok(near(at(10, 12), [0xff, 0xff, 0xff]), `card ${at(10, 12)}`);
    assert.equal(icon.pixels[0] >>> 24 < 128, true, "the rounded corner is see-through");
  });
});
