import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDeckParser, parseDeck, type Slide } from "../deck";
import {
  clearMediaCache,
  collectMediaPaths,
  inlineMediaBudget,
  inlineMediaLimit,
  mediaDataUrl,
  preloadMedia,
  previewSide,
  resolveSlides,
  useResolvedSlides,
  type MediaRead,
} from "./mediaPreload";
import { localFileUrlPath } from "../export/printPage";
import { PICTURE_REFUSED } from "./refusedPicture";

const invoke = vi.hoisted(() => vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>());
vi.mock("../shell", async (original) => ({ ...(await original<typeof import("../shell")>()), invoke }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const file = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

// A stand-in for the native side: files with their size, time and content.
interface Disk {
  [path: string]: { size: number; mtimeMs: number; data: string };
}
let disk: Disk;
let sent: string[];
// Every read asked for: "full" or the preview's side, and the path.
let asked: string[];
beforeEach(() => {
  sent = [];
  asked = [];
  clearMediaCache();
  disk = {};
  invoke.mockReset();
  invoke.mockImplementation(async (name, args) => {
    expect(["read_media_b64", "read_media_preview"]).toContain(name);
    const preview = name === "read_media_preview";
    asked.push(`${preview ? args.longest : "full"} ${args.path}`);
    const f = disk[args.path as string];
    if (!f) throw "Failed to read file: No such file or directory";
    const answer: MediaRead = { size: f.size, mtimeMs: f.mtimeMs };
    const unchanged = f.size === args.knownSize && f.mtimeMs === args.knownMtime;
    if (!unchanged && preview) {
      // Every file of these tests can be drawn small.
      answer.data = `small${args.longest}`;
      answer.type = "image/jpeg";
    } else if (!unchanged && f.size <= (args.maxBytes as number)) {
      answer.data = f.data;
      sent.push(args.path as string);
    }
    return answer;
  });
});
afterEach(() => vi.restoreAllMocks());

const deck = (text: string) => parseDeck(text).slides;

describe("collecting and reading media", () => {
  it("takes backgrounds, images, videos and list-item and paragraph markup, each path once", () => {
    const slides: Slide[] = deck(
      "![bg](bg.png)\n\n## A\n\n![x](assets/a%20b.png)\n\n---\n\n!video[v](clip.webm)\n\n![again](assets/a b.png)\n\n---\n\n" +
        "![](https://example.com/w.png)\n\n![](notes.pdf)\n\n![](/abs/p.JPG?v=1)",
    );
    slides[2] = {
      ...slides[2],
      elements: [
        ...slides[2].elements,
        { type: "paragraph", text: "", html: '<img src="/in/para.gif">' },
        { type: "list", ordered: false, items: [{ text: "", html: "", children: [{ text: "", html: '<img src="deep.svg">', children: [] }] }] },
        { type: "table", headers: ['<img src="/in/table.png">'], rows: [], align: [] },
      ],
    };
    expect(collectMediaPaths(slides, "/deck").sort()).toEqual(
      ["/abs/p.JPG", "/deck/assets/a b.png", "/deck/bg.png", "/deck/clip.webm", "/deck/deep.svg", "/in/para.gif"].sort(),
    );
    expect(collectMediaPaths(slides, "")).toEqual(["/abs/p.JPG", "/in/para.gif"]);
  });

  it("makes data URLs, leaves out failures and large files, and sends unchanged files only once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    disk = {
      "/d/a.png": { size: 3, mtimeMs: 1, data: "QUJD" },
      "/d/v.webm": { size: 3, mtimeMs: 1, data: "V0VC" },
      "/d/big.mp4": { size: inlineMediaLimit + 1, mtimeMs: 1, data: "never" },
    };
    const paths = ["/d/a.png", "/d/v.webm", "/d/big.mp4", "/d/gone.svg"];
    const first = await preloadMedia(paths);
    expect([...first]).toEqual([
      ["/d/a.png", "data:image/png;base64,QUJD"],
      ["/d/v.webm", "data:video/webm;base64,V0VC"],
    ]);
    expect(warn).toHaveBeenCalledWith("[Wexa] read_file_b64 failed for", "/d/gone.svg", "Failed to read file: No such file or directory");

    expect(sent).toEqual(["/d/a.png", "/d/v.webm"]);
    const again = await preloadMedia(paths);
    expect(again).toEqual(first);
    expect(sent).toHaveLength(2);

    disk["/d/a.png"] = { size: 3, mtimeMs: 2, data: "TkVX" };
    expect((await preloadMedia(["/d/a.png"])).get("/d/a.png")).toBe("data:image/png;base64,TkVX");
    expect(sent).toHaveLength(3);
  });
});

