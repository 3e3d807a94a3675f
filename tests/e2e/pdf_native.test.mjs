import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { withWexa, makeHome, repoRoot } from "./harness.mjs";
import { png } from "./png.mjs";

const T = { timeout: 120000 };

// Counts every request that reaches it: the print view must send none.
async function listen() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { "content-type": "text/plain" });
    res.end("reached");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { hits, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

function page(origin) {
  const slide = (bg, text) =>
    `<div style="width:960px;height:540px;page-break-after:always;background:${bg};color:#fff;` +
    `font:bold 72px sans-serif;display:flex;align-items:center;justify-content:center;` +
    `-webkit-print-color-adjust:exact;print-color-adjust:exact">${text}</div>`;
  return `<!doctype html><html><head><meta charset="utf-8">
<meta http-equiv="refresh" content="0;url=${origin}/navigated">
<link rel="stylesheet" href="${origin}/sheet.css">
<style>html,body{margin:0;padding:0}</style></head><body>
<div style="position:absolute;width:0;height:0;overflow:hidden">
<img src="${origin}/pixel.png" alt=""><iframe src="${origin}/frame"></iframe></div>
${slide("#1f4e8c", "Seite 1 – Grüße")}
${slide("#2e7d32", "Page 2")}
<script>document.body.textContent = "SCRIPT RAN";</script>
</body></html>`;
}

// Two pages of 960 x 540 on slide paper.
function slidePaper(htmlContent, outputPath) {
  return { htmlContent, outputPath, widthMm: 254, heightMm: 142.875, pageCount: 2, pageWidthPx: 960, pageHeightPx: 540 };
}

function pdfinfo(file) {
  const out = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const field = (name) => out.match(new RegExp(`^${name}:\\s*(.+)$`, "m"))?.[1].trim();
  return { pages: Number(field("Pages")), size: field("Page size") };
}

test("export_pdf_native prints the page on the given paper, offline, and tidies up", T, async () => {
  const server = await listen();
  const home = makeHome();
  const out = path.join(home.HOME, "exports");
  execFileSync("mkdir", ["-p", out]);
  const pdf = path.join(out, "talk.pdf");
  writeFileSync(pdf, "last week's export");
  try {
    await withWexa("pdf-native", { home }, async (s) => {
      await s.ready();
      const answer = await s.invoke("export_pdf_native", slidePaper(page(server.origin), pdf));
      assert.deepEqual(answer, { ok: true, value: null });

      const info = pdfinfo(pdf);
      assert.equal(info.pages, 2);
      assert.match(info.size, /^720 x 405 pts/);
      assert.deepEqual(readdirSync(out), ["talk.pdf"], "no scratch file beside the export");
      const cache = path.join(home.XDG_CACHE_HOME, "dev.wexa.app");
      assert.deepEqual(readdirSync(cache).filter((n) => n.startsWith("wexa-print-")), []);
      assert.deepEqual(server.hits, [], "the print view reached the network");

      const png = path.join(home.HOME, "page1");
      execFileSync("pdftoppm", ["-png", "-r", "48", "-f", "1", "-l", "1", "-singlefile", pdf, png]);
      assert.ok(existsSync(`${png}.png`));
      if (process.env.WEXA_KEEP_RENDER) writeFileSync(process.env.WEXA_KEEP_RENDER, readFileSync(`${png}.png`));
      const text = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" });
      assert.match(text, /Seite 1 – Grüße/);
      assert.match(text, /Page 2/);
      assert.doesNotMatch(text, /SCRIPT RAN/, "scripts stay off in the print view");
    });
  } finally {
    server.close();
  }
});

test("export_pdf_native and write_file_bytes answer their errors over the bridge", T, async () => {
  const home = makeHome();
  await withWexa("pdf-native-errors", { home }, async (s) => {
    await s.ready();
    const missing = path.join(home.HOME, "nowhere", "talk.pdf");
    const base = { htmlContent: "<p>x</p>", widthMm: 210, heightMm: 297, pageWidthPx: 794, pageHeightPx: 1123 };
    assert.deepEqual(await s.invoke("export_pdf_native", { ...base, outputPath: missing, pageCount: 0 }), {
      ok: false,
      error: "Failed to write file: No such file or directory",
    });
    const fractional = await s.invoke("export_pdf_native", { ...base, outputPath: missing, pageCount: 2.5 });
    assert.equal(fractional.ok, false);
    assert.match(fractional.error, /^invalid args `pageCount` for command `export_pdf_native`/);

    const file = path.join(home.HOME, "deck.pptx");
    assert.deepEqual(await s.invoke("write_file_bytes", { path: file, data: "UEsDBA==" }), { ok: true, value: null });
    assert.deepEqual([...readFileSync(file)], [0x50, 0x4b, 0x03, 0x04]);
    const bad = await s.invoke("write_file_bytes", { path: file, data: "UEsDBA" });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^Base64 decode error: /);
    assert.deepEqual([...readFileSync(file)], [0x50, 0x4b, 0x03, 0x04]);
  });
});

