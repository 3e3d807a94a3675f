// Helpers of the export checks: fixture pictures, PDF facts, the File menu
// and the alert box.
import { execFileSync } from "node:child_process";

// One menu helper and one picture maker for every end-to-end file.
export { openMenuPath } from "./harness.mjs";
export { png } from "./png.mjs";

export const mm = (pt) => (pt * 25.4) / 72;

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