describe("the shared cache of data URLs", () => {
  it("keeps at most 16 MB of text, dropping the least recently read files first", async () => {
    // Five files of 4.5 MB of text each: the first no longer fits once the fifth is read.
    const data = "B".repeat(4.5 * 1024 * 1024);
    for (let i = 0; i < 5; i++) disk[`/d/f${i}.png`] = { size: data.length, mtimeMs: 1, data };
    for (let i = 0; i < 5; i++) await mediaDataUrl(`/d/f${i}.png`);
    expect(sent).toHaveLength(5);
    // Still held: asked again, nothing is sent.
    await mediaDataUrl("/d/f4.png");
    await mediaDataUrl("/d/f2.png");
    expect(sent).toHaveLength(5);
    // Dropped: its bytes are sent again.
    expect(await mediaDataUrl("/d/f0.png")).toBe(`data:image/png;base64,${data}`);
    expect(sent).toHaveLength(6);
  });
});

describe("resolving slides", () => {
  const text =
    "# Deck\n\n---\n\n<!-- hidden -->\n## Backup\n\n---\n\n## Contents\n\n!toc\n\n---\n\n## Pic\n\n![p](assets/p.png)\n\n---\n\n## More contents\n\n!toc\n\n---\n\nno title";
  it("fills every table of contents without the title slide, hidden slides and itself", () => {
    const slides = resolveSlides(deck(text), "/deck", new Map());
    const toc = (s: Slide) => s.elements.find((e) => e.type === "toc");
    expect(toc(slides[2])).toMatchObject({ entries: [{ title: "Pic", index: 3 }, { title: "More contents", index: 4 }] });
    expect(toc(slides[4])).toMatchObject({ entries: [{ title: "Contents", index: 2 }, { title: "Pic", index: 3 }] });
    expect(slides[3].elements[0]).toMatchObject({ src: file("/deck/assets/p.png") });
  });

  it("chooses the layout of a long table of contents again, unless a comment fixed it", () => {
    const many = Array.from({ length: 14 }, (_, i) => `## Topic ${i}`).join("\n\n---\n\n");
    const slides = resolveSlides(deck(`## Contents\n\n!toc\n\n---\n\n<!-- layout: title-content -->\n## Fixed\n\n!toc\n\n---\n\n${many}`), "", new Map());
    expect(slides[0].layout).toBe("two-column");
    expect(slides[1].layout).toBe("title-content");
  });

  it("reuses records without a table of contents from the cache", () => {
    const slides = deck(text);
    const cache = new WeakMap<Slide, Slide>();
    const a = resolveSlides(slides, "/deck", new Map(), cache);
    const b = resolveSlides(slides, "/deck", new Map(), cache);
    expect(b[3]).toBe(a[3]);
    expect(b[2]).not.toBe(a[2]);
  });

  it("after an edit, a table of contents at an unchanged place still follows the titles", () => {
    const parser = createDeckParser();
    const before = parser.parse(text).slides;
    const a = resolveSlides(before, "/deck", new Map(), new WeakMap());
    const after = parser.parse(text.replace("## Pic", "## Picture")).slides;
    expect(after[2]).toBe(before[2]);
    const b = resolveSlides(after, "/deck", new Map(), new WeakMap(), { input: before, output: a });
    expect(b[1]).toBe(a[1]);
    expect(b[2].elements.find((e) => e.type === "toc")).toMatchObject({ entries: [{ title: "Picture" }, { title: "More contents" }] });
  });
});

