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
 * The text of the program's message dialog, closed with its OK button; null
 * when none is open. Export messages go there, never to the engine's alert box.
 */
export async function takeAlert(d) {
  return d.executeScript(`
    const card = document.querySelector('[role=dialog][aria-modal=true][aria-label="Wexa"]');
    if (!card) return null;
    const text = card.querySelector('.modal-text')?.textContent ?? '';
    card.querySelector('.modal-buttons .btn-primary')?.click();
    return text;`);
}

