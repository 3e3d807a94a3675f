import { describe, expect, it } from "vitest";
import {
  imageMimeType,
  joinPath,
  localAssetPath,
  parentDir,
  resolveMediaSrc,
  rewriteHtmlSrcs,
  videoMimeType,
} from "./mediaPaths";

const file = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

describe("joinPath and parentDir", () => {
  it.each([
    ["/home/u/talk", "assets/a.png", "/home/u/talk/assets/a.png"],
    ["/home/u/talk/", "./a.png", "/home/u/talk/a.png"],
    ["/home/u/talk", "../img/x.png", "/home/u/img/x.png"],
    ["/home", "../../../x.png", "/x.png"],
    ["/home/u", "a//b\\c.png", "/home/u/a/b/c.png"],
    ["C:\\decks", "assets/a b.png", "C:\\decks\\assets\\a b.png"],
    ["C:\\decks", "..\\..\\x.png", "C:\\x.png"],
    ["\\\\server\\share", "a.png", "\\server\\share\\a.png"],
    // Outside Windows form a backslash in the folder is part of a name.
    ["/home/a\\b", "x.png", "/home/a\\b/x.png"],
  ])("joinPath(%j, %j) is %j", (folder, relative, joined) => {
    expect(joinPath(folder, relative)).toBe(joined);
  });

  it.each([
    ["/home/u/talk.md", "/home/u"],
    ["C:\\decks\\talk.md", "C:\\decks"],
    ["/talk.md", ""],
    ["talk.md", ""],
    ["a/b\\c", "a/b"],
  ])("parentDir(%j) is %j", (path, parent) => {
    expect(parentDir(path)).toBe(parent);
  });
});

describe("localAssetPath and resolveMediaSrc", () => {
  const urls = new Map([["/deck/assets/known.png", "data:image/png;base64,AAAA"]]);
  // [source, folder, local path, what the slide loads]
  it.each([
    ["/abs/pic.PNG", "/deck", "/abs/pic.PNG", file("/abs/pic.PNG")],
    ["/abs/pic.png?v=2#top", "/deck", "/abs/pic.png", file("/abs/pic.png")],
    ["assets/a%20b.png", "C:\\decks", "C:\\decks\\assets\\a b.png", file("C:/decks/assets/a b.png")],
    ["../img/x.PNG?v=2", "/home/u/talk", "/home/u/img/x.PNG", file("/home/u/img/x.PNG")],
    ["assets/known.png", "/deck", "/deck/assets/known.png", "data:image/png;base64,AAAA"],
    ["clip.webm#t=2", "/deck", "/deck/clip.webm", file("/deck/clip.webm")],
    ["D:/media/clip.mkv", "", "D:/media/clip.mkv", file("D:/media/clip.mkv")],
    ["bad%zz.png", "/deck", "/deck/bad%zz.png", file("/deck/bad%zz.png")],
    // An encoded backslash is part of the file's name; one written out still separates.
    ["c%20%5C%20d.png", "/deck", "/deck/c \\ d.png", file("/deck/c \\ d.png")],
    ["img\\a%5Cb.png", "/deck", "/deck/img/a\\b.png", file("/deck/img/a\\b.png")],
    ["/deck/c%20%5C%20d.png", "/elsewhere", "/deck/c \\ d.png", file("/deck/c \\ d.png")],
    // A "#" or "?" is part of a file's name unless a media file's name ends before it;
    // encoded, it is always part of the name.
    ["pics/a#1.png", "/deck", "/deck/pics/a#1.png", file("/deck/pics/a#1.png")],
    ["pics/b%231.png", "/deck", "/deck/pics/b#1.png", file("/deck/pics/b#1.png")],
    ["pics%20dir/hash#2.JPG", "/deck", "/deck/pics dir/hash#2.JPG", file("/deck/pics dir/hash#2.JPG")],
    ["what?.png", "/deck", "/deck/what?.png", file("/deck/what?.png")],
    ["x.png%3Fv=2", "/deck", "/deck/x.png?v=2", file("/deck/x.png?v=2")],
    ["x.png?v=2#a.png", "/deck", "/deck/x.png?v=2#a.png", file("/deck/x.png?v=2#a.png")],
    ["take#3/clip.mp4#t=5", "/deck", "/deck/take#3/clip.mp4", file("/deck/take#3/clip.mp4")],
    ["/abs/n%C3%BCm#1.webp", "/deck", "/abs/nüm#1.webp", file("/abs/nüm#1.webp")],
    ["ordner/bild #1 ä.png", "C:\\decks", "C:\\decks\\ordner\\bild #1 ä.png", file("C:/decks/ordner/bild #1 ä.png")],
    ["a%5Cb#1.gif", "/deck", "/deck/a\\b#1.gif", file("/deck/a\\b#1.gif")],
    // No media extension: not preloaded, still a local file.
    ["/abs/readme", "/deck", "", file("/abs/readme")],
    ["notes/file.pdf", "/deck", "", file("/deck/notes/file.pdf")],
    // A deck without a folder keeps relative paths, decoded.
    ["assets/a%20b.png", "", "", "assets/a b.png"],
    // URLs of any scheme are left alone, with or without "//".
    ["https://example.com/a.png", "/deck", "", "https://example.com/a.png"],
    ["HTTP://example.com/a.png", "/deck", "", "HTTP://example.com/a.png"],
    ["data:image/png;base64,AAAA", "/deck", "", "data:image/png;base64,AAAA"],
    ["blob:wexa://localhost/0a1b.png", "/deck", "", "blob:wexa://localhost/0a1b.png"],
    ["mailto:someone@example.com?x.png", "/deck", "", "mailto:someone@example.com?x.png"],
    ["asset://localhost/%2Fx.png", "/deck", "", "asset://localhost/%2Fx.png"],
    ["wexa://localhost/logo.svg", "/deck", "", "wexa://localhost/logo.svg"],
  ])("%j in %j", (src, folder, local, resolved) => {
    expect(localAssetPath(src, folder)).toBe(local);
    expect(resolveMediaSrc(src, folder, urls)).toBe(resolved);
  });
});

