import JSZip from "jszip";
import { inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { parseDeck } from "../deck";
import {
  bytesToBase64,
  ENCRYPTED_PPTX,
  parsePptx,
  parsePptxBytes,
  type EntryLocation,
  pptxFrontMatter,
  pptxToMarkdown,
  PPTX_TOO_LARGE,
  pptxLimits,
  resolveTarget,
  safeExtension,
  sizeText,
  type PptxDeck,
  type PptxIo,
  type PptxLimits,
} from "./pptx";
import { isPasswordFailure } from "./pptxImport";
import { buildPptx, frame, group, picture, shape, table, toBase64, type Fixture } from "./testing/pptxFixture";

interface Stored {
  filename: string;
  destDir: string;
  bytes: string;
}

/** The native side: the file from memory, pictures recorded; named files fail to store. */
function fakeIo(file: Uint8Array | null, failing: string[] = []): PptxIo & { stored: Stored[] } {
  const stored: Stored[] = [];
  return {
    stored,
    async readFile(_path, maxBytes) {
      if (!file) throw "Failed to read file: No such file or directory";
      return file.length > maxBytes ? null : toBase64(file);
    },
    async writeAsset(data, filename, destDir) {
      if (failing.includes(filename)) throw "Cannot write asset: Permission denied";
      stored.push({ filename, destDir, bytes: Buffer.from(data, "base64").toString("latin1") });
      return filename;
    },
  };
}

async function importFixture(f: Fixture, failing: string[] = [], limits?: PptxLimits) {
  const io = fakeIo(await buildPptx(f), failing);
  const deck = await parsePptx("/in/talk.pptx", "/out", { io, ...(limits ? { limits } : {}) });
  return { deck, io, markdown: pptxToMarkdown(deck, 2026) };
}

/** The Markdown of each slide, front matter left out. */
function slidesOf(markdown: string): string[] {
  return markdown.split("\n---\n\n").slice(1).map((s) => s.replace(/\n+$/, ""));
}

describe("pptxToMarkdown", () => {
  it.each([
    {
      name: "empty third slide",
      slides: [{ tree: shape({ ph: "ctrTitle", paras: ["Hello"] }) }, { tree: shape({ ph: "title", paras: ["Two"] }) }, { tree: shape({ paras: ["   "] }) }],
      md: ["# Hello", "## Two", "<!-- slide 3 -->"],
    },
    {
      name: "plain paragraphs become a list, a single one stays",
      slides: [{ tree: shape({ paras: ["Alpha", "Beta"] }) }, { tree: shape({ paras: ["Only one"] }) }],
      md: ["- Alpha\n- Beta", "Only one"],
    },
    {
      name: "explicit bullets and levels",
      slides: [
        {
          tree: shape({
            paras: [
              { text: "Top", bullet: "char" },
              { text: "Nested", lvl: 1, bullet: "char" },
              { text: "Numbered", lvl: 2, bullet: "auto" },
              { text: "Plain", lvl: 1 },
            ],
          }),
        },
      ],
      md: ["- Top\n  - Nested\n    - Numbered\nPlain"],
    },
    {
      name: "bullets from the text body's list style, buNone wins",
      slides: [
        {
          tree: shape({
            lstStyle: '<a:lstStyle><a:lvl1pPr><a:buChar char="-"/></a:lvl1pPr><a:lvl2pPr><a:buNone/><a:buChar char="-"/></a:lvl2pPr></a:lstStyle>',
            paras: ["From style", { text: "Not at level 2", lvl: 1 }, { text: "Off", bullet: "none" }, { text: "Beyond nine", lvl: 12 }],
          }),
        },
      ],
      md: ["- From style\nNot at level 2\nOff\n                        - Beyond nine"],
    },
    {
      name: "a line break inside a paragraph makes two lines; fields give nothing",
      slides: [{ tree: shape({ ph: "subTitle", paras: ["one\ntwo"] }).replace("</a:p>", '<a:fld id="1" type="slidenum"><a:t>7</a:t></a:fld></a:p>') }],
      md: ["- one\n- two"],
    },
    {
      name: "two titles: the top one leads, the other leaves an empty line",
      slides: [{ tree: shape({ ph: "title", y: 900, paras: ["Second"] }) + shape({ ph: "title", y: 100, paras: ["First"] }) + shape({ y: 2000, paras: ["Body"] }) }],
      md: ["## First\n\n\nBody"],
    },
    {
      name: "ctrTitle beats an earlier title; a body above the title comes after it",
      slides: [{ tree: shape({ y: 0, paras: ["Above"] }) + shape({ ph: "title", y: 10, paras: ["T"] }) + shape({ ph: "ctrTitle", y: 20, paras: ["C"] }) }],
      md: ["# C\n\nAbove\n"],
    },
    {
      name: "table below a text box, cells escaped and padded",
      slides: [
        {
          tree:
            table([["H1", "H2", "H3"], ["a|b", "c"], ["1", "2", "3", "4"]], 5000) + shape({ paras: ["Intro text"], y: 1000 }),
        },
      ],
      md: ["Intro text\n\n| H1 | H2 | H3 |\n| --- | --- | --- |\n| a\\|b | c |  |\n| 1 | 2 | 3 | 4 |"],
    },
    {
      name: "a table with only a header row",
      slides: [{ tree: table([["Only", "Header"]]) }],
      md: ["| Only | Header |\n| --- | --- |"],
    },
    {
      name: "a group's transform places its shapes",
      slides: [
        {
          // Inside the group y=100 of a child space 0..1000 mapped to 8000..9000 gives 8100: below 5000.
          tree: group({ offY: 8000, extCy: 1000, chOffY: 0, chExtCy: 1000 }, shape({ y: 100, paras: ["Grouped"] })) + shape({ y: 5000, paras: ["Loose"] }),
        },
      ],
      md: ["Loose\n\nGrouped"],
    },
    {
      name: "speaker notes without the slide image placeholder",
      slides: [{ tree: shape({ ph: "title", paras: ["T"] }), notes: "First note\n\nSecond" }, { notes: "" }],
      md: ["## T\n\n???\n\nFirst note\nSecond", "<!-- slide 2 -->"],
    },
  ])("$name", async ({ slides, md }) => {
    const { markdown } = await importFixture({ slides });
    expect(slidesOf(markdown)).toEqual(md.map((s) => s.replace(/\n+$/, "")));
  });

  it("writes the front matter, the slides and a final line break", async () => {
    const { markdown, deck } = await importFixture({ slides: [{ tree: shape({ ph: "ctrTitle", paras: ["Deck"] }) }, {}] });
    expect(deck.presentationTitle).toBe("Deck");
    expect(markdown).toBe(
      [
        "---",
        'title: "Deck"',
        "date: 2026",
        "# theme: add your Wexa theme here",
        "# Imported from PPTX — review and adjust layouts as needed",
        "---",
        "",
        "# Deck",
        "",
        "---",
        "",
        "<!-- slide 2 -->",
        "",
      ].join("\n"),
    );
  });

  it.each([
    ['Say "hi"', 'title: "Say \\"hi\\""'],
    ["", 'title: "Imported Presentation"'],
    ["C:\\talks", 'title: "C:\\\\talks"'],
    ["two\nlines", 'title: "two lines"'],
  ])("front matter title %j", (title, line) => {
    expect(pptxFrontMatter(title, 2026).split("\n")[1]).toBe(line);
  });

  it("the presentation title is the first non-empty title of any slide", async () => {
    const { deck } = await importFixture({
      slides: [{ tree: shape({ paras: ["no title"] }) }, { tree: shape({ ph: "title", paras: ["Later"] }) }],
    });
    expect(deck.presentationTitle).toBe("Later");
  });
});

describe("parsePptx pictures and warnings", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 4, 5]);
  const png3 = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 3]);
  const png4 = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 4]);

  it("numbers pictures per slide in document order; a failed save keeps its number", async () => {
    const { deck, io, markdown } = await importFixture(
      {
        slides: [
          { tree: shape({ paras: ["one"] }) },
          {
            tree: picture("rIdA", 100) + picture("rIdB", 200) + picture("rIdC", 300) + picture("rIdD", 400) + picture("rIdNone", 500),
            rels: { rIdA: "../media/image1.png", rIdB: "../media/photo.JPEG", rIdC: "../media/image3.png", rIdD: "/ppt/media/image4.png" },
          },
        ],
        files: { "ppt/media/image1.png": png, "ppt/media/photo.JPEG": jpeg, "ppt/media/image3.png": png3, "ppt/media/image4.png": png4 },
      },
      ["pptx_slide2_img3.png"],
    );
    expect(io.stored.map((s) => [s.filename, s.destDir])).toEqual([
      ["pptx_slide2_img1.png", "/out"],
      ["pptx_slide2_img2.jpeg", "/out"],
      ["pptx_slide2_img4.png", "/out"],
    ]);
    expect(io.stored[1].bytes).toBe(Buffer.from(jpeg).toString("latin1"));
    expect(deck.warnings).toEqual(["Slide 2: failed to save image — Cannot write asset: Permission denied"]);
    expect(slidesOf(markdown)[1]).toBe(
      "![](assets/pptx_slide2_img1.png)\n\n![](assets/pptx_slide2_img2.jpeg)\n\n![](assets/pptx_slide2_img4.png)",
    );
  });

  it("warns, in the order met, for what it cannot carry over", async () => {
    const { deck, io } = await importFixture({
      slides: [
        { tree: shape({ paras: ["a"] }) },
        { missing: true },
        { tree: picture("rIdM") + frame("http://schemas.openxmlformats.org/drawingml/2006/chart"), rels: { rIdM: "../media/gone.png" } },
        {
          tree: picture("rIdE") + picture("rIdW") + frame("http://schemas.openxmlformats.org/drawingml/2006/diagram") + frame("urn:other"),
          rels: { rIdE: "../media/image9.emf", rIdW: "../media/x.WMF" },
        },
      ],
      files: { "ppt/media/image9.emf": "emf" },
    });
    expect(deck.warnings).toEqual([
      "Slide 2: file ppt/slides/slide2.xml not found in archive",
      "Slide 3: could not find media file ppt/media/gone.png",
      "Slide 3: chart skipped — not supported",
      "Slide 4: vector image (.emf) skipped — not supported in browser",
      "Slide 4: vector image (.wmf) skipped — not supported in browser",
      "Slide 4: SmartArt skipped — not supported",
    ]);
    expect(io.stored).toEqual([]);
    expect(deck.slides.map((s) => s.blocks.length)).toEqual([1, 0, 0, 0]);
  });

  it("an extension from the archive names a file only as letters and digits", async () => {
    const { io } = await importFixture({
      slides: [{ tree: picture("r1") + picture("r2"), rels: { r1: "../media/a.P-n_G", r2: "../media/noext" } }],
      files: { "ppt/media/a.P-n_G": png, "ppt/media/noext": png3 },
    });
    expect(io.stored.map((s) => s.filename)).toEqual(["pptx_slide1_img1.png", "pptx_slide1_img2"]);
  });
});

