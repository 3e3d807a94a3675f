import { beforeEach, describe, expect, it, vi } from "vitest";

// A plain stand-in: the copy command's answer, and the calls made.
const shell = { answer: (): Promise<unknown> => Promise.resolve(null), calls: [] as unknown[][] };
vi.mock("../shell", () => ({
  invoke: (...args: unknown[]) => {
    shell.calls.push(args);
    return shell.answer();
  },
}));

const { copyMediaToAssets, escapeMediaPath, imageExtensionPattern, insertDroppedMedia, isMediaPath, relativePath, videoExtensionPattern } =
  await import("./media");
const { parseDeck } = await import("../deck");

describe("relativePath", () => {
  it.each([
    ["/deck/talk.md", "/deck/img/a.png", "img/a.png"],
    ["/deck/talk.md", "/deck/a.png", "a.png"],
    ["/deck/sub/talk.md", "/deck/img/a.png", "../img/a.png"],
    ["C:\\deck\\talk.md", "C:\\deck\\img\\a.png", "img/a.png"],
    ["/deck/talk.md", "/deck/talk.md", "talk.md"],
    ["/a/b/c/talk.md", "/a/x/y.png", "../../x/y.png"],
    ["C:\\deck\\talk.md", "C:\\deck\\img\\x (1).png", "img/x (1).png"],
    ["\\\\srv\\deck\\talk.md", "\\\\srv\\deck\\img\\a.png", "img/a.png"],
    // Outside Windows form a backslash is part of a name.
    ["/deck/talk.md", "/deck/c \\ d.png", "c \\ d.png"],
    ["/de\\ck/talk.md", "/de\\ck/img/a.png", "img/a.png"],
    ["/deck/talk.md", "/de\\ck/a.png", "../de\\ck/a.png"],
  ])("from %s to %s is %s", (from, to, expected) => {
    expect(relativePath(from, to)).toBe(expected);
  });
});

it("escapeMediaPath encodes spaces and parentheses and leaves % and # alone", () => {
  expect(escapeMediaPath("my pic (1)%#.png")).toBe("my%20pic%20%281%29%#.png");
});

it("escapeMediaPath encodes what would end the line or read as Markdown", () => {
  expect(escapeMediaPath("a\n\r\tb<c>[d]\\e\u0000\u007f\u2028.png")).toBe(
    "a%0A%0D%09b%3Cc%3E%5Bd%5D%5Ce%00%7F%E2%80%A8.png",
  );
});

describe("copyMediaToAssets", () => {
  beforeEach(() => {
    shell.calls = [];
  });

  it("references a file inside the deck's folder where it lies, without copying", async () => {
    const warn = vi.fn();
    expect(await copyMediaToAssets("/deck/pics/my pic.png", "/deck/talk.md", warn)).toBe("pics/my%20pic.png");
    expect(shell.calls).toEqual([]);
  });

  it("copies a file from elsewhere (a sibling folder with the same prefix too) into assets", async () => {
    shell.answer = async () => "bg (2).png";
    expect(await copyMediaToAssets("/deck-old/bg.png", "/deck/talk.md", vi.fn())).toBe("assets/bg%20%282%29.png");
    expect(shell.calls).toEqual([["copy_image_to_assets", { src: "/deck-old/bg.png", destDir: "/deck" }]]);
  });

  it("copies a file whose path differs from the deck's folder only in letter case", async () => {
    shell.answer = async () => "a.png";
    expect(await copyMediaToAssets("/Deck/a.png", "/deck/talk.md", vi.fn())).toBe("assets/a.png");
    expect(shell.calls).toEqual([["copy_image_to_assets", { src: "/Deck/a.png", destDir: "/deck" }]]);
  });

  it.each([
    ["inside the folder, Windows form", "C:\\deck\\img\\x (1).png", "C:\\deck\\talk.md", "img/x%20%281%29.png", 0],
    ["outside the folder, Windows form", "C:\\other\\img\\x (1).png", "C:\\deck\\talk.md", "assets/x__1_.png", 1],
  ])("%s", async (_what, src, doc, expected, copies) => {
    shell.answer = async () => "x__1_.png";
    expect(await copyMediaToAssets(src, doc, vi.fn())).toBe(expected);
    expect(shell.calls.length).toBe(copies);
  });

  it("answers null and warns when the copy fails", async () => {
    shell.answer = async () => {
      throw "Failed to read file: gone";
    };
    const warn = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await copyMediaToAssets("/elsewhere/bg.png", "/deck/talk.md", warn)).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^Could not copy media/));
    expect(error).toHaveBeenCalledWith("[Wexa] copy media to assets failed:", "Failed to read file: gone");
    // With a translator the notice is the user's language.
    await copyMediaToAssets("/elsewhere/bg.png", "/deck/talk.md", warn, (key) => `<${key}>`);
    expect(warn).toHaveBeenLastCalledWith("<editor.couldNotCopyMedia>");
    error.mockRestore();
  });
});

