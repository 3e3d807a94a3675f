// Local pictures and videos whose names hold characters a URL gives a
// meaning of its own ("#", "?", "%", a space, a backslash, letters beyond
// ASCII), from the deck's text to what every view and export reads.
import { describe, expect, it, vi } from "vitest";
import { parseSlide, type SlideElement } from "../deck";
import { localAssetPath, resolveMediaSrc } from "../render";
import { withDeckAddresses } from "./orchestration";
import { drawPicture } from "./pptxContent";
import { inlineMediaSource, localFileUrlPath } from "./printPage";

const invoke = vi.hoisted(() => vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>());
vi.mock("../shell", () => ({
  invoke,
  openUrl: vi.fn(),
  saveFileDialog: vi.fn(),
  convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}`,
}));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

const folder = "/home/me/talk";

// [the Markdown as written, the file it names, from the deck's folder]
const names: [string, string][] = [
  ["![a](<pics/a#1.png>)", "pics/a#1.png"],
  ["![b](pics/b%231.png)", "pics/b#1.png"],
  ["![c](<pics dir/hash#2 x.jpg>)", "pics dir/hash#2 x.jpg"],
  ["![d](pics%20dir/what%3F.gif)", "pics dir/what?.gif"],
  ["![e](<pics/what?.webp>)", "pics/what?.webp"],
  ["![f](pics/a%5Cb%2350%25.svg)", "pics/a\\b#50%.svg"],
  ["![g](<bilder/größe #3.png>)", "bilder/größe #3.png"],
  ["![h](<pics/a#1.png?v=2>)", "pics/a#1.png"],
  ["!video[Take](takes/take #3.mp4)", "takes/take #3.mp4"],
  ["!video[Cut](take%234/clip.webm#t=5)", "take#4/clip.webm"],
];

function mediaOf(markdown: string): SlideElement & { src: string } {
  const el = parseSlide(`## Slide\n\n${markdown}`, 0).elements.find((e) => e.type === "image" || e.type === "video");
  if (!el || !("src" in el)) throw new Error(`no media in ${markdown}`);
  return el as SlideElement & { src: string };
}

describe("a local media file named with URL characters", () => {
  it.each(names)("%s is the file %s everywhere", async (markdown, name) => {
    const whole = `${folder}/${name}`;
    const { src, type } = mediaOf(markdown);
    // The strip, presenting and the exports' slides: preloaded from the whole
    // path, else drawn from the local-file URL that names it.
    expect(localAssetPath(src, folder)).toBe(whole);
    const drawn = resolveMediaSrc(src, folder, new Map());
    expect(localFileUrlPath(drawn)).toBe(whole);
    expect(resolveMediaSrc(src, folder, new Map([[whole, "data:image/png;base64,AAAA"]]))).toBe("data:image/png;base64,AAAA");

    // The print page (PDF, printing, HTML) and the PowerPoint pictures read the whole path.
    invoke.mockReset();
    invoke.mockResolvedValue("AAAA");
    const inlined = await inlineMediaSource(drawn, type === "video" ? "video" : "image");
    expect(invoke).toHaveBeenCalledWith("read_file_b64", { path: whole });
    expect(inlined).toMatch(/^data:(image|video)\/[a-z0-9+.-]+;base64,AAAA$/);

    // Not there: the PowerPoint warning names the whole path…
    const warnings: string[] = [];
    drawPicture({ addImage: vi.fn() } as never, drawn, { x: 0, y: 0, w: 1, h: 1 }, warnings);
    expect(warnings).toEqual([`Image skipped (could not be fetched): “${whole}”`]);
    // …and the HTML file addresses it so that a browser finds that very file.
    const html = withDeckAddresses(`<img src="${drawn}">`, [drawn], folder);
    const address = /src="([^"]*)"/.exec(html)![1];
    expect(decodeURIComponent(new URL(address, `file://${folder}/`).pathname)).toBe(whole);
  });
});