describe("parsePptx slide order", () => {
  it.each([
    ["without p:sldIdLst: ppt/slides/slideN.xml in numeric order", { noList: true, fileNumbers: [10, 2, 1] }, ["one", "two", "ten"]],
    ["with the list: its order, not the file names", { fileNumbers: [10, 2, 1] }, ["ten", "two", "one"]],
  ])("%s", async (_name, layout, expected) => {
    const { markdown } = await importFixture({
      ...layout,
      slides: [{ tree: shape({ paras: ["ten"] }) }, { tree: shape({ paras: ["two"] }) }, { tree: shape({ paras: ["one"] }) }],
    });
    expect(slidesOf(markdown)).toEqual(expected);
  });

  it.each([
    ["ppt/slides/slide1.xml", "../media/a.png", "ppt/media/a.png"],
    ["ppt/slides/slide1.xml", "./../../x/./y.png", "x/y.png"],
    ["ppt/slides/slide1.xml", "/ppt/media/a.png", "ppt/media/a.png"],
    ["ppt/slides/slide1.xml", "media//a.png", "ppt/slides/media/a.png"],
  ])("resolveTarget(%s, %s) = %s", (part, target, expected) => {
    expect(resolveTarget(part, target)).toBe(expected);
  });

  it.each([
    ["a/b.PNG", "png"],
    ["a/b.tar.gz", "gz"],
    ["a/b.<svg>", "svg"],
    ["a/b.", ""],
    ["a.b/noext", ""],
  ])("safeExtension(%s) = %s", (path, ext) => {
    expect(safeExtension(path)).toBe(ext);
  });
});

