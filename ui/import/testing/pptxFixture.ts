// Small PowerPoint packages built in the tests themselves: just the parts
// the import reads, written as XML text.
import JSZip from "jszip";

const NS =
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
  'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' +
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export interface Para {
  text: string;
  lvl?: number;
  bullet?: "char" | "auto" | "none";
}

/** A paragraph; "\n" in the text becomes a line break between runs. */
export function para(p: Para | string): string {
  const { text, lvl, bullet } = typeof p === "string" ? { text: p } : p;
  const marks = bullet === "char" ? '<a:buChar char="•"/>' : bullet === "auto" ? '<a:buAutoNum type="arabicPeriod"/>' : bullet === "none" ? "<a:buNone/>" : "";
  const pPr = lvl !== undefined || marks ? `<a:pPr${lvl !== undefined ? ` lvl="${lvl}"` : ""}>${marks}</a:pPr>` : "";
  const runs = text
    .split("\n")
    .map((t) => `<a:r><a:rPr lang="en"/><a:t>${esc(t)}</a:t></a:r>`)
    .join("<a:br/>");
  return `<a:p>${pPr}${runs}</a:p>`;
}

const xfrm = (y: number, ns = "a") => `<${ns}:xfrm><a:off x="0" y="${y}"/><a:ext cx="100" cy="100"/></${ns}:xfrm>`;

export function shape(o: { ph?: string; y?: number; paras: (Para | string)[]; lstStyle?: string }): string {
  const ph = o.ph === undefined ? "" : o.ph === "" ? "<p:ph/>" : `<p:ph type="${o.ph}"/>`;
  return (
    `<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr>${ph}</p:nvPr></p:nvSpPr>` +
    `<p:spPr>${xfrm(o.y ?? 0)}</p:spPr>` +
    `<p:txBody><a:bodyPr/>${o.lstStyle ?? ""}${o.paras.map(para).join("")}</p:txBody></p:sp>`
  );
}

export function picture(embed: string, y = 0): string {
  return (
    `<p:pic><p:nvPicPr><p:cNvPr id="3" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>` +
    `<p:blipFill><a:blip r:embed="${embed}"/></p:blipFill><p:spPr>${xfrm(y)}</p:spPr></p:pic>`
  );
}

export function table(rows: string[][], y = 0): string {
  const tr = rows
    .map((r) => `<a:tr h="1">${r.map((c) => `<a:tc><a:txBody><a:bodyPr/>${para(c)}</a:txBody></a:tc>`).join("")}</a:tr>`)
    .join("");
  return (
    `<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="t"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>` +
    `${xfrm(y, "p")}<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">` +
    `<a:tbl><a:tblGrid/>${tr}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>`
  );
}

export function frame(uri: string): string {
  return `<p:graphicFrame>${xfrm(0, "p")}<a:graphic><a:graphicData uri="${uri}"/></a:graphic></p:graphicFrame>`;
}

export function group(t: { offY: number; extCy: number; chOffY: number; chExtCy: number }, children: string): string {
  return (
    `<p:grpSp><p:nvGrpSpPr><p:cNvPr id="5" name="g"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>` +
    `<p:grpSpPr><a:xfrm><a:off x="0" y="${t.offY}"/><a:ext cx="1" cy="${t.extCy}"/>` +
    `<a:chOff x="0" y="${t.chOffY}"/><a:chExt cx="1" cy="${t.chExtCy}"/></a:xfrm></p:grpSpPr>${children}</p:grpSp>`
  );
}

export const slideXml = (tree: string) =>
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld ${NS}><p:cSld><p:spTree>` +
  `<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${tree}</p:spTree></p:cSld></p:sld>`;

export const relsXml = (rels: Record<string, string>) =>
  `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  Object.entries(rels)
    .map(([id, target]) => `<Relationship Id="${id}" Type="x" Target="${esc(target)}"/>`)
    .join("") +
  `</Relationships>`;

export interface FixtureSlide {
  /** The shapes inside the slide's shape tree. */
  tree?: string;
  /** Relationships of the slide, id to target. */
  rels?: Record<string, string>;
  /** Text of the notes slide's body placeholder. */
  notes?: string;
  /** Leave the slide's part out of the archive. */
  missing?: boolean;
}

export interface Fixture {
  slides: FixtureSlide[];
  /** Archive paths of extra entries (pictures and the like). */
  files?: Record<string, Uint8Array | string>;
  /** The numbers in the slides' file names, in place of 1, 2, 3… */
  fileNumbers?: number[];
  /** Write no p:sldIdLst. */
  noList?: boolean;
  omit?: ("presentation" | "presentationRels")[];
  sldSz?: string;
}

export async function buildPptx(f: Fixture): Promise<Uint8Array> {
  const zip = new JSZip();
  const numbers = f.fileNumbers ?? f.slides.map((_, i) => i + 1);
  const presRels: Record<string, string> = {};
  const ids: string[] = [];
  f.slides.forEach((s, i) => {
    const n = numbers[i];
    presRels[`rId${100 + i}`] = `slides/slide${n}.xml`;
    ids.push(`<p:sldId id="${256 + i}" r:id="rId${100 + i}"/>`);
    if (s.missing) return;
    zip.file(`ppt/slides/slide${n}.xml`, slideXml(s.tree ?? ""));
    const rels = { ...(s.rels ?? {}) };
    if (s.notes !== undefined) {
      rels.rIdNotes = `../notesSlides/notesSlide${n}.xml`;
      zip.file(
        `ppt/notesSlides/notesSlide${n}.xml`,
        slideXml(shape({ ph: "sldImg", paras: ["slide image"] }) + shape({ ph: "body", paras: s.notes.split("\n\n") })).replace(
          /p:sld /,
          "p:notes ",
        ).replace(/<\/p:sld>$/, "</p:notes>"),
      );
    }
    if (Object.keys(rels).length) zip.file(`ppt/slides/_rels/slide${n}.xml.rels`, relsXml(rels));
  });
  const list = f.noList ? "" : `<p:sldIdLst>${ids.join("")}</p:sldIdLst>`;
  if (!f.omit?.includes("presentation")) {
    zip.file(
      "ppt/presentation.xml",
      `<?xml version="1.0"?><p:presentation ${NS}>${list}${f.sldSz ?? '<p:sldSz cx="9144000" cy="6858000"/>'}</p:presentation>`,
    );
  }
  if (!f.omit?.includes("presentationRels")) zip.file("ppt/_rels/presentation.xml.rels", relsXml(presRels));
  for (const [name, data] of Object.entries(f.files ?? {})) zip.file(name, data);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

export function toBase64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString("base64");
}
