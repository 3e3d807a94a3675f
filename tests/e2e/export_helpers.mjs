// Helpers of the export checks: fixture pictures, PDF facts, the File menu
// and the alert box.
import { execFileSync } from "node:child_process";
import zlib from "node:zlib";
import { By, Key } from "selenium-webdriver";
import { waitFor } from "./harness.mjs";

export const mm = (pt) => (pt * 25.4) / 72;

/** A solid-colour PNG, so the fixture needs no binary file of its own. */
export function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(zlib.crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function pdfinfo(file) {
  const out = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const pages = Number(out.match(/^Pages:\s*(\d+)/m)[1]);
  const [, w, h] = out.match(/^Page size:\s*([\d.]+) x ([\d.]+) pts/m);
  return { pages, widthMm: mm(Number(w)), heightMm: mm(Number(h)) };
}

/**
 * Opens a submenu from the keyboard: ArrowRight on its entry only ever opens,
 * where a click toggles and a hover depends on where the pointer was.
 */
async function openSubmenu(d, entry, label) {
  await entry.sendKeys(Key.ARROW_RIGHT);
  await waitFor(() => d.executeScript("return !!document.querySelector('.btn-group-menu--sub')"), 3000, `the ${label} submenu`);
}

export async function openMenuPath(d, ...labels) {
  await d.findElement(By.xpath("//div[contains(@class,'btn-group-anchor')]/button[normalize-space()='File']")).click();
  for (const [i, label] of labels.entries()) {
    const entry = await d.findElement(
      By.xpath(`//div[contains(@class,'btn-group-menu')]//button[.//span[@class='btn-group-menu-label' and normalize-space()='${label}']]`),
    );
    if (i === labels.length - 1) {
      await entry.click();
    } else {
      await openSubmenu(d, entry, label);
    }
  }
}

/** The text of an open alert box, accepted; null when there is none. */
export async function takeAlert(d) {
  try {
    const alert = await d.switchTo().alert();
    const text = await alert.getText();
    await alert.accept();
    return text;
  } catch {
    return null;
  }
}

