import { beforeEach, describe, expect, it, vi } from "vitest";

// A plain stand-in: the copy command's answer, and the calls made.
const shell = { answer: (): Promise<unknown> => Promise.resolve(null), calls: [] as unknown[][] };
vi.mock("../shell", () => ({
  invoke: (...args: unknown[]) => {
    shell.calls.push(args);
    return shell.answer();
  },
}));

const { copyMediaToAssets, escapeMediaPath, relativePath } = await import("./media");

describe("relativePath", () => {
  it.each([
    ["/deck/talk.md", "/deck/img/a.png", "img/a.png"],
    ["/deck/talk.md", "/deck/a.png", "a.png"],
    ["/deck/sub/talk.md", "/deck/img/a.png", "../img/a.png"],
    ["C:\\deck\\talk.md", "C:\\deck\\img\\a.png", "img/a.png"],
    ["/deck/talk.md", "/deck/talk.md", "talk.md"],
  ])("from %s to %s is %s", (from, to, expected) => {
    expect(relativePath(from, to)).toBe(expected);
  });
});

it("escapeMediaPath encodes only spaces and parentheses", () => {
  expect(escapeMediaPath("my pic (1)%#.png")).toBe("my%20pic%20%281%29%#.png");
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

  it("answers null and warns when the copy fails", async () => {
    shell.answer = async () => {
      throw "Failed to read file: gone";
    };
    const warn = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await copyMediaToAssets("/elsewhere/bg.png", "/deck/talk.md", warn)).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^Could not copy media/));
    error.mockRestore();
  });
});
