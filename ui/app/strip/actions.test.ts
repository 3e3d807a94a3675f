import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { FileDialogOptions } from "../../shell";
import { createSlideActions, type SlideActionDeps } from "./actions";

vi.mock("../../shell", () => ({ openFileDialog: vi.fn() }));

describe("slide actions", () => {
  let text: string;
  let deps: SlideActionDeps;
  let openFile: Mock<(options: FileDialogOptions) => Promise<unknown>>;
  let copy: Mock<(src: string, doc: string, onWarn: (m: string) => void) => Promise<string | null>>;

  beforeEach(() => {
    vi.useFakeTimers();
    text = "# A\n---\n# B\n";
    openFile = vi.fn(async (_options: FileDialogOptions): Promise<unknown> => "/home/me/pics/sky.png");
    copy = vi.fn(async (_src: string, _doc: string, _onWarn: (m: string) => void): Promise<string | null> => "assets/sky.png");
    deps = {
      getText: () => text,
      setText: vi.fn((t: string) => void (text = t)),
      setCurrentSlide: vi.fn(),
      scrollEditorToSlide: vi.fn(),
      getDocumentPath: () => "/home/me/deck.md",
      showNotice: vi.fn(),
      translate: (key: string) => `t:${key}`,
      copyMediaToAssets: copy,
      openFile,
    };
  });
  afterEach(() => vi.useRealTimers());

  const flush = () => vi.advanceTimersByTimeAsync(0);

  it("sets the picked image as background, then scrolls the editor 50 ms later", async () => {
    createSlideActions(deps).onSetBackground(1);
    await flush();
    expect(openFile).toHaveBeenCalledWith({ filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif", "svg"] }] });
    expect(copy).toHaveBeenCalledWith("/home/me/pics/sky.png", "/home/me/deck.md", deps.showNotice);
    expect(text).toBe("# A\n---\n![bg](assets/sky.png)\n\n# B\n");
    expect(deps.setCurrentSlide).toHaveBeenCalledWith(1);
    expect(deps.scrollEditorToSlide).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    expect(deps.scrollEditorToSlide).toHaveBeenCalledWith(1);
  });

  it.each([
    ["the deck is unsaved", () => void (deps.getDocumentPath = () => null)],
    ["the dialog is cancelled", () => openFile.mockResolvedValue(null)],
    ["several files come back", () => openFile.mockResolvedValue(["/a.png", "/b.png"])],
    ["storing the image fails", () => copy.mockResolvedValue(null)],
  ])("changes nothing when %s", async (_name, arrange) => {
    arrange();
    createSlideActions(deps).onSetBackground(1);
    await flush();
    expect(deps.setText).not.toHaveBeenCalled();
  });

  it("asks to save first without a document path", async () => {
    deps.getDocumentPath = () => null;
    createSlideActions(deps).onSetBackground(0);
    await flush();
    expect(deps.showNotice).toHaveBeenCalledWith("t:editor.saveFirstDropMedia");
    expect(openFile).not.toHaveBeenCalled();
  });

  it("hides the current slide by shortcut, and does nothing without slides", () => {
    const actions = createSlideActions(deps);
    actions.hideCurrentSlide(1);
    expect(text).toBe("# A\n---\n<!-- hidden -->\n# B\n");
    expect(deps.setCurrentSlide).not.toHaveBeenCalled();
    text = "  \n";
    actions.hideCurrentSlide(0);
    expect(deps.setText).toHaveBeenCalledTimes(1);
  });
});
