// Import speed: a 200-slide PowerPoint file (title, bullets, a 64 KB picture
// and a table on every slide, notes on each) read into Markdown, and a
// 500-slide Marp deck converted.
import { bench, describe } from "vitest";
import { convertMarpDeck } from "../ui/import/marp";
import { parsePptx, pptxToMarkdown, type PptxIo } from "../ui/import/pptx";
import { buildPptx, picture, shape, table, toBase64 } from "../ui/import/testing/pptxFixture";

const slides = 200;
const picBytes = Uint8Array.from({ length: 64 * 1024 }, (_, i) => (i * 131) % 251);
const pptx = toBase64(
  await buildPptx({
    slides: Array.from({ length: slides }, (_, i) => ({
      tree:
        shape({ ph: "title", y: 100, paras: [`Slide ${i + 1}`] }) +
        shape({ y: 1000, paras: ["First point", { text: "Detail", lvl: 1, bullet: "char" }, "Second point"] }) +
        picture("rIdPic", 3000) +
        table([["A", "B"], ["1", "2"], ["3", "4"]], 4000),
      rels: { rIdPic: `../media/image${i + 1}.png` },
      notes: `Notes for slide ${i + 1}.`,
    })),
    files: Object.fromEntries(Array.from({ length: slides }, (_, i) => [`ppt/media/image${i + 1}.png`, picBytes])),
  }),
);
const io: PptxIo = { readFile: async () => pptx, writeAsset: async (_d, name) => name };

const marpSlides = Array.from(
  { length: 500 },
  (_, i) => `<!-- _class: lead -->\n# Slide ${i}\n\n![bg left:40%](p${i}.png)\n\n- a\n- b\n\n![w:200 Logo](l.png)\n\n<!-- note ${i} -->`,
);
const marp = `---\nmarp: true\npaginate: true\nfooter: Talk\n---\n\n${marpSlides.join("\n\n---\n\n")}\n`;

describe("imports", () => {
  bench(`PowerPoint, ${slides} slides with pictures and tables`, async () => {
    pptxToMarkdown(await parsePptx("/in/deck.pptx", "/out", { io }));
  }, { iterations: 5 });
  bench("Marp, 500 slides", () => {
    convertMarpDeck(marp);
  });
});