// The engine asks for a font face only when it lays out text that needs it,
// and for a background picture only when it styles the box: both arrive
// after the page has loaded, and the print must wait for them.
test("export_pdf_native prints with the font faces and background pictures that arrive after the load", T, async () => {
  const home = makeHome();
  const pdf = path.join(home.HOME, "late.pdf");
  const font = readFileSync(path.join(repoRoot, "node_modules/katex/dist/fonts/KaTeX_Main-Regular.woff2")).toString("base64");
  const picture = png(1600, 900, [200, 40, 40]).toString("base64");
  const page = (text, style) => `<div style="width:960px;height:540px;page-break-after:always;${style}">${text}</div>`;
  const html = `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0}
@font-face { font-family: Late; src: url("data:font/woff2;base64,${font}") format("woff2"); }</style></head><body>
${page("Drawn in a late face", "font: 48px Late, serif")}
${page("Over a picture", `background-image: url(&quot;data:image/png;base64,${picture}&quot;); background-size: cover`)}
</body></html>`;
  await withWexa("pdf-native-late", { home }, async (s) => {
    await s.ready();
    for (const round of [1, 2]) {
      // The second print may take the view the first request made ahead.
      assert.deepEqual(await s.invoke("prepare_pdf_export", {}), { ok: true, value: null });
      const answer = await s.invoke("export_pdf_native", slidePaper(html, pdf));
      assert.deepEqual(answer, { ok: true, value: null }, `print ${round}`);
      const fonts = execFileSync("pdffonts", [pdf], { encoding: "utf8" });
      assert.match(fonts, /KaTeX_Main/, `print ${round}: the late face is in the PDF`);
      const images = execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" });
      assert.match(images, /^\s*2\s+\d+\s+image\s+1600\s+900\s/m, `print ${round}: the picture is on page 2`);
    }
  });
});

// The engine hands every drawing of a picture to the PDF as its pixels; the
// export stores a JPEG drawn on three pages once, as that JPEG, and keeps a
// flat PNG lossless.
test("export_pdf_native stores a JPEG drawn on three pages once, as JPEG", T, async () => {
  const home = makeHome();
  const pdf = path.join(home.HOME, "photos.pdf");
  await withWexa("pdf-native-photos", { home }, async (s) => {
    await s.ready();
    // A photograph's light and noise, encoded by the engine itself.
    const jpeg = await s.driver.executeScript(`
      const c = document.createElement("canvas"); c.width = 800; c.height = 600;
      const g = c.getContext("2d"), img = g.createImageData(800, 600);
      let seed = 7;
      for (let i = 0; i < img.data.length; i += 4) {
        const x = (i / 4) % 800, y = Math.floor(i / 4 / 800);
        seed = (seed * 1664525 + 1013904223) >>> 0;
        const noise = (seed >>> 27) - 16;
        img.data[i] = 128 + 90 * Math.sin(x / 60) + noise;
        img.data[i + 1] = 128 + 90 * Math.cos(y / 45) + noise;
        img.data[i + 2] = 128 + 60 * Math.sin((x + y) / 80) + noise;
        img.data[i + 3] = 255;
      }
      g.putImageData(img, 0, 0);
      return c.toDataURL("image/jpeg", 0.85);`);
    assert.match(jpeg, /^data:image\/jpeg;base64,/);
    const flat = `data:image/png;base64,${png(1200, 600, [30, 90, 160]).toString("base64")}`;
    const page = (src) =>
      `<div style="width:960px;height:540px;page-break-after:always"><img src="${src}" style="width:480px"></div>`;
    const html = `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0}</style></head><body>
${page(jpeg)}${page(flat)}${page(jpeg)}${page(jpeg)}</body></html>`;
    const answer = await s.invoke("export_pdf_native", { ...slidePaper(html, pdf), pageCount: 4 });
    assert.deepEqual(answer, { ok: true, value: null });

    const rows = execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" })
      .split("\n")
      .slice(2)
      .filter((line) => line.trim())
      .map((line) => line.trim().split(/\s+/))
      .map(([page, , , width, height, , , , enc, , object]) => ({ page: Number(page), width, height, enc, object }));
    assert.deepEqual(
      rows.map(({ page, width, height, enc }) => [page, width, height, enc]),
      [
        [1, "800", "600", "jpeg"],
        [2, "1200", "600", "image"],
        [3, "800", "600", "jpeg"],
        [4, "800", "600", "jpeg"],
      ],
    );
    assert.equal(new Set(rows.filter((r) => r.enc === "jpeg").map((r) => r.object)).size, 1, "one object for the photo");
  });
});
