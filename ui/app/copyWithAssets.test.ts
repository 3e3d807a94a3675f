import { beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({
  invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => null),
  saveFileDialog: vi.fn(async (_options?: unknown): Promise<string | null> => "/out/copy"),
}));
vi.mock("../shell", () => shell);

import { collectAssetRefs, copyDefaultPath, copyWithAssets } from "./copyWithAssets";

describe("references a copy takes along", () => {
  it.each([
    [
      "![a](assets/a.png) text ![again](assets/a.png)\n<img src='assets/b.png' alt=x>\n![c](assets/c.png)",
      ["assets/a.png", "assets/b.png", "assets/c.png"],
    ],
    ['<IMG class="x" SRC="assets/b.png">', ["assets/b.png"]],
    ["![p](assets/my%20photo.png)", ["assets/my photo.png"]],
    [
      "![w](https://x.org/a.png) ![W](HTTP://x.org/b.png) ![d](data:image/png;base64,AA) ![l](asset://localhost/x.png) ![s](wexa://localhost/y.png)",
      [],
    ],
    ['![t](assets/a.png "A title")', ['assets/a.png "A title"']],
    ["![up](../shared/logo.png) ![abs](/pics/logo.png)", ["../shared/logo.png", "/pics/logo.png"]],
    ["!video[clip](assets/clip.mp4)\n<video src=\"assets/v.mp4\"></video>", []],
    ["![bg](assets/bg.jpg)\n\n# Slide", ["assets/bg.jpg"]],
  ])("%j sends %j", (text, refs) => {
    expect(collectAssetRefs(text)).toEqual(refs);
  });

  it("a target that is not valid percent-encoding stops the copy", () => {
    expect(collectAssetRefs("![x](assets/100%.png)")).toBeNull();
  });

  it.each([
    ["/d/talk.md", "/d/talk-copy.md"],
    ["/d/Talk.MARKDOWN", "/d/Talk-copy.md"],
    ["/d/notes", "/d/notes-copy.md"],
  ])("%s is offered as %s", (path, offered) => {
    expect(copyDefaultPath(path)).toBe(offered);
  });
});

describe("the copy action", () => {
  beforeEach(() => {
    shell.invoke.mockClear();
    shell.saveFileDialog.mockClear();
  });

  it("asks for a Markdown name, adds .md and sends the text as it stands", async () => {
    const onFailure = vi.fn();
    const ok = await copyWithAssets({ documentPath: "/d/deck.md", documentText: "![a](assets/a.png)", filterName: "Markdown", onFailure });
    expect(ok).toBe(true);
    expect(shell.saveFileDialog).toHaveBeenCalledWith({
      filters: [{ name: "Markdown", extensions: ["md"] }],
      defaultPath: "/d/deck-copy.md",
    });
    expect(shell.invoke).toHaveBeenCalledWith("copy_file_with_assets", {
      srcPath: "/d/deck.md",
      content: "![a](assets/a.png)",
      destPath: "/out/copy.md",
      assetRefs: ["assets/a.png"],
    });
    expect(onFailure).not.toHaveBeenCalled();
  });

  it.each([
    // typed, what reading the name with .md added answers, the user's answer, copied
    ["/out/copy", "# their deck", false, false],
    ["/out/copy", "# their deck", true, true],
    ["/out/copy", new Error("Failed to read file: stream did not contain valid UTF-8"), false, false],
    ["/out/copy", new Error("Failed to read file: No such file or directory"), undefined, true],
    ["/out/copy.MD", "# their deck", undefined, true],
  ] as const)("%s with a read of copy.md answering %j: asked %s, copies %s", async (typed, read, answer, copies) => {
    shell.saveFileDialog.mockResolvedValueOnce(typed);
    shell.invoke.mockImplementation(async (name: string) => {
      if (name !== "read_file") return null;
      if (read instanceof Error) throw read.message;
      return read;
    });
    const confirmReplace = vi.fn(async () => answer === true);
    const ok = await copyWithAssets({ documentPath: "/d/deck.md", documentText: "", filterName: "Markdown", onFailure: vi.fn(), confirmReplace });
    expect(ok).toBe(copies);
    expect(confirmReplace.mock.calls).toEqual(answer === undefined ? [] : [["/out/copy.md"]]);
    expect(shell.invoke.mock.calls.filter(([name]) => name === "copy_file_with_assets")).toHaveLength(copies ? 1 : 0);
    shell.invoke.mockImplementation(async () => null);
  });

  it("names the pictures the copy left out", async () => {
    shell.invoke.mockResolvedValueOnce(["assets/link.png"]);
    const onSkipped = vi.fn();
    const ok = await copyWithAssets({ documentPath: "/d/deck.md", documentText: "![](assets/link.png)", filterName: "Markdown", onFailure: vi.fn(), onSkipped });
    expect(ok).toBe(true);
    expect(onSkipped).toHaveBeenCalledWith(["assets/link.png"]);
  });

  it("tells the user of a failure instead of looking done, and does nothing without a path or a choice", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell.invoke.mockRejectedValueOnce(new Error("Failed to read file: No such file or directory"));
    const onFailure = vi.fn();
    expect(await copyWithAssets({ documentPath: "/d/deck.md", documentText: "", filterName: "Markdown", onFailure })).toBe(false);
    expect(onFailure).toHaveBeenCalledWith("Failed to read file: No such file or directory");

    expect(await copyWithAssets({ documentPath: null, documentText: "", filterName: "Markdown", onFailure })).toBe(false);
    shell.saveFileDialog.mockResolvedValueOnce(null);
    expect(await copyWithAssets({ documentPath: "/d/deck.md", documentText: "", filterName: "Markdown", onFailure })).toBe(false);
    expect(shell.invoke).toHaveBeenCalledTimes(1);
  });
});