describe("parsePptx refuses hostile or broken files", () => {
  const small: PptxLimits = { fileBytes: 1 << 20, entries: 50, entryBytes: 64 * 1024, totalBytes: 256 * 1024 };
  const slide = { tree: shape({ paras: ["x"] }) };

  async function refusal(bytes: Uint8Array, limits: PptxLimits = small): Promise<string> {
    try {
      await parsePptx("/in/x.pptx", "/out", { io: fakeIo(bytes), limits });
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
    return "(imported)";
  }

  /** Rewrites the uncompressed sizes an archive declares for `name`, as a ZIP bomb would. */
  function lieAboutSize(zip: Uint8Array, declared: number): Uint8Array {
    const out = new Uint8Array(zip);
    const view = new DataView(out.buffer);
    for (let i = 0; i + 4 <= out.length; i++) {
      const sig = view.getUint32(i, true);
      if (sig === 0x04034b50 && view.getUint32(i + 22, true) > declared) view.setUint32(i + 22, declared, true);
      if (sig === 0x02014b50 && view.getUint32(i + 24, true) > declared) view.setUint32(i + 24, declared, true);
    }
    return out;
  }

  it.each([
    [
      "entries that add up to too much",
      { slides: [slide], files: Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`ppt/media/${i}.bin`, new Uint8Array(60 * 1024)])) },
      `${PPTX_TOO_LARGE}: its parts add up to more than 256 KB`,
    ],
    [
      "too many entries",
      { slides: [slide], files: Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`ppt/media/${i}.bin`, "x"])) },
      `${PPTX_TOO_LARGE}: it holds 67 entries, more than 50`,
    ],
  ])("%s", async (_name, fixture, reason) => {
    expect(await refusal(await buildPptx(fixture as Fixture))).toBe(reason);
  });

  it("an entry over the bound for one entry is skipped and listed, and the slides are imported", async () => {
    const limits = { ...pptxLimits, entryBytes: 64 * 1024 };
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
    const { deck, io } = await importFixture(
      {
        slides: [
          { tree: shape({ paras: ["Video"] }) },
          { tree: picture("r1") + picture("r2"), rels: { r1: "../media/huge.png", r2: "../media/small.png" } },
        ],
        files: {
          // Stored, as a video is: never read.
          "ppt/media/media1.mp4": new Uint8Array(100 * 1024),
          "ppt/media/huge.png": new Uint8Array(80 * 1024),
          "ppt/media/small.png": png,
        },
      },
      [],
      limits,
    );
    expect(deck.slides.map((s) => s.blocks.map((b) => b.kind))).toEqual([["body"], ["image"]]);
    expect(io.stored.map((a) => a.filename)).toEqual(["pptx_slide2_img1.png"]);
    expect(deck.warnings).toEqual([
      "Slide 2: picture ppt/media/huge.png skipped — larger than 64 KB",
      "ppt/media/media1.mp4 skipped — larger than 64 KB",
    ]);
  });

  it("a picture whose header understates its size is stopped while it inflates", async () => {
    const bomb = await buildPptx({
      slides: [{ tree: picture("r1"), rels: { r1: "../media/bomb.png" } }],
      files: { "ppt/media/bomb.png": new Uint8Array(4 * 1024 * 1024) },
    });
    const lying = lieAboutSize(bomb, 1000);
    expect(await refusal(lying)).toBe(`${PPTX_TOO_LARGE}: ppt/media/bomb.png inflates to more than 64 KB`);
    // Told its real size, the same picture is skipped before it is inflated and the slide is kept.
    expect(await refusal(bomb, { ...pptxLimits, entryBytes: 1024 * 1024 })).toBe("(imported)");
  });

  it("a file above the size limit is not read through the bridge", async () => {
    const bytes = await buildPptx({ slides: [slide] });
    expect(await refusal(bytes, { ...small, fileBytes: bytes.length - 1 })).toBe(
      `${PPTX_TOO_LARGE}: the file is larger than ${sizeText(bytes.length - 1)}`,
    );
    expect(await refusal(bytes, { ...small, fileBytes: bytes.length })).toBe("(imported)");
  });

  it("an XML part with entity definitions is refused without expanding them", async () => {
    const laughs =
      '<?xml version="1.0"?><!DOCTYPE p:sld [<!ENTITY a "aaaaaaaaaa">' +
      Array.from({ length: 9 }, (_, i) => `<!ENTITY ${"b".repeat(i + 1)} "${`&${i ? "b".repeat(i) : "a"};`.repeat(10)}">`).join("") +
      ']><p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>&bbbbbbbbb;</p:spTree></p:cSld></p:sld>';
    const zip = await buildPptx({ slides: [slide] });
    const patched = await JSZip.loadAsync(zip);
    patched.file("ppt/slides/slide1.xml", laughs);
    const bytes = await patched.generateAsync({ type: "uint8array" });
    expect(await refusal(bytes)).toBe("Not a valid PPTX file (document type declaration in ppt/slides/slide1.xml)");
  });

  it.each([
    ["no presentation part", { slides: [slide], omit: ["presentation"] }, "Not a valid PPTX file (missing ppt/presentation.xml)"],
    ["no presentation relationships", { slides: [slide], omit: ["presentationRels"] }, "Not a valid PPTX file (missing presentation rels)"],
  ])("%s", async (_name, fixture, message) => {
    expect(await refusal(await buildPptx(fixture as Fixture))).toBe(message);
  });

  const oleHeader = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0];
  const utf16 = (s: string) => Array.from(s).flatMap((c) => [c.charCodeAt(0), 0]);
  it.each([
    ["an empty file", [], "“x.pptx” is not a PowerPoint (.pptx) file."],
    ["plain text", Array.from(new TextEncoder().encode("just some text, no zip")), "“x.pptx” is not a PowerPoint (.pptx) file."],
    ["a ZIP signature with nothing behind it", [0x50, 0x4b, 3, 4, 0, 0], "“x.pptx” is not a PowerPoint (.pptx) file."],
    [
      "an OLE container without an encrypted package: a 97-2003 file",
      [...oleHeader, ...utf16("PowerPoint Document")],
      "“x.pptx” is a PowerPoint 97-2003 file. Open it in PowerPoint or LibreOffice Impress and save it as .pptx, then import that file.",
    ],
    ["an OLE container holding an encrypted package", [...oleHeader, ...utf16("EncryptionInfo"), 0, 0, ...utf16("EncryptedPackage")], ENCRYPTED_PPTX],
  ])("%s gets its own message", async (_name, bytes, message) => {
    const got = await refusal(new Uint8Array(bytes));
    expect(got).toBe(message);
    expect(isPasswordFailure(got)).toBe(message === ENCRYPTED_PPTX);
  });

  it("malformed XML gives an empty slide, not a failure", async () => {
    const zip = await JSZip.loadAsync(await buildPptx({ slides: [slide, slide] }));
    zip.file("ppt/slides/slide1.xml", "<p:sld><unclosed>");
    const io = fakeIo(await zip.generateAsync({ type: "uint8array" }));
    const deck: PptxDeck = await parsePptx("/in/x.pptx", "/out", { io });
    expect(deck.slides.map((s) => s.blocks.length)).toEqual([0, 1]);
  });
});

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 8191, 8192, 8193, 20000])("%i bytes", (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 37) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});