describe("rewriteHtmlSrcs", () => {
  const urls = new Map([["/deck/a.png", "data:image/png;base64,AAAA"]]);
  it("resolves every double-quoted src and leaves the rest of the markup", () => {
    const html = '<b>x</b><img src="a.png" alt="src=&quot;a.png&quot;"> <img data-src="a.png"> <img src="/y.gif">';
    expect(rewriteHtmlSrcs(html, "/deck", urls)).toBe(
      `<b>x</b><img src="data:image/png;base64,AAAA" alt="src=&quot;a.png&quot;"> <img data-src="a.png"> <img src="${file("/y.gif")}">`,
    );
  });

  it.each([
    ["a%22 onerror=%22x.png", ""],
    ["a%22%3E%3Cscript%3E.png", ""],
    ["a&amp;b%22.png", "/deck"],
  ])("a decoded quote in %j never ends the attribute (folder %j)", (src, folder) => {
    const out = rewriteHtmlSrcs(`<img src="${src}">`, folder, new Map());
    const doc = new DOMParser().parseFromString(out, "text/html");
    const img = doc.querySelector("img")!;
    expect(img.getAttributeNames()).toEqual(["src"]);
    expect(doc.querySelector("script")).toBeNull();
    expect(img.getAttribute("src")).toBe(resolveMediaSrc(src.replace("&amp;", "&"), folder, new Map()));
  });
});

describe("media types", () => {
  it.each([
    ["a.jpg", "image/jpeg"],
    ["a.JPEG", "image/jpeg"],
    ["a.svg?v=1", "image/svg+xml"],
    ["a.gif#x", "image/gif"],
    ["a.webp", "image/webp"],
    ["a.bmp", "image/bmp"],
    ["a.avif", "image/avif"],
    ["a.ico", "image/x-icon"],
    ["a.tif", "image/tiff"],
    ["a.TIFF", "image/tiff"],
    ["a.png", "image/png"],
    ["a.svg.bak", "image/png"],
    ["noext", "image/png"],
  ])("imageMimeType(%j) is %j", (path, type) => {
    expect(imageMimeType(path)).toBe(type);
  });

  it.each([
    ["a.webm", "video/webm"],
    ["a.OGV", "video/ogg"],
    ["a.mov?x=1", "video/quicktime"],
    ["a.m4v", "video/x-m4v"],
    ["a.mkv", "video/x-matroska"],
    ["a.mp4", "video/mp4"],
    ["a.avi", "video/mp4"],
    ["dir.webm/clip", "video/mp4"],
  ])("videoMimeType(%j) is %j", (path, type) => {
    expect(videoMimeType(path)).toBe(type);
  });
});