describe("useResolvedSlides", () => {
  it("shows local-file URLs first and the data URL once read, unchanged across edits", async () => {
    disk = { "/deck/assets/p.png": { size: 3, mtimeMs: 1, data: "QUJD" } };
    const seen: Slide[][] = [];
    function View({ slides }: { slides: Slide[] }) {
      seen.push(useResolvedSlides(slides, "/deck"));
      return null;
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    const first = deck("## Pic\n\n![p](assets/p.png)");
    await act(async () => root.render(<View slides={first} />));
    const src = (s: Slide[]) => (s[0].elements[0] as { src: string }).src;
    expect(src(seen[0])).toBe(file("/deck/assets/p.png"));
    expect(src(seen[seen.length - 1])).toBe("data:image/png;base64,QUJD");

    const shown = seen[seen.length - 1];
    const edited = deck("## Pic\n\n![p](assets/p.png)\n\n---\n\n## New");
    await act(async () => root.render(<View slides={edited} />));
    expect(seen[seen.length - 1][0]).toBe(shown[0]);
    act(() => root.unmount());
  });

  // A deck of `count` slides, each with a picture of its own.
  const pictures = (count: number) => Array.from({ length: count }, (_, i) => `## S${i}\n\n![](p${i}.png)`).join("\n\n---\n\n");
  const srcs = (slides: readonly Slide[]) => slides.map((s) => (s.elements.find((e) => e.type === "image") as { src: string } | undefined)?.src);

  function mount(options?: { preview?: number }) {
    const seen: Slide[][] = [];
    function View({ slides }: { slides: Slide[] }) {
      seen.push(useResolvedSlides(slides, "/deck", options));
      return null;
    }
    const root = createRoot(document.createElement("div"));
    return {
      seen,
      last: () => seen[seen.length - 1],
      show: (slides: Slide[]) => act(async () => root.render(<View slides={slides} />)),
      unmount: () => act(() => root.unmount()),
    };
  }

  it("after a key reads only the edited slide's files, and every file again when the window is back in focus", async () => {
    for (let i = 0; i < 5; i++) disk[`/deck/p${i}.png`] = { size: 3, mtimeMs: 1, data: `D${i}` };
    const parser = createDeckParser();
    const view = mount();
    let text = pictures(5);
    await view.show(parser.parse(text).slides);
    expect(asked.sort()).toEqual([0, 1, 2, 3, 4].map((i) => `full /deck/p${i}.png`));
    expect(srcs(view.last())).toEqual([0, 1, 2, 3, 4].map((i) => `data:image/png;base64,D${i}`));

    asked = [];
    text = text.replace("## S2", "## S2 edited");
    await view.show(parser.parse(text).slides);
    expect(asked).toEqual(["full /deck/p2.png"]);
    text = text.replace("## S4", "## S4\n\nno picture added");
    text = text.replace("![](p4.png)", "");
    asked = [];
    await view.show(parser.parse(text).slides);
    expect(asked).toEqual([]);
    expect(srcs(view.last())[4]).toBeUndefined();

    disk["/deck/p1.png"] = { size: 3, mtimeMs: 2, data: "NEW" };
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(asked.sort()).toEqual([0, 1, 2, 3].map((i) => `full /deck/p${i}.png`));
    expect(srcs(view.last())[1]).toBe("data:image/png;base64,NEW");
    view.unmount();
  });

  it("after keys in a slide without pictures reads nothing, and a picture typed into it at once", async () => {
    for (let i = 0; i < 3; i++) disk[`/deck/p${i}.png`] = { size: 3, mtimeMs: 1, data: `D${i}` };
    disk["/deck/typed.png"] = { size: 3, mtimeMs: 1, data: "T" };
    const parser = createDeckParser();
    const view = mount();
    let text = `${pictures(3)}\n\n---\n\n## Words`;
    await view.show(parser.parse(text).slides);
    const shown = view.last();
    for (const typed of ["## Words a", "## Words ab"]) {
      asked = [];
      const previous = text;
      text = text.replace(/## Words.*/, typed);
      await view.show(parser.parse(text, { previous, prefix: previous.length - 1, suffix: 0 }).slides);
      expect(asked).toEqual([]);
      expect(view.last().slice(0, 3)).toEqual(shown.slice(0, 3));
    }
    asked = [];
    text += "\n\n![](typed.png)";
    await view.show(parser.parse(text).slides);
    expect(asked).toEqual(["full /deck/typed.png"]);
    expect(srcs(view.last())[3]).toBe("data:image/png;base64,T");
    view.unmount();
  });

  it("inlines full-size files only while the view's budget has room; the rest keep their local-file URL", async () => {
    // Each file's data URL takes a little over 40 % of the budget.
    const size = Math.floor(inlineMediaBudget * 0.3);
    const data = "A".repeat(Math.ceil((size * 4) / 3));
    for (let i = 0; i < 4; i++) disk[`/deck/p${i}.png`] = { size, mtimeMs: 1, data };
    const view = mount();
    await view.show(deck(pictures(4)));
    const shown = srcs(view.last());
    expect(shown.map((src) => src!.slice(0, 22))).toEqual(["data:image/png;base64,", "data:image/png;base64,", file("/deck/p2.png").slice(0, 22), file("/deck/p3.png").slice(0, 22)]);
    expect(shown.slice(2)).toEqual([file("/deck/p2.png"), file("/deck/p3.png")]);
    // Past the budget no bytes are sent.
    expect(sent).toEqual(["/deck/p0.png", "/deck/p1.png"]);
    view.unmount();
  });

  it("plays a local video past the budget from the shell's media address, which the exports read back", async () => {
    const base = "http://127.0.0.1:4321/0123456789abcdef0123456789abcdef/";
    disk["/deck/clip one.webm"] = { size: 5 * 1024 * 1024, mtimeMs: 1, data: "V" };
    disk["/deck/p0.png"] = { size: 5 * 1024 * 1024, mtimeMs: 1, data: "P" };
    const text = "## Clip\n\n!video[clip](clip%20one.webm)\n\n---\n\n## Pic\n\n![](p0.png)";
    const videoSrc = (slides: readonly Slide[]) => (slides[0].elements.find((e) => e.type === "video") as { src: string }).src;
    for (const [shell, video] of [
      [base, `${base}${encodeURIComponent("/deck/clip one.webm")}`],
      // Outside the program, or with an address not of the shell's form: the local-file URL.
      [undefined, file("/deck/clip one.webm")],
      ["https://example.com/0123456789abcdef0123456789abcdef/", file("/deck/clip one.webm")],
    ] as const) {
      window.__wexaLocalMedia = shell;
      const view = mount();
      await view.show(deck(text));
      expect(videoSrc(view.last())).toBe(video);
      expect(localFileUrlPath(videoSrc(view.last()))).toBe("/deck/clip one.webm");
      expect(srcs(view.last())[1]).toBe(file("/deck/p0.png"));
      view.unmount();
    }
    expect(sent).toEqual([]);
    delete window.__wexaLocalMedia;
  });

  it("draws a vector picture the native side refuses as a missing picture that says why, past the budget too", async () => {
    invoke.mockImplementation(async (name, args) => {
      if (args.path === "/deck/bomb.svg") throw PICTURE_REFUSED;
      const data = args.path === "/deck/plain.svg" ? "PLAIN" : "A".repeat(Math.ceil(inlineMediaBudget * 0.8));
      const answer: MediaRead = { size: (data.length * 3) / 4, mtimeMs: 1 };
      if (answer.size <= (args.maxBytes as number)) answer.data = data;
      return answer;
    });
    for (const [options, text] of [
      [undefined, "![](big.png)\n\n![](bomb.svg)\n\n![](plain.svg)"],
      [{ preview: 256 }, "![](bomb.svg)\n\n![](plain.svg)"],
    ] as const) {
      const view = mount(options);
      await view.show(deck(`## Pictures\n\n${text}`));
      const [bomb, plain] = (view.last()[0].elements.filter((e) => e.type === "image") as { src: string }[]).slice(-2).map((e) => e.src);
      expect(bomb.startsWith("data:image/svg+xml")).toBe(true);
      expect(decodeURIComponent(bomb)).toContain("document type with entities");
      expect(decodeURIComponent(bomb)).not.toContain("ENTITY");
      expect(plain).toBe("data:image/svg+xml;base64,PLAIN");
      view.unmount();
    }
  });

  it("gives thumbnails small copies at the side asked for", async () => {
    disk["/deck/p0.png"] = { size: 5_000_000, mtimeMs: 1, data: "FULL" };
    const view = mount({ preview: 512 });
    await view.show(deck(pictures(1)));
    expect(asked).toEqual(["512 /deck/p0.png"]);
    expect(srcs(view.last())).toEqual(["data:image/jpeg;base64,small512"]);
    view.unmount();
    expect([0, -1, 100, 256, 300, 512, 513, 5000].map(previewSide)).toEqual([512, 512, 256, 256, 512, 512, 1024, 4096]);
  });
});