describe("PowerPoint text stays text", () => {
  /** What a slide shows: its title, the text of its elements (list items one per entry), its notes. */
  function shown(slide: ReturnType<typeof parseDeck>["slides"][number]) {
    const texts: string[] = [];
    for (const el of slide.elements) {
      if (el.type === "paragraph" || el.type === "blockquote") texts.push(el.text);
      else if (el.type === "list") texts.push(...el.items.map((i) => i.text));
      // Table cells are held as HTML.
      else if (el.type === "table") texts.push(...[...el.headers, ...el.rows.flat()].map((h) => new DOMParser().parseFromString(h, "text/html").body.textContent ?? ""));
      else texts.push(`<${el.type}>`);
    }
    return { title: slide.title, texts, notes: slide.speakerNotes, hidden: slide.hidden, layout: slide.layoutOverride ?? null };
  }

  const hostile = [
    "---",
    "???",
    "<!-- hidden -->",
    "<!-- layout: split -->",
    "- ---",
    "*x* and **y** and _z_",
    "<b>bold</b> &amp; &#42;",
    "$x^2$ costs $5",
    "# not a heading",
    "1. not a list",
    "2) nor this",
    "+ plus",
    "> quoted",
    "===",
    "|||",
    "!toc",
    "!ref[source]",
    "!video[clip](a.mp4)",
    "![bg](evil.png)",
    "$$a$$",
    "```js",
    "~~~",
    "a | b | c",
    "[link](https://example.com) ~~gone~~",
    "back\\slash `code`",
    "[!note] callout",
  ];

  it.each(hostile)("a box holding %j is that text on one slide", async (text) => {
    const { markdown, deck } = await importFixture({
      slides: [{ tree: shape({ ph: "title", y: 0, paras: ["T"] }) + shape({ y: 100, paras: [text] }) }, { tree: shape({ paras: ["next"] }) }],
    });
    const parsed = parseDeck(markdown);
    expect(parsed.slides).toHaveLength(deck.slides.length);
    expect(shown(parsed.slides[0])).toEqual({ title: "T", texts: [text], notes: "", hidden: false, layout: null });
    expect(shown(parsed.slides[1]).texts).toEqual(["next"]);
  });

  it("every hostile line in one box, a table and the notes: the slide keeps each as written", async () => {
    const { markdown } = await importFixture({
      slides: [
        {
          tree: shape({ paras: hostile.map((text) => ({ text, bullet: "char" as const })) }) + table([["h|1", "*h2*"], ["<!-- hidden -->", "$1"]], 5000),
          notes: hostile.join("\n\n"),
        },
        { tree: shape({ paras: ["next"] }) },
      ],
    });
    const parsed = parseDeck(markdown);
    expect(parsed.slides).toHaveLength(2);
    const s = shown(parsed.slides[0]);
    expect(s.texts).toEqual([...hostile, "h|1", "*h2*", "<!-- hidden -->", "$1"]);
    expect([s.hidden, s.layout, parsed.slides[0].references]).toEqual([false, null, []]);
    // Notes are shown as plain text: the words are all there, only invisible breaks added.
    expect(s.notes.replace(/\u200B/g, "")).toBe(hostile.join("\n"));
  });

  it.each([
    ["a two-line title stays one heading", ["Quarterly\nreview"], "Quarterly review"],
    ["two title paragraphs", ["First part", "second part"], "First part second part"],
    ["a title with marks", ["# C# & *stars* <i>"], "# C# & *stars* <i>"],
  ])("%s", async (_name, paras, title) => {
    const { markdown, deck } = await importFixture({
      slides: [{ tree: shape({ ph: "title", paras }) + shape({ y: 100, paras: ["Body"] }) }],
    });
    const slide = parseDeck(markdown).slides[0];
    expect([slide.title, shown(slide).texts]).toEqual([title, ["Body"]]);
    expect(deck.presentationTitle).toBe(title);
    expect(parseDeck(markdown).frontmatter.title).toBe(title);
  });

  it.each([
    ["a line break", "two\nlines", "two lines"],
    ["a control character", "bell\u0007", "bell\u0007"],
    ["a line separator", "a\u2028b", "a\u2028b"],
    ["quotes and a block end", 'say "hi"\n---', 'say "hi" ---'],
  ])("a presentation title with %s stays one front matter value", (_name, title, value) => {
    const md = `${pptxFrontMatter(title, 2026)}\n\n# x\n`;
    const deck = parseDeck(md);
    expect(deck.frontmatter.title).toBe(value);
    expect(deck.slides).toHaveLength(1);
  });
});