describe("insertDroppedMedia", () => {
  beforeEach(() => {
    shell.calls = [];
    shell.answer = async () => "stored (1).png";
  });

  it.each([
    ["/deck/pics/holiday.final.png", "![holiday.final](pics/holiday.final.png)"],
    ["/deck/clips/Intro Take.MP4", "!video[Intro Take](clips/Intro%20Take.MP4)"],
    ["/elsewhere/x.png", "![x](assets/stored%20%281%29.png)"],
    ["/elsewhere/noext", "![noext](assets/stored%20%281%29.png)"],
  ])("%s becomes %s", async (src, expected) => {
    expect(await insertDroppedMedia(src, "/deck/talk.md", vi.fn())).toBe(expected);
  });

  // A file name is the user's data, not Markdown: whatever it holds, the
  // line inserted stays one picture on the slide it was dropped on.
  it.each([
    ["/deck/pics/a\n\n---\n\n# Injected slide\n\n![b.png", "a\n\n---\n\n# Injected slide\n\n![b"],
    ["/deck/pics/x](javascript:alert(1)) <img src=x onerror=alert(1)>.png", "x](javascript:alert(1)) <img src=x onerror=alert(1)>"],
    ["/elsewhere/x](javascript:alert(1)) <img src=x onerror=alert(1)>.png", "x](javascript:alert(1)) <img src=x onerror=alert(1)>"],
    ["/deck/pics/`]` <b>] [c](d).png", "`]` <b>] [c](d)"],
    ["/deck/pics/c \\ d.png", "c \\ d"],
    ["/elsewhere/c \\ d.png", "c \\ d"],
  ])("a dropped file named %j stays one picture", async (src, name) => {
    const line = await insertDroppedMedia(src, "/deck/talk.md", vi.fn());
    expect(line).not.toMatch(/[\n\r]/);
    // Simple scanners of the text (Copy with Assets collecting pictures)
    // read the whole line as the one picture too.
    expect(line).toMatch(/^!\[[^\]]*\]\([^)]+\)$/);
    const deck = parseDeck(`# Slide\n\n${line}\n`);
    expect(deck.slides).toHaveLength(1);
    const elements = deck.slides[0].elements;
    expect(elements).toHaveLength(1);
    expect(elements[0]).toMatchObject({ type: "image", alt: name.replace(/\n+/g, " ") });
    const src0 = (elements[0] as { src: string }).src;
    if (src.startsWith("/deck/")) expect(decodeURIComponent(src0)).toBe(src.slice("/deck/".length));
    else expect(src0).toBe("assets/stored%20%281%29.png");
  });

  it("answers null when the copy failed", async () => {
    shell.answer = async () => {
      throw "Cannot copy image: denied";
    };
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await insertDroppedMedia("/elsewhere/x.png", "/deck/talk.md", vi.fn())).toBeNull();
    error.mockRestore();
  });
});

describe("media extensions", () => {
  it.each([
    ["a.png", "image"], ["a.JPG", "image"], ["a.jpeg", "image"], ["a.gif", "image"], ["a.svg", "image"],
    ["a.webp", "image"], ["a.bmp", "image"], ["a.ico", "image"], ["a.avif", "image"], ["a.tif", "image"],
    ["a.TIFF", "image"], ["a.mp4", "video"], ["a.webm", "video"], ["a.ogv", "video"], ["a.MOV", "video"],
    ["a.m4v", "video"], ["a.mkv", "video"], ["a.pdf", "none"], ["a.png.txt", "none"], ["png", "none"],
    ["a.pngx", "none"], ["/dir.png/file", "none"],
  ])("%s is %s", (path, kind) => {
    expect(imageExtensionPattern.test(path)).toBe(kind === "image");
    expect(videoExtensionPattern.test(path)).toBe(kind === "video");
    expect(isMediaPath(path)).toBe(kind !== "none");
  });
});
