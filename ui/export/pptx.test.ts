import JSZip from "jszip";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { codeLanguagePending, loadCodeLanguage } from "../render";
import { parseSlide, type FrontMatter, type Slide, type SlideElement } from "../deck";
import { defaultTheme, type Theme } from "../themes";
import {
  addSlideTransitions,
  buildPptx,
  contentArea,
  drawSlideFrame,
  logoBox,
  pptxLayout,
  prepareSlide,
  slideTransition,
  withTransition,
  xmlText,
  type PictureTools,
  type PreparedSlide,
} from "./pptx";
import {
  codeRuns,
  drawBody,
  drawCodeBlock,
  drawSlideLayout,
  htmlRuns,
  plainText,
  pptxColor,
  type PptxSlide,
  type TextRun,
} from "./pptxContent";
import { playSlide, recordSlide, writeRecording, type PptxClass, type SlideCall } from "./pptxFile";
import { ExportCancelled } from "./orchestration";

vi.mock("../shell", () => ({ invoke: vi.fn(), saveFileDialog: vi.fn(), openUrl: vi.fn(), convertFileSrc: (p: string) => p }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

interface Call {
  kind: "text" | "shape" | "image" | "table" | "notes";
  text?: string;
  runs?: TextRun[];
  options: Record<string, unknown>;
}

/** A PowerPoint slide that records what is drawn on it. */
class RecordingSlide implements PptxSlide {
  background?: { color?: string };
  calls: Call[] = [];
  addText(text: string | TextRun[], options: Record<string, unknown> = {}) {
    this.calls.push(typeof text === "string" ? { kind: "text", text, options } : { kind: "text", runs: text, text: text.map((r) => r.text).join(""), options });
  }
  addShape(_shape: unknown, options: Record<string, unknown> = {}) {
    this.calls.push({ kind: "shape", options });
  }
  addImage(options: Record<string, unknown>) {
    this.calls.push({ kind: "image", options });
  }
  addTable(rows: unknown, options: Record<string, unknown> = {}) {
    this.calls.push({ kind: "table", options: { ...options, rows } });
  }
  addNotes(notes: string) {
    this.calls.push({ kind: "notes", text: notes, options: {} });
  }
  of(kind: Call["kind"]) {
    return this.calls.filter((c) => c.kind === kind);
  }
  textOf(fragment: string) {
    return this.calls.find((c) => c.kind === "text" && (c.text ?? "").includes(fragment));
  }
}

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const image = (ratio = "2"): SlideElement => ({ type: "image", src: PNG, alt: "a", title: ratio });
const para = (text: string): SlideElement => ({ type: "paragraph", text, html: text });
const withLayout = (markdown: string, layout: Slide["layout"], elements?: SlideElement[]): Slide => {
  const s = parseSlide(markdown, 0);
  return { ...s, layout, elements: elements ?? s.elements };
};
const box = (c: Call | undefined) => {
  const o = c?.options ?? {};
  return [o.x, o.y, o.w, o.h].map((n) => Math.round(Number(n) * 1000) / 1000);
};

function draw(slide: Slide, theme: Theme = defaultTheme, top = 0.5, height = 4.625) {
  const s = new RecordingSlide();
  const warnings: string[] = [];
  drawSlideLayout(s, slide, theme, top, height, 5.625, warnings);
  return { s, warnings };
}

const numbered: Theme = { ...defaultTheme, toc: { ...defaultTheme.toc, numbered: true } };

// Code without a known language is coloured by detection, which is slow on a busy machine.
describe("slide layouts", { timeout: 30000 }, () => {
  it.each([
    ["the image first: picture left, text right", [image(), para("words")], 0.5, 5.15],
    ["the text first: text left, picture right", [para("words"), image()], 5.15, 0.5],
  ])("split with %s", (_name, elements, imageX, textX) => {
    const { s } = draw(withLayout("## Split", "split", elements));
    expect(s.of("image")[0].options.x).toBe(imageX);
    expect(s.textOf("words")!.options.x).toBe(textX);
  });

  it("bsp with a picture group first puts the text group left and the picture right", () => {
    const { s } = draw(withLayout("## Bsp", "bsp", [image(), para("words")]));
    expect(s.textOf("words")!.options.x).toBe(0.5);
    expect(s.of("image")[0].options.x).toBeGreaterThanOrEqual(5.15);
  });

  it("bsp with three groups shares the right column between the second and third", () => {
    const { s } = draw(withLayout("## Bsp", "bsp", [para("one"), para("two"), para("three")]));
    // Box under the title: 0.5 + 0.65 + 0.1 = 1.25, 4.625 − 0.75 = 3.875 high.
    expect(box(s.textOf("two"))).toEqual([5.15, 1.25, 4.35, 1.838]);
    expect(box(s.textOf("three"))).toEqual([5.15, 3.288, 4.35, 1.838]);
  });

  it("grid with five groups draws three rows, the fifth alone on the left", () => {
    const { s } = draw(withLayout("## Grid", "grid", ["a", "b", "c", "d", "e"].map(para)));
    const cellH = (3.875 - 0.4) / 3;
    expect(box(s.textOf("e"))).toEqual([0.5, 1.25 + 2 * (cellH + 0.2), 4.4, cellH].map((n) => Math.round(n * 1000) / 1000));
    expect(s.textOf("b")!.options.x).toBeCloseTo(5.1);
  });

  it("numbers a table of contents from its start", () => {
    const toc: SlideElement = { type: "toc", entries: [{ title: "Fifth", index: 5 }, { title: "Sixth", index: 6 }], numberStart: 4 };
    const { s } = draw(withLayout("## Contents", "title-content", [toc]), numbered);
    const runs = s.textOf("Fifth")!.runs!;
    expect(runs.map((r) => (r.options?.bullet as { numberStartAt?: number }).numberStartAt)).toEqual([5, 6]);
  });

  it("numbers an ordered list split over two columns on from the first column", () => {
    const steps = Array.from({ length: 11 }, (_, i) => `${i + 1}. Step ${i + 1}`).join("\n");
    const { s } = draw(parseSlide(`## Eleven steps\n\n${steps}`, 0));
    const numbers = (first: string) =>
      s.textOf(first)!.runs!.map((r) => (r.options?.bullet as { numberStartAt?: number }).numberStartAt);
    expect(numbers("Step 1")).toEqual([1, 2, 3, 4, 5, 6]);
    expect(numbers("Step 7")).toEqual([7, 8, 9, 10, 11]);
    expect(s.textOf("Step 7")!.options.x).toBe(5.15);
  });

  it.each([
    [150, "150%", 2],
    [0, "0%", 1],
  ])("a progress value of %i shows %s and %i bars", (value, label, bars) => {
    const { s } = draw(withLayout("## P", "title-content", [{ type: "progress", label: "Done", value }]));
    expect(s.textOf(label)).toBeDefined();
    const shapes = s.of("shape");
    expect(shapes).toHaveLength(bars);
    for (const shape of shapes) expect(shape.options.w).toBe(9);
  });

  it("a quote slide without a quote has only its background", () => {
    const { s } = draw(withLayout("## Q", "quote", [para("not a quote")]));
    expect(s.calls).toEqual([]);
    expect(s.background).toEqual({ color: pptxColor(defaultTheme.colors.background) });
  });

  it.each([
    ["title", "primary"],
    ["section", "section_bg"],
    ["blank", "background"],
    ["nonsense", "background"],
  ] as const)("the %s layout sets the %s colour", (layout, key) => {
    const { s } = draw(withLayout("# T", layout as Slide["layout"]));
    expect(s.background?.color).toBe(pptxColor(defaultTheme.colors[key]));
  });

  it("draws a diagram left as source only in the code layout, as code", () => {
    const mermaid: SlideElement = { type: "mermaid", value: "graph LR\n  A --> B" };
    expect(draw(withLayout("## D", "title-content", [mermaid])).s.textOf("A --> B")).toBeUndefined();
    expect(draw(withLayout("## D", "code", [mermaid])).s.textOf("A --> B")).toBeDefined();
  });
});

describe("code blocks", { timeout: 30000 }, () => {
  // Detection picks among the common languages, loaded on first use.
  beforeAll(() => loadCodeLanguage(""));

  it("a 30-line block in a 3-inch box takes the whole box and shrinks its text", () => {
    const s = new RecordingSlide();
    const code = Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n");
    drawCodeBlock(s, code, "python", defaultTheme, { x: 0.5, y: 1, w: 9, h: 3 });
    expect(box(s.of("shape")[0])).toEqual([0.5, 1, 9, 3]);
    const text = s.calls[s.calls.length - 1];
    expect(text.options).toMatchObject({ fit: "shrink", wrap: false, fontSize: 12 });
    expect(s.textOf("PYTHON")).toBeDefined();
  });

  it("a one-line block is centred, its inner panel at least 0.52 high", () => {
    const s = new RecordingSlide();
    drawCodeBlock(s, "x = 1", undefined, defaultTheme, { x: 0.5, y: 1, w: 9, h: 3 });
    const [block, panel] = s.of("shape");
    // 0.15 + 0 + 0.15 + 0.22 + 0.15 + 0.15 = 0.82 high, centred in 3.
    expect(box(block)).toEqual([0.5, 2.09, 9, 0.82]);
    expect(panel.options.h).toBe(0.52);
  });

  it("colours a language highlight.js does not know by detection", () => {
    const s = new RecordingSlide();
    drawCodeBlock(s, "function add(a, b) {\n  return a + b;\n}", "no-such-language", defaultTheme, { x: 0, y: 0, w: 9, h: 3 });
    const colours = new Set(s.calls[s.calls.length - 1].runs!.map((r) => r.options?.color));
    expect(colours.size).toBeGreaterThan(1);
  });
});

describe("runs from HTML", () => {
  const run = (text: string, options: Record<string, unknown>) => ({ text, options: { color: "111111", ...options } });
  it.each([
    ["plain", [run("plain", {})]],
    ["<strong>b</strong> and <em>i</em>", [run("b", { bold: true }), run(" and ", {}), run("i", { italic: true })]],
    ["<code>x</code>", [run("x", { fontFace: "Mono" })]],
    ['<a href="https://e.org/?a=1&amp;b=2">go</a>', [run("go", { color: "AA0000", hyperlink: { url: "https://e.org/?a=1&b=2" } })]],
    ['<a href="#">here</a>', [run("here", { color: "AA0000" })]],
    ['<a href="javascript:alert(1)">bad</a>', [run("bad", { color: "AA0000" })]],
    ['<a href="https://a.org"><a href="https://b.org">in</a></a>', [run("in", { color: "AA0000", hyperlink: { url: "https://b.org" } })]],
    ["", [run(" ", {})]],
    ['<img alt="pic">', [run("pic", {})]],
    [
      'is <span class="katex"><span class="katex-mathml"><math><semantics><mi>x</mi><annotation encoding="application/x-tex">x^2</annotation></semantics></math></span><span class="katex-html">x2</span></span>.',
      [run("is ", {}), run("x^2", { fontFace: "Mono" }), run(".", {})],
    ],
  ])("%s", (html, runs) => {
    expect(htmlRuns(html, "111111", "Mono", "AA0000")).toEqual(runs);
  });

  it.each([
    ['<span class="hljs-keyword">if</span> x', [["if", "FF7B72", {}], [" x", "C9D1D9", {}]]],
    ["a\n\nb\n", [["a", "C9D1D9", { breakLine: true }], [" ", "C9D1D9", { breakLine: true }], ["b", "C9D1D9", { breakLine: true }]]],
    ['<span class="hljs-section">#<span class="hljs-string">s</span></span>', [["#", "1F6FEB", { bold: true }], ["s", "A5D6FF", { bold: true }]]],
    ['<span class="foo hljs-comment hljs-title">c</span>', [["c", "8B949E", {}]]],
  ])("code %s", (html, expected) => {
    expect(codeRuns(html)).toEqual(
      (expected as [string, string, Record<string, unknown>][]).map(([text, color, extra]) => ({ text, options: { color, ...extra } })),
    );
  });

  it.each([
    ['a <img src="x" alt="b"> c', "a b c"],
    ["<em>x</em> &amp; y &lt;z&gt;", "x & y <z>"],
    ["<img alt='a &amp; b'>", "a & b"],
    [
      'is <span class="katex"><span class="katex-mathml"><math><semantics><mi>x</mi><annotation encoding="application/x-tex">x^2</annotation></semantics></math></span><span class="katex-html">x2</span></span>.',
      "is x^2.",
    ],
  ])("plain text of %s", (html, text) => {
    expect(plainText(html)).toBe(text);
  });

  it.each([
    ["data:video/mp4;base64,AAAA", ["▶ Clip"]],
    ["asset://localhost/%2Fhome%2Fu%2Ftalk%2Fclip%20one.mp4", ["▶ Clip", "/home/u/talk/clip one.mp4"]],
    ["https://example.org/v.mp4", ["▶ Clip", "https://example.org/v.mp4"]],
  ])("a video from %s names its source as a reader would", (src, texts) => {
    const s = new RecordingSlide();
    drawBody(s, [{ type: "video", label: "Clip", src }, para("x")], defaultTheme, { x: 0.5, y: 1, w: 9, h: 3 }, []);
    expect(s.of("text")[0].runs!.map((r) => r.text).slice(0, texts.length)).toEqual(texts);
  });

  it("draws a paragraph of runs, the last ending the line", () => {
    const s = new RecordingSlide();
    drawBody(s, [para("<strong>a</strong>b")], defaultTheme, { x: 0.5, y: 1, w: 9, h: 3 }, []);
    const runs = s.of("text")[0].runs!;
    expect(runs.map((r) => [r.text, r.options?.fontSize, r.options?.breakLine])).toEqual([
      ["a", 18, undefined],
      ["b", 18, true],
    ]);
  });
});

describe("the frame around a slide", () => {
  it.each([
    [true, true, 0.9, 3.875],
    [false, true, 0.5, 4.275],
    [true, false, 0.9, 4.225],
    [false, false, 0.5, 4.625],
  ])("header %s, footer %s: content from %s, %s high", (header, footer, top, height) => {
    const theme = { ...defaultTheme, header: { ...defaultTheme.header, show: header }, footer: { ...defaultTheme.footer, show: footer } };
    const area = contentArea(theme, 5.625);
    expect(area.top).toBeCloseTo(top);
    expect(area.height).toBeCloseTo(height);
  });

  it.each([
    ["16:10", "LAYOUT_16x9", 5.625],
    ["16:9", "LAYOUT_16x9", 5.625],
    [undefined, "LAYOUT_16x9", 5.625],
    ["4:3", "LAYOUT_4x3", 7.5],
  ])("aspect ratio %s is exported as %s", (aspect, name, height) => {
    expect(pptxLayout({ aspect_ratio: aspect })).toEqual({ name, height });
  });

  it("lays a header of three parts out as left, centre and right", () => {
    const theme = { ...defaultTheme, header: { ...defaultTheme.header, show: true, text: "{title} | | {slide_number}/{total}" } };
    const s = new RecordingSlide();
    const slide = withLayout("## Three", "blank");
    drawSlideFrame(s, slide, theme, 5.625, { title: "Talk", date: "", slideNumber: 3, totalSlides: 12 }, null, []);
    const texts = s.of("text").map((c) => [c.text, c.options.align, Math.round(Number(c.options.x) * 100) / 100]);
    expect(texts).toEqual([
      ["Talk", "left", 0.5],
      ["3/12", "right", 6.5],
    ]);
  });

  it.each([
    [0.85, 2, 15, 0.7],
    [2, undefined, 0, 0.7],
    [-1, 3, 100, 1.05],
  ])("logo opacity %s, aspect %s: transparency %i, width %s", (opacity, ratio, transparency, width) => {
    const theme = { ...defaultTheme, logo_opacity: opacity, logo_position: "top-left" };
    const placed = logoBox(theme, { dataUrl: PNG, aspectRatio: ratio }, 5.625);
    expect(placed.transparency).toBe(transparency);
    expect(placed.w).toBeCloseTo(ratio ? 0.35 * ratio : width);
    expect([placed.x, placed.y, placed.h]).toEqual([0.12, 0.12, 0.35]);
  });

  // Dark body text straight on a full-strength photo cannot be read.
  it.each<[string, string, string | null, number]>([
    ["title", "# Talk\n\nBy Ann", defaultTheme.colors.primary, 40],
    ["title-content", "## Heading\n\n- one", defaultTheme.colors.background, 25],
    ["two-column", "## Heading\n\n- one\n\n<!-- column-break -->\n\n- two", defaultTheme.colors.background, 25],
    ["blank", "<!-- layout: blank -->\n## Heading", null, 0],
  ])("washes a background picture behind the %s layout's text", (layout, markdown, colour, transparency) => {
    const slide: PreparedSlide = { ...parseSlide(markdown, 0), backgroundImage: { src: PNG, size: "cover" } };
    expect(slide.layout).toBe(layout);
    const s = new RecordingSlide();
    drawSlideFrame(s, slide, defaultTheme, 5.625, { title: "", date: "", slideNumber: 1, totalSlides: 1 }, null, []);
    const picture = s.calls.findIndex((c) => c.kind === "image");
    const wash = s.calls.findIndex((c, i) => i > picture && c.kind === "shape" && Number(c.options.w) === 10);
    expect(picture).toBe(0);
    if (colour === null) expect(wash).toBe(-1);
    else {
      expect(s.calls[wash].options.fill).toEqual({ color: pptxColor(colour), transparency });
      expect(s.calls.findIndex((c) => c.kind === "text")).toBeGreaterThan(wash);
    }
  });

  it("puts references above the footer and the notes on the slide", () => {
    const theme = { ...defaultTheme, footer: { ...defaultTheme.footer, show: true } };
    const slide = { ...withLayout("## R\n\n???\nSay this.", "blank"), references: ["One", "Two"] };
    const s = new RecordingSlide();
    drawSlideFrame(s, slide, theme, 5.625, { title: "", date: "", slideNumber: 1, totalSlides: 1 }, null, []);
    const refs = s.textOf("OneTwo")!;
    expect(refs.runs!.map((r) => r.options?.breakLine)).toEqual([true, false]);
    expect(Number(refs.options.y) + Number(refs.options.h)).toBeCloseTo(5.625 - 0.43);
    expect(s.of("notes").map((c) => c.text)).toEqual(["Say this."]);
  });
});

describe("pictures, diagrams and warnings", () => {
  const tools = (changes: Partial<PictureTools> = {}): PictureTools => ({
    toDataUrl: async (src) => (src.startsWith("asset:") ? PNG : src),
    measure: async () => 1.5,
    diagram: async () => ({ dataUrl: PNG, aspectRatio: 3 }),
    ...changes,
  });

  it("prepares pictures and diagrams, carrying their proportions", async () => {
    const slide = withLayout("## P", "title-content", [
      { type: "image", src: "asset://localhost/a.png", alt: "" },
      { type: "mermaid", value: "graph LR" },
    ]);
    const prepared = await prepareSlide(slide, defaultTheme, [], tools());
    expect(prepared.elements).toEqual([
      { type: "image", src: PNG, alt: "", title: "1.5" },
      { type: "image", src: PNG, alt: "Diagram", title: "3" },
    ]);
  });

  it.each([
    ["## Named", 'Mermaid diagram could not be rendered and was skipped (slide: "Named")'],
    ["no title here", 'Mermaid diagram could not be rendered and was skipped (slide: "untitled")'],
  ])("a diagram that fails on %s warns and stays a diagram", async (markdown, warning) => {
    const warnings: string[] = [];
    const slide = withLayout(markdown, "code", [{ type: "mermaid", value: "graph" }]);
    const prepared = await prepareSlide(slide, defaultTheme, warnings, tools({ diagram: async () => null }));
    expect(warnings).toEqual([warning]);
    expect(prepared.elements[0].type).toBe("mermaid");
  });

  it("skips a picture that could not be fetched, naming 80 characters of it", () => {
    const src = `https://example.org/${"x".repeat(100)}.png`;
    const { s, warnings } = draw(withLayout("## W", "title-content", [{ type: "image", src, alt: "" }]));
    expect(s.of("image")).toEqual([]);
    expect(warnings).toEqual([`Image skipped (could not be fetched): ${src.slice(0, 80)}`]);
  });

  it("skips a local picture that could not be read, naming its whole path", () => {
    const src = `asset://localhost/${encodeURIComponent(`/home/me/${"long folder/".repeat(8)}a.png`)}`;
    const { warnings } = draw(withLayout("## W", "title-content", [{ type: "image", src, alt: "" }]));
    expect(warnings).toEqual([`Image skipped (could not be fetched): “/home/me/${"long folder/".repeat(8)}a.png”`]);
  });

  it("warns about a data picture the library refuses", () => {
    const s = new RecordingSlide();
    s.addImage = () => {
      throw new Error("bad image");
    };
    const warnings: string[] = [];
    drawSlideLayout(s, withLayout("## W", "title-content", [image()]), defaultTheme, 0.5, 4.625, 5.625, warnings);
    expect(warnings).toEqual([`Embedded image could not be added to PPTX: ${PNG.slice(0, 60)}…`]);
  });
});

describe("transitions", () => {
  const sld = (inner: string) => `<p:sld><p:cSld><p:spTree/></p:cSld>${inner}</p:sld>`;
  it.each([
    ["after the colour map", sld("<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"), sld(`<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>${slideTransition}`)],
    ["before timing and extensions", sld("<p:clrMapOvr/><p:timing/><p:extLst/>"), sld(`<p:clrMapOvr/>${slideTransition}<p:timing/><p:extLst/>`)],
    ["after the content without a colour map", sld("<p:timing/>"), sld(`${slideTransition}<p:timing/>`)],
    ["not twice", sld('<p:transition spd="slow"/>'), sld('<p:transition spd="slow"/>')],
  ])("goes %s", (_name, xml, expected) => {
    expect(withTransition(xml)).toBe(expected);
  });

  it("adds one to every slide of the file, leaving one that has its own", async () => {
    const zip = new JSZip();
    zip.file("ppt/slides/slide1.xml", sld("<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"));
    zip.file("ppt/slides/slide2.xml", sld('<p:clrMapOvr/><p:transition spd="slow"><p:push/></p:transition>'));
    const out = await JSZip.loadAsync(await addSlideTransitions(await zip.generateAsync({ type: "base64" }), 3), { base64: true });
    expect(await out.file("ppt/slides/slide1.xml")!.async("string")).toContain(slideTransition);
    expect(await out.file("ppt/slides/slide2.xml")!.async("string")).toBe(sld('<p:clrMapOvr/><p:transition spd="slow"><p:push/></p:transition>'));
  });
});

describe("the file", () => {
  class FakeSlide extends RecordingSlide {}
  class FakePptx {
    layout = "";
    slides: FakeSlide[] = [];
    addSlide() {
      const s = new FakeSlide();
      this.slides.push(s);
      return s;
    }
    async write() {
      const zip = new JSZip();
      this.slides.forEach((_s, i) => zip.file(`ppt/slides/slide${i + 1}.xml`, `<p:sld><p:cSld/><p:clrMapOvr/></p:sld>`));
      return zip.generateAsync({ type: "base64" });
    }
  }

  // Builds with a library that keeps the presentation it makes, and pictures that need no engine.
  async function build(slides: Slide[], frontmatter: FrontMatter, theme: Theme) {
    let made: FakePptx | null = null;
    const library = async () =>
      class extends FakePptx {
        constructor() {
          super();
          made = this;
        }
      } as never;
    const tools: PictureTools = { toDataUrl: async (s) => s, measure: async () => undefined, diagram: async () => null };
    const result = await buildPptx(slides, frontmatter, theme, "en", { library, tools });
    return { result, pres: made as unknown as FakePptx };
  }

  it("draws every slide with its number and total, the document title, and a transition on each", async () => {
    const theme = { ...defaultTheme, footer: { ...defaultTheme.footer, show: true, text: "{title} {date}", show_slide_number: true } };
    const slides = [parseSlide("# Opening\n\nHi", 0), parseSlide("## Next \u0007bell", 1)];
    const { result, pres } = await build(slides, { aspect_ratio: "16:10", date: 2024 }, theme);
    expect(pres.layout).toBe("LAYOUT_16x9");
    expect(pres.slides[1].textOf("Opening 2024")).toBeDefined();
    expect(pres.slides[1].textOf("2 / 2")).toBeDefined();
    expect(pres.slides[1].textOf("Next bell")).toBeDefined();
    expect(result.warnings).toEqual([]);
    const zip = await JSZip.loadAsync(result.base64, { base64: true });
    for (const n of [1, 2]) expect(await zip.file(`ppt/slides/slide${n}.xml`)!.async("string")).toContain(slideTransition);
  });

  it("colours code in a language that is loaded on first use", async () => {
    const slides = [parseSlide("## Code\n\n```elm\nmodule Main exposing (main)\nimport Html\n```", 0)];
    expect(codeLanguagePending("elm")).toBe(true);
    const { pres } = await build(slides, {}, defaultTheme);
    expect(codeLanguagePending("elm")).toBe(false);
    const runs = pres.slides[0].calls.flatMap((c) => c.runs ?? []);
    expect(new Set(runs.map((r) => r.options?.color)).size).toBeGreaterThan(1);
  });

  // Built with the real library, read back as the slide's XML.
  async function slideXml(markdown: string): Promise<string> {
    const tools: PictureTools = { toDataUrl: async (s) => s, measure: async () => undefined, diagram: async () => null };
    const result = await buildPptx([parseSlide(markdown, 0)], {}, defaultTheme, "en", { tools });
    const zip = await JSZip.loadAsync(result.base64, { base64: true });
    return zip.file("ppt/slides/slide1.xml")!.async("string");
  }
  const paragraphsOf = (xml: string) => [...xml.matchAll(/<a:p>([\s\S]*?)<\/a:p>/g)].map((m) => m[1]);
  const propsIn = (p: string) => p.match(/<a:pPr\b[^>]*\/>|<a:pPr\b[^>]*>[\s\S]*?<\/a:pPr>/g) ?? [];

  it("gives every list paragraph one set of paragraph properties, first, with its bullet and level", async () => {
    const xml = await slideXml(
      "## Points\n\n- plain\n- **bold** then more\n- some *italic* words\n- with `code` inside\n- a [link](https://example.org) here\n  - nested **strong** item\n\n1. first **one**\n2. second",
    );
    const paragraphs = paragraphsOf(xml);
    for (const p of paragraphs) {
      const props = propsIn(p);
      expect(props.length, p).toBeLessThanOrEqual(1);
      if (props.length === 1) expect(p.startsWith(props[0]), p).toBe(true);
    }
    const listed = paragraphs.filter((p) => /<a:bu(Char|AutoNum)\b/.test(p));
    expect(listed.map((p) => [...p.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]).join(""))).toEqual([
      "plain",
      "bold then more",
      "some italic words",
      "with code inside",
      "a link here",
      "nested strong item",
      "first one",
      "second",
    ]);
    const nested = listed.find((p) => p.includes("nested"))!;
    expect(propsIn(nested)[0]).toMatch(/lvl="1"/);
  });

  it("keeps a line break inside a paragraph as a break in its runs", async () => {
    const xml = await slideXml("## End\n\nDocs at example.org/caching  \nThanks for **coming**!\\\nBye now\nsoft wrap");
    const paragraph = paragraphsOf(xml).find((p) => p.includes("caching"))!;
    const pieces = paragraph
      .replace(/<a:pPr\b[\s\S]*?(\/>|<\/a:pPr>)/g, "")
      .split("<a:br/>")
      .map((part) => [...part.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]).join(""));
    expect(pieces).toEqual(["Docs at example.org/caching", "Thanks for coming!", "Bye now", "soft wrap"]);
  });

  it.each([
    ["data for display", "data:video/mp4;base64,AAAA"],
    ["a local address", "asset://localhost/%2Fhome%2Fme%2Ftalk%2Fclips%2Fdemo.mp4"],
  ])("names a local video loaded as %s by its source as written", async (_, shownSrc) => {
    const { withVideoSources } = await import("./orchestration");
    const written = parseSlide("## Clip\n\n!video[Demo](clips/demo.mp4)", 0);
    const video = written.elements.find((el) => el.type === "video");
    expect(video).toBeDefined();
    const shown = { ...written, elements: written.elements.map((el) => (el.type === "video" ? { ...el, src: shownSrc } : el)) };
    const [named] = withVideoSources([shown], [written]);
    const xml = await (async () => {
      const tools: PictureTools = { toDataUrl: async (s) => s, measure: async () => undefined, diagram: async () => null };
      const result = await buildPptx([named], {}, defaultTheme, "en", { tools });
      const zip = await JSZip.loadAsync(result.base64, { base64: true });
      return zip.file("ppt/slides/slide1.xml")!.async("string");
    })();
    expect(xml).toContain("<a:t>clips/demo.mp4</a:t>");
    expect(xml).not.toMatch(/home|data:video|asset:/);
  });

  it.each([
    ["a\u0000b\u000bc", "abc"],
    ["tab\tnew\nline", "tab\tnew\nline"],
    ["\ud83d\ude00 \ud800x", "\ud83d\ude00 x"],
  ])("keeps only characters XML can hold: %j", (text, clean) => {
    expect(xmlText(text)).toBe(clean);
  });
});