describe("PowerPoint slides as PowerPoint has them", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9, 9, 9]);
  const other = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1]);

  it("a picture shown on many slides is stored once, by its content", async () => {
    const { io, markdown } = await importFixture({
      slides: [
        { tree: picture("r1") + picture("r2", 100), rels: { r1: "../media/logo.png", r2: "../media/copy.png" } },
        { tree: picture("r1"), rels: { r1: "../media/logo.png" } },
        { tree: picture("r1"), rels: { r1: "../media/other.png" } },
      ],
      files: { "ppt/media/logo.png": png, "ppt/media/copy.png": png, "ppt/media/other.png": other },
    });
    expect(io.stored.map((s) => s.filename)).toEqual(["pptx_slide1_img1.png", "pptx_slide3_img1.png"]);
    expect(slidesOf(markdown)).toEqual([
      "![](assets/pptx_slide1_img1.png)\n\n![](assets/pptx_slide1_img1.png)",
      "![](assets/pptx_slide1_img1.png)",
      "![](assets/pptx_slide3_img1.png)",
    ]);
  });

  it("speaker notes hold the notes, not the notes page's header, footer, date and number", async () => {
    const zip = await JSZip.loadAsync(await buildPptx({ slides: [{ tree: shape({ paras: ["x"] }), notes: "Say this" }] }));
    const notes = await zip.file("ppt/notesSlides/notesSlide1.xml")!.async("string");
    const furniture = ["hdr", "ftr", "dt", "sldNum"].map((ph) => shape({ ph, paras: [`${ph} text`] })).join("");
    zip.file("ppt/notesSlides/notesSlide1.xml", notes.replace("</p:spTree>", `${furniture}</p:spTree>`));
    const deck = await parsePptx("/in/x.pptx", "/out", { io: fakeIo(await zip.generateAsync({ type: "uint8array" })) });
    expect(deck.slides[0].speakerNotes).toBe("Say this");
  });

  it("a slide hidden in PowerPoint comes in hidden", async () => {
    const zip = await JSZip.loadAsync(await buildPptx({ slides: [{ tree: shape({ paras: ["shown"] }) }, { tree: shape({ paras: ["secret"] }) }, {}] }));
    for (const n of [2, 3]) {
      const xml = await zip.file(`ppt/slides/slide${n}.xml`)!.async("string");
      zip.file(`ppt/slides/slide${n}.xml`, xml.replace("<p:sld ", '<p:sld show="0" '));
    }
    const deck = await parsePptx("/in/x.pptx", "/out", { io: fakeIo(await zip.generateAsync({ type: "uint8array" })) });
    const parsed = parseDeck(pptxToMarkdown(deck, 2026));
    expect(parsed.slides.map((s) => [s.hidden, s.elements.length])).toEqual([
      [false, 1],
      [true, 1],
      [true, 0],
    ]);
  });

  it.each([
    ["a .tiff picture", "../media/a.tiff", new Uint8Array([0x49, 0x49, 0x2a, 0, 1]), "Slide 1: picture (.tiff) skipped — not supported in browser"],
    ["a .pict picture", "../media/a.pict", new Uint8Array([0, 1, 2]), "Slide 1: picture (.pict) skipped — not supported in browser"],
    ["TIFF bytes named .png", "../media/a.png", new Uint8Array([0x4d, 0x4d, 0, 0x2a, 1]), "Slide 1: picture (.tiff) skipped — not supported in browser"],
  ])("%s is listed as skipped, not stored", async (_name, target, bytes, warning) => {
    const { io, deck } = await importFixture({
      slides: [{ tree: picture("r1"), rels: { r1: target } }],
      files: { [resolveTarget("ppt/slides/slide1.xml", target)]: bytes },
    });
    expect([io.stored, deck.warnings]).toEqual([[], [warning]]);
  });
});

