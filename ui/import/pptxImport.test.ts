import { describe, expect, it } from "vitest";
import { importPptx, markdownTarget, proposedMarkdownPath, targetFolder } from "./pptxImport";
import { pptxLimits } from "./pptx";
import { centralDirectory, declaredPastLimits } from "./pptxJob";
import { buildPptx, picture, shape, toBase64 } from "./testing/pptxFixture";

describe("PowerPoint import paths", () => {
  it.each([
    ["/a/Talk.pptx", "/a/Talk.md"],
    ["/a/Talk.PPTX", "/a/Talk.md"],
    ["/a/pptx.pptx.pptx", "/a/pptx.pptx.md"],
    ["/a/Talk.ppt", "/a/Talk.ppt"],
  ])("proposes %s → %s", (from, to) => {
    expect(proposedMarkdownPath(from)).toBe(to);
  });

  it.each([
    ["/a/deck", "/a/deck.md"],
    ["/a/deck.MD", "/a/deck.MD"],
    ["/a/deck.markdown", "/a/deck.markdown.md"],
    ["/a/deck.md.txt", "/a/deck.md.txt.md"],
  ])("writes %s as %s", (chosen, target) => {
    expect(markdownTarget(chosen)).toBe(target);
  });

  it.each([
    ["/home/u/deck.md", "/home/u"],
    ["C:\\Users\\u\\deck.md", "C:\\Users\\u"],
    ["/home/u\\odd/deck.md", "/home/u\\odd"],
  ])("the pictures of %s go beside it in %s", (target, folder) => {
    expect(targetFolder(target)).toBe(folder);
  });
});

describe("importPptx", () => {
  it("reads, parses, generates and saves in turn; pictures go to the target's folder", async () => {
    const zip = await buildPptx({
      slides: [{ tree: shape({ ph: "ctrTitle", paras: ["Hi"] }) + picture("r1", 9000), rels: { r1: "../media/i.png" } }],
      files: { "ppt/media/i.png": new Uint8Array([1, 2, 3]) },
    });
    const stages: string[] = [];
    const written: [string, string][] = [];
    const assets: string[] = [];
    const result = await importPptx("/in/a.pptx", "/out/deck.md", (s) => stages.push(s), {
      io: {
        readFile: async () => toBase64(zip),
        writeAsset: async (_data, filename, destDir) => {
          assets.push(`${destDir}|${filename}`);
          return filename;
        },
      },
      writeFile: async (path, content) => {
        written.push([path, content]);
      },
    });
    expect(stages).toEqual(["reading", "parsing", "generating", "saving"]);
    expect(assets).toEqual(["/out|pptx_slide1_img1.png"]);
    expect(written).toEqual([["/out/deck.md", result.markdown]]);
    expect(result.markdown).toContain("# Hi\n\n![](assets/pptx_slide1_img1.png)\n");
    expect([result.slideCount, result.warnings]).toEqual([1, []]);
  });
});

describe("the archive's directory read from the end of the file", () => {
  it("finds the directory and judges the declared sizes before the rest is read", async () => {
    const zip = await buildPptx({
      slides: [{ tree: shape({ paras: ["x"] }) }],
      files: { "ppt/media/video.mp4": new Uint8Array(200 * 1024) },
    });
    const dir = centralDirectory(zip.subarray(Math.max(0, zip.length - 1000)), zip.length);
    expect(dir).not.toBeNull();
    const directory = zip.subarray(dir!.offset, dir!.offset + dir!.size);
    // Four files and the folders the archive lists.
    expect(dir!.entries).toBe(8);
    expect(declaredPastLimits(directory, pptxLimits)).toBeNull();
    // The video over the bound for one entry is skipped on its own, and no longer counts to the total.
    expect(declaredPastLimits(directory, { ...pptxLimits, entryBytes: 100 * 1024 })).toBeNull();
    expect(declaredPastLimits(directory, { ...pptxLimits, entryBytes: 100 * 1024, totalBytes: 150 * 1024 })).toBeNull();
    expect(declaredPastLimits(directory, { ...pptxLimits, totalBytes: 150 * 1024 })).toMatch(/its parts add up to more than 150 KB$/);
    expect(declaredPastLimits(directory, { ...pptxLimits, entries: 7 })).toMatch(/it holds 8 entries, more than 7$/);
    expect(declaredPastLimits(directory, { ...pptxLimits, xmlTotalBytes: 100 })).toMatch(/XML parts add up to more than 100 bytes$/);
    expect(centralDirectory(new TextEncoder().encode("no archive here at all, just words"), 34)).toBeNull();
  });
});
