// What a document that draws diagrams for the page takes from it, so that a
// label is measured there with the fonts and the inherited styles it would
// have had in the page, and the drawing comes out the same size: the page's
// style rules, the classes and inline styles of its root and body, and the
// font faces it has loaded (a face of a font-face rule is fetched only once
// text asks for it, and a label measured before it came would be measured
// with the fallback).
import type { MirroredStyles } from "../shell";

export type { MirroredStyles };

/** The page's styles as they are now. */
export function pageStyles(doc: Document = document): MirroredStyles {
  const parts: string[] = [];
  for (const sheet of doc.styleSheets) {
    try {
      for (const rule of sheet.cssRules) parts.push(rule.cssText);
    } catch {
      // A sheet whose rules cannot be read adds nothing.
    }
  }
  const faces =
    typeof doc.fonts === "undefined"
      ? []
      : [...doc.fonts]
          .filter((face) => face.status === "loaded")
          .map((face) => {
            const family = face.family.replace(/^["']|["']$/g, "").replace(/["\\]/g, "\\$&");
            return `${face.style} ${face.weight.split(/\s+/)[0]} 16px "${family}"`;
          });
  const of = (el: HTMLElement) => ({ className: el.className, style: el.getAttribute("style") });
  return { css: parts.join("\n"), root: of(doc.documentElement), body: of(doc.body), faces };
}

/** Whether two readings of the page's styles are the same (none before is never the same). */
export function sameStyles(a: MirroredStyles | null, b: MirroredStyles): boolean {
  return a !== null && a.css === b.css && JSON.stringify([a.root, a.body, a.faces]) === JSON.stringify([b.root, b.body, b.faces]);
}

/** Gives `doc` the styles, then loads its faces; resolves once they are loaded or have failed. */
export async function applyStyles(doc: Document, styles: MirroredStyles): Promise<void> {
  let style = doc.getElementById("wexa-page-styles");
  if (!style) {
    style = doc.createElement("style");
    style.id = "wexa-page-styles";
    doc.head.append(style);
  }
  style.textContent = styles.css;
  const apply = (el: HTMLElement, from: MirroredStyles["root"]) => {
    el.className = from.className;
    if (from.style === null) el.removeAttribute("style");
    else el.setAttribute("style", from.style);
  };
  apply(doc.documentElement, styles.root);
  apply(doc.body, styles.body);
  const fonts = doc.fonts;
  if (typeof fonts === "undefined") return;
  await Promise.all(styles.faces.map((face) => fonts.load(face).catch(() => [])));
}
