// The PowerPoint file from the slides as drawn: each slide's drawing is kept
// as the list of the library's calls that make it, and the file is written
// in turns that leave the page its frames. The library zipped the whole file
// in one go, and the file was then opened and zipped again for the fades
// between slides: that held the page for up to a second on a long deck.
import type PptxGenJS from "pptxgenjs";

/** One call of the library on a slide, as plain data. */
export type SlideCall =
  | { op: "background"; value: PptxGenJS.BackgroundProps }
  | { op: "text"; text: string | PptxGenJS.TextProps[]; options?: PptxGenJS.TextPropsOptions }
  | { op: "shape"; shape: PptxGenJS.SHAPE_NAME; options?: PptxGenJS.ShapeProps }
  | { op: "image"; options: PptxGenJS.ImageProps }
  | { op: "table"; rows: PptxGenJS.TableRow[]; options?: PptxGenJS.TableProps }
  | { op: "notes"; notes: string };

/** A presentation as drawn: its layout and each slide's calls in order. */
export interface PptxRecording {
  layout: string;
  slides: SlideCall[][];
}

/** The slide the drawing is handed: it keeps each call for later. */
export interface RecordingSlide {
  background?: PptxGenJS.BackgroundProps;
  addText(text: string | PptxGenJS.TextProps[], options?: PptxGenJS.TextPropsOptions): void;
  addShape(shape: PptxGenJS.SHAPE_NAME, options?: PptxGenJS.ShapeProps): void;
  addImage(options: PptxGenJS.ImageProps): void;
  addTable(rows: PptxGenJS.TableRow[], options?: PptxGenJS.TableProps): void;
  addNotes(notes: string): void;
}

/** A new slide of `recording` whose calls are kept in it. */
export function recordSlide(recording: PptxRecording): RecordingSlide {
  const calls: SlideCall[] = [];
  recording.slides.push(calls);
  let background: PptxGenJS.BackgroundProps | undefined;
  return {
    set background(value: PptxGenJS.BackgroundProps | undefined) {
      if (!value) return;
      background = value;
      calls.push({ op: "background", value });
    },
    get background() {
      return background;
    },
    addText: (text, options) => void calls.push({ op: "text", text, options }),
    addShape: (shape, options) => void calls.push({ op: "shape", shape, options }),
    addImage: (options) => void calls.push({ op: "image", options }),
    addTable: (rows, options) => void calls.push({ op: "table", rows, options }),
    addNotes: (notes) => void calls.push({ op: "notes", notes }),
  };
}

/** One recorded slide made on a slide of the library. */
export function playSlide(slide: PptxGenJS.Slide, calls: readonly SlideCall[]): void {
  for (const call of calls) {
    switch (call.op) {
      case "background":
        slide.background = call.value;
        break;
      case "text":
        slide.addText(call.text, call.options);
        break;
      case "shape":
        slide.addShape(call.shape, call.options);
        break;
      case "image":
        slide.addImage(call.options);
        break;
      case "table":
        slide.addTable(call.rows, call.options);
        break;
      case "notes":
        slide.addNotes(call.notes);
        break;
    }
  }
}

// --- transitions ---------------------------------------------------------------------------

export const slideTransition =
  '<p:transition spd="fast" xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" p14:dur="300"><p:fade thruBlk="1"/></p:transition>';

const paragraphProps = /<a:pPr\b[^>]*\/>|<a:pPr\b[^>]*>[\s\S]*?<\/a:pPr>/g;

/**
 * One set of paragraph properties per paragraph, before its runs. The
 * library writes one before every run of a paragraph; readers take a later
 * one for the start of a new paragraph without its bullet. The first set,
 * the one holding the bullet and the level, is kept.
 */
export function paragraphPropsFirst(xml: string): string {
  return xml.replace(/<a:p>([\s\S]*?)<\/a:p>/g, (whole, inner: string) => {
    const props = inner.match(paragraphProps);
    if (!props || (props.length === 1 && inner.startsWith(props[0]))) return whole;
    return `<a:p>${props[0]}${inner.replace(paragraphProps, "")}</a:p>`;
  });
}

/**
 * The slide XML with the transition where the slide schema puts it: after
 * the colour map override (or the slide's content), before any timing and
 * extension list.
 */