describe("the file written in turns", () => {
  const realLibrary = () => import("pptxgenjs").then((m) => (m as unknown as { default: PptxClass }).default);
  const tools: PictureTools = { toDataUrl: async (s) => s, measure: async () => 2, diagram: async () => ({ dataUrl: PNG, aspectRatio: 3 }) };
  const deck = [
    "# Opening\n\nA subtitle\n\n???\nSay hello.",
    "## Points\n\n- **bold** item\n- a [link](https://example.org)\n  - nested",
    "## Flow\n\n```mermaid\ngraph LR\n  A --> B\n```",
    `## Picture\n\n<!-- layout: split -->\n\nText\n\n![Pic](${PNG})`,
    "## Table\n\n| a | b |\n|:--|--:|\n| 1 | 2 |",
    "## Code\n\n```python\ndef f():\n    return 1\n```",
  ].map((text, i) => parseSlide(text, i));
  const theme = { ...defaultTheme, header: { ...defaultTheme.header, show: true, text: "{title}|x" }, footer: { ...defaultTheme.footer, show: true, show_slide_number: true } };
  const entries = async (base64: string) => {
    const zip = await JSZip.loadAsync(base64, { base64: true });
    const names = Object.keys(zip.files).filter((n) => !zip.files[n].dir && n !== "docProps/core.xml").sort();
    return Promise.all(names.map(async (n) => [n, await zip.file(n)!.async("string")]));
  };

  it("is the file written in one go, part for part, with every drawing and fade", async () => {
    const recording = { layout: "LAYOUT_16x9", slides: [] as SlideCall[][] };
    const warnings: string[] = [];
    for (const slide of deck) {
      const prepared = await prepareSlide(slide, theme, warnings, tools);
      drawSlideFrame(recordSlide(recording), prepared, theme, 5.625, { title: "Deck", date: "d", slideNumber: 1, totalSlides: 6 }, null, warnings);
    }
    const Pptx = await realLibrary();
    let pauses = 0;
    const inTurns = await writeRecording(Pptx, recording, async () => void (pauses += 1));
    expect(pauses).toBeGreaterThan(deck.length * 2);
    // Written by the library in one go, and zipped again for the fades.
    const pres = new Pptx();
    pres.layout = recording.layout;
    for (const calls of recording.slides) playSlide(pres.addSlide(), calls);
    const whole = await addSlideTransitions((await pres.write({ outputType: "base64" })) as string, deck.length);
    const parts = await entries(inTurns);
    expect(parts).toEqual(await entries(whole));
    expect(parts.filter(([n, xml]) => /^ppt\/slides\/slide\d+\.xml$/.test(n) && xml.includes(slideTransition))).toHaveLength(6);
    expect(parts.some(([n]) => n.startsWith("ppt/media/"))).toBe(true);
  });

  it("stops at a cancel once the slides are drawn, writing nothing", async () => {
    const controller = new AbortController();
    const onProgress = (done: number, total: number) => {
      if (done === total) controller.abort();
    };
    await expect(buildPptx(deck, {}, theme, "en", { tools, library: realLibrary, signal: controller.signal, onProgress })).rejects.toBeInstanceOf(ExportCancelled);
  });
});