describe("PowerPoint text is bounded and nothing is dropped without a word", () => {
  const small: PptxLimits = { ...pptxLimits, runChars: 1000, slideChars: 5000, deckChars: 8000 };

  it.each([
    ["one long run", [shape({ paras: ["x".repeat(1500)] })], [1000], ["Slide 1: a text run was cut to 1,000 characters"]],
    [
      "many paragraphs in a box",
      [shape({ paras: Array.from({ length: 4000 }, () => "yy") })],
      [4998],
      ["Slide 1: text cut — a slide's text is limited to 5,000 characters"],
    ],
  ])("%s", async (_name, trees, lengths, warnings) => {
    const { deck } = await importFixture({ slides: trees.map((tree) => ({ tree })) }, [], small);
    expect(deck.slides.map((s) => s.blocks.map((b) => ("text" in b ? b.text.replace(/[-\s]/g, "").length : 0)).reduce((a, b) => a + b, 0))).toEqual(
      lengths.map((l) => expect.closeTo(l, -2)),
    );
    expect(deck.warnings).toEqual(warnings);
  });

  it("the deck's text is bounded across slides, and the cut is named on the slide where it happened", async () => {
    const tree = shape({ paras: ["z".repeat(900), "z".repeat(900), "z".repeat(900)] });
    const { deck } = await importFixture({ slides: Array.from({ length: 4 }, () => ({ tree })) }, [], small);
    expect(deck.warnings).toEqual(["Slide 3: text cut — the deck's text is limited to 8,000 characters", "Slide 4: text cut — the deck's text is limited to 8,000 characters"]);
    expect(deck.slides).toHaveLength(4);
  });

  it.each([
    ["a raw control character in its text", (xml: string) => xml.replace(">bad<", ">bad\u0001<")],
    ["an unclosed element", (xml: string) => xml.replace("</p:spTree>", "")],
    ["an unknown entity", (xml: string) => xml.replace(">bad<", ">&nbsp;<")],
  ])("a slide with %s is listed with its number; the others come in", async (_name, spoil) => {
    const zip = await JSZip.loadAsync(await buildPptx({ slides: [{ tree: shape({ paras: ["ok"] }) }, { tree: shape({ paras: ["bad"] }) }, { tree: shape({ paras: ["ok too"] }) }] }));
    zip.file("ppt/slides/slide2.xml", spoil(await zip.file("ppt/slides/slide2.xml")!.async("string")));
    const deck = await parsePptx("/in/x.pptx", "/out", { io: fakeIo(await zip.generateAsync({ type: "uint8array" })) });
    expect(deck.slides.map((s) => s.blocks.length)).toEqual([1, 0, 1]);
    expect(deck.warnings).toHaveLength(1);
    expect(deck.warnings[0]).toMatch(/^Slide 2: could not be read — ppt\/slides\/slide2\.xml is not well formed/);
  });

  it("text inside deeply nested groups is kept", async () => {
    const depth = 20_000;
    const open = "<p:grpSp><p:grpSpPr/>".repeat(depth);
    const { deck } = await importFixture({ slides: [{ tree: open + shape({ paras: ["deep"] }) + "</p:grpSp>".repeat(depth) }] });
    expect(deck.slides[0].blocks).toEqual([expect.objectContaining({ kind: "body", text: "deep" })]);
    expect(deck.warnings).toEqual([]);
  });

  it("a slide part past the XML bound is listed as skipped before it is inflated", async () => {
    const big = shape({ paras: Array.from({ length: 3000 }, (_, i) => `line ${i}`) });
    const { deck } = await importFixture({ slides: [{ tree: big }, { tree: shape({ paras: ["fine"] }) }] }, [], { ...pptxLimits, xmlPartBytes: 64 * 1024 });
    expect(deck.slides.map((s) => s.blocks.length)).toEqual([0, 1]);
    expect(deck.warnings).toEqual(["Slide 1: could not be read — ppt/slides/slide1.xml is too large"]);
  });

  it("XML parts that add up past the bound refuse the file before any is inflated", async () => {
    const tree = shape({ paras: Array.from({ length: 500 }, (_, i) => `line ${i}`) });
    const bytes = await buildPptx({ slides: Array.from({ length: 20 }, () => ({ tree })) });
    await expect(parsePptx("/in/x.pptx", "/out", { io: fakeIo(bytes), limits: { ...pptxLimits, xmlTotalBytes: 256 * 1024 } })).rejects.toThrow(
      `${PPTX_TOO_LARGE}: its slides and other XML parts add up to more than 256 KB`,
    );
  });
});