export function withTransition(xml: string): string {
  if (xml.includes("<p:transition")) return xml;
  for (const anchor of ["</p:clrMapOvr>", "<p:clrMapOvr/>", "</p:cSld>"]) {
    const at = xml.indexOf(anchor);
    if (at >= 0) return xml.slice(0, at + anchor.length) + slideTransition + xml.slice(at + anchor.length);
  }
  const end = xml.indexOf("</p:sld>");
  return end < 0 ? xml : xml.slice(0, end) + slideTransition + xml.slice(end);
}

type JSZipClass = typeof import("jszip");
type Zip = InstanceType<JSZipClass>;

const loadJSZip = () => import("jszip").then((m) => (m as unknown as { default: JSZipClass }).default);

/** Each slide of the zip with one set of paragraph properties a paragraph, and its fade. */
async function addTransitionsTo(zip: Zip, slideCount: number, pause?: () => Promise<void>): Promise<void> {
  for (let n = 1; n <= slideCount; n++) {
    const name = `ppt/slides/slide${n}.xml`;
    const entry = zip.file(name);
    if (!entry) continue;
    const xml = await entry.async("string");
    const next = withTransition(paragraphPropsFirst(xml));
    if (next !== xml) zip.file(name, next);
    await pause?.();
  }
}

const base64Piece = 3 * 65536;
const zipTurnMs = 30;

/**
 * The zip compressed and written out as base64, a piece at a time: after a
 * piece that used up the turn, `pause` lets the page have its own. Each
 * file goes out as it is compressed, its sizes after it, so that a large
 * picture is not compressed whole in one stretch.
 */
async function zipAsBase64(zip: Zip, pause?: () => Promise<void>): Promise<string> {
  const chunks: Uint8Array[] = [];
  await new Promise<void>((resolve, reject) => {
    const stream = zip.generateInternalStream({ type: "uint8array", compression: "DEFLATE", streamFiles: true });
    // Stopped and started again only when a turn is used up: each start
    // waits for the library's next step, and a file of hundreds of parts
    // took seconds when every piece did.
    let since = performance.now();
    stream.on("data", (chunk: Uint8Array) => {
      chunks.push(chunk);
      if (!pause || performance.now() - since < zipTurnMs) return;
      stream.pause();
      pause().then(() => {
        since = performance.now();
        stream.resume();
      }, reject);
    });
    stream.on("error", reject);
    stream.on("end", () => resolve());
    stream.resume();
  });
  const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += base64Piece) {
    const piece = bytes.subarray(start, start + base64Piece);
    let binary = "";
    for (let i = 0; i < piece.length; i += 8192) binary += String.fromCharCode(...piece.subarray(i, i + 8192));
    parts.push(btoa(binary));
    await pause?.();
  }
  return parts.join("");
}

export async function addSlideTransitions(base64: string, slideCount: number): Promise<string> {
  const JSZip = await loadJSZip();
  const zip = await JSZip.loadAsync(base64, { base64: true });
  await addTransitionsTo(zip, slideCount);
  return zip.generateAsync({ type: "base64", compression: "DEFLATE" });
}

/**
 * The presentation's zip as the library makes it, taken before the library
 * writes it out: it writes the whole file in one go, and every slide of it
 * would then be read back out of it for its fade.
 */
async function presentationZip(pres: PptxGenJS): Promise<Zip> {
  const JSZip = await loadJSZip();
  const proto = JSZip.prototype as { generateAsync: (this: Zip, ...args: unknown[]) => Promise<unknown> };
  const own = proto.generateAsync;
  let taken: Zip | null = null;
  proto.generateAsync = function (this: Zip) {
    taken = this;
    return Promise.resolve("");
  };
  try {
    await pres.write({ outputType: "base64" });
  } finally {
    proto.generateAsync = own;
  }
  if (!taken) throw new Error("the presentation was not written");
  return taken;
}

// --- the file ------------------------------------------------------------------------------

export type PptxClass = new () => PptxGenJS;

/** The file of a recording, as base64, with the fades between its slides; `pause` between its pieces. */
export async function writeRecording(Pptx: PptxClass, recording: PptxRecording, pause?: () => Promise<void>): Promise<string> {
  const pres = new Pptx();
  pres.layout = recording.layout;
  for (const calls of recording.slides) {
    await pause?.();
    playSlide(pres.addSlide(), calls);
  }
  await pause?.();
  const zip = await presentationZip(pres);
  await pause?.();
  await addTransitionsTo(zip, recording.slides.length, pause);
  return zipAsBase64(zip, pause);
}
