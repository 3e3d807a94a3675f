// PowerPoint packages of real sizes for the import's end-to-end test and
// its bench, written with JSZip: slides with titles, bullets, pictures and
// notes, the way a presentation program lays out its parts.
import { randomBytes } from "node:crypto";
import { writeFileSync } from "node:fs";
import JSZip from "jszip";
import { png } from "./png.mjs";

const NS =
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
  'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' +
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const sp = (type, y, paras) =>
  `<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr>${type ? `<p:ph type="${type}"/>` : ""}</p:nvPr></p:nvSpPr>` +
  `<p:spPr><a:xfrm><a:off x="0" y="${y}"/><a:ext cx="10" cy="10"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/>` +
  paras.map((t) => `<a:p><a:r><a:rPr lang="en-US"/><a:t>${esc(t)}</a:t></a:r></a:p>`).join("") +
  `</p:txBody></p:sp>`;
const pic = (id, y) =>
  `<p:pic><p:nvPicPr><p:cNvPr id="3" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="${id}"/></p:blipFill>` +
  `<p:spPr><a:xfrm><a:off x="0" y="${y}"/><a:ext cx="10" cy="10"/></a:xfrm></p:spPr></p:pic>`;
const slideXml = (tree) => `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld ${NS}><p:cSld><p:spTree>${tree}</p:spTree></p:cSld></p:sld>`;
const notesXml = (text) =>
  `<?xml version="1.0" encoding="UTF-8"?><p:notes ${NS}><p:cSld><p:spTree>${sp("sldImg", 0, [])}${sp("body", 10, [text])}${sp("sldNum", 20, ["7"])}</p:spTree></p:cSld></p:notes>`;
const relsXml = (map) =>
  `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  Object.entries(map)
    .map(([id, target]) => `<Relationship Id="${id}" Type="x" Target="${target}"/>`)
    .join("") +
  `</Relationships>`;

/**
 * A deck: `slides` slides, `picturesPerSlide` pictures on each drawn from
 * `distinct` different pictures (a logo repeats, as in real decks), and
 * `padBytes` of incompressible bytes in a part the import never reads (the
 * package's own thumbnail), so the file has a real deck's size.
 * Pictures given as `bigPictures` (sizes in bytes) are incompressible and
 * shown one per slide on the first slides.
 */
export async function writeDeck(file, { slides = 34, picturesPerSlide = 3, distinct = 32, padBytes = 0, bigPictures = [], slideXmlOverride } = {}) {
  const zip = new JSZip();
  const ids = [];
  const presRels = {};
  for (let i = 1; i <= slides; i++) {
    ids.push(`<p:sldId id="${255 + i}" r:id="rId${i}"/>`);
    presRels[`rId${i}`] = `slides/slide${i}.xml`;
    const rels = { rIdN: `../notesSlides/notesSlide${i}.xml` };
    let tree = sp("title", 100, [`Slide ${i}`]) + sp("body", 1000, [`Point one of ${i}`, `Point two of ${i}`]);
    for (let k = 0; k < picturesPerSlide; k++) {
      rels[`rIdP${k}`] = `../media/image${((i * picturesPerSlide + k) % distinct) + 1}.png`;
      tree += pic(`rIdP${k}`, 3000 + k * 100);
    }
    if (i <= bigPictures.length) {
      rels.rIdBig = `../media/big${i}.jpeg`;
      tree += pic("rIdBig", 9000);
    }
    zip.file(`ppt/slides/slide${i}.xml`, slideXmlOverride ? slideXmlOverride(i) : slideXml(tree));
    zip.file(`ppt/slides/_rels/slide${i}.xml.rels`, relsXml(rels));
    zip.file(`ppt/notesSlides/notesSlide${i}.xml`, notesXml(`Notes for slide ${i}.`));
  }
  for (let k = 1; k <= distinct; k++) zip.file(`ppt/media/image${k}.png`, png(160, 90, [(k * 37) % 256, (k * 91) % 256, (k * 53) % 256]));
  bigPictures.forEach((size, i) => {
    const bytes = randomBytes(size);
    bytes.set([0xff, 0xd8, 0xff, 0xe0]);
    zip.file(`ppt/media/big${i + 1}.jpeg`, bytes, { compression: "STORE" });
  });
  if (padBytes) zip.file("docProps/thumbnail.jpeg", randomBytes(padBytes), { compression: "STORE" });
  zip.file(
    "ppt/presentation.xml",
    `<?xml version="1.0"?><p:presentation ${NS}><p:sldIdLst>${ids.join("")}</p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/></p:presentation>`,
  );
  zip.file("ppt/_rels/presentation.xml.rels", relsXml(presRels));
  writeFileSync(file, await zip.generateAsync({ type: "nodebuffer", compression: "DEFLATE" }));
}

/** Five slides whose parts each inflate to `mib` MiB from a small file. */
export async function writeInflatingDeck(file, mib = 95) {
  const filler = `<a:p><a:r><a:t>${"x".repeat(1000)}</a:t></a:r></a:p>`;
  const body = filler.repeat(Math.ceil((mib * 1024 * 1024) / filler.length));
  await writeDeck(file, {
    slides: 5,
    picturesPerSlide: 0,
    slideXmlOverride: () => slideXml(`<p:sp><p:txBody>${body}</p:txBody></p:sp>`),
  });
}

/**
 * The page's main-thread probe: a timer every 10 ms records how late it
 * fires; the longest gap is the longest task the page ran meanwhile.
 */
export const installGapProbe = `
  window.__gaps = { longest: 0, last: performance.now() };
  clearInterval(window.__gapTimer);
  window.__gapTimer = setInterval(() => {
    const now = performance.now();
    window.__gaps.longest = Math.max(window.__gaps.longest, now - window.__gaps.last - 10);
    window.__gaps.last = now;
  }, 10);`;