describe("where a picture lies in the file", () => {
  it.each([
    ["deflated", "DEFLATE" as const, 8],
    ["stored", "STORE" as const, 0],
  ])("a %s picture's location reads back as its bytes", async (_name, compression, method) => {
    const pixels = Uint8Array.from({ length: 50_000 }, (_, i) => (i * 7) % 13);
    const zip = await JSZip.loadAsync(await buildPptx({ slides: [{ tree: picture("r1"), rels: { r1: "../media/a.png" } }] }));
    zip.file("ppt/media/a.png", pixels, { compression });
    const file = await zip.generateAsync({ type: "uint8array" });
    const seen: (EntryLocation | null)[] = [];
    const handed: Uint8Array[] = [];
    await parsePptxBytes("/in/x.pptx", file, {
      storePicture: async (name, bytes, entry) => {
        seen.push(entry);
        handed.push(new Uint8Array(bytes));
        return name;
      },
    });
    expect(handed).toEqual([pixels]);
    expect(seen).toHaveLength(1);
    const at = seen[0]!;
    expect([at.method, at.size]).toEqual([method, pixels.length]);
    const data = file.subarray(at.offset, at.offset + at.compressedSize);
    expect(new Uint8Array(method === 8 ? inflateRawSync(data) : data)).toEqual(pixels);
  });
});
