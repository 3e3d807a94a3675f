import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showDoc, targetOf } from "./testing/notation";

// The native side: each command's answer (a value, or a thrown error text),
// and every call made.
type Answer = (args: Record<string, unknown>) => unknown;
const shell = { answers: new Map<string, Answer>(), calls: [] as [string, Record<string, unknown>][] };
vi.mock("../shell", () => ({
  invoke: async (name: string, args: Record<string, unknown> = {}) => {
    shell.calls.push([name, args]);
    const answer = shell.answers.get(name);
    if (!answer) throw `no ${name} here`;
    return answer(args);
  },
}));

const { largePasteLength, pasteIntoEditor, pastedMediaExtension } = await import("./paste");
const { dropIntoEditor } = await import("./drop");
const { copySelection, cutSelection, pasteClipboardText } = await import("./clipboardActions");

const translate = (key: string) => `<${key}>`;
const fail = (text: string) => () => {
  throw text;
};

/** A web view clipboard holding one item of `type` with `bytes`, or one that cannot be read. */
function webClipboard(item: { type: string; bytes: number[] } | "unreadable", writes: string[] = []) {
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      read: async () => {
        if (item === "unreadable") throw new Error("NotAllowedError");
        const blob = new Blob([new Uint8Array(item.bytes)], { type: item.type });
        return [{ types: ["text/plain", item.type], getType: async () => blob }];
      },
      writeText: async (text: string) => {
        writes.push(text);
      },
    },
  });
  return writes;
}

let warnings: string[];
let errors: ReturnType<typeof vi.spyOn>;
const context = (filePath: string | null = "/deck/talk.md") => ({
  filePath: () => filePath,
  warn: (m: string) => warnings.push(m),
  translate,
});

beforeEach(() => {
  shell.answers.clear();
  shell.calls = [];
  warnings = [];
  webClipboard("unreadable");
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => errors.mockRestore());

const storedAs = (name: string) => () => name;
// The first bytes of a PNG file, as the native clipboard answers them.
const pngData = btoa("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
const written = () => shell.calls.filter(([n]) => n === "write_asset_bytes").map(([, a]) => a);

// The engine's collector, asked for by the test that a paste lets go of its bytes.
async function collected(refs: WeakRef<object>[]): Promise<boolean> {
  const { setFlagsFromString } = await import("node:v8");
  const { runInNewContext } = await import("node:vm");
  setFlagsFromString("--expose-gc");
  const gc = runInNewContext("gc") as () => void;
  // A weak reference holds its target to the end of the turn that read it.
  for (let round = 0; round < 20 && refs.some((r) => r.deref() !== undefined); round++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    gc();
  }
  return refs.every((r) => r.deref() === undefined);
}

describe("pasting", () => {
  it("lets go of a pasted picture's bytes once it is stored", async () => {
    shell.answers.set("store_clipboard_image", () => null);
    shell.answers.set("write_asset_bytes", storedAs("stored.png"));
    // Each clipboard read hands out a fresh blob and fresh bytes, and notes them.
    const held: WeakRef<object>[] = [];
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Array(1 << 20).fill(7)];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        read: async () => {
          const bytes = new Uint8Array(png).buffer;
          const blob = { arrayBuffer: async () => bytes };
          held.push(new WeakRef(bytes), new WeakRef(blob));
          return [{ types: ["image/png"], getType: async () => blob }];
        },
      },
    });
    const target = targetOf("|");
    for (let k = 0; k < 3; k++) await pasteIntoEditor(target, null, context());
    expect(showDoc(target.state)).toBe("![](assets/stored.png)![](assets/stored.png)![](assets/stored.png)|");
    expect(written()).toHaveLength(3);
    // The calls noted here hold the base64 text sent; nothing of the page's does.
    shell.calls = [];
    expect(await collected(held)).toBe(true);
  });


  it.each([
    ["CRLF text replaces the selection with line feeds", "a [old] b", "one\r\ntwo\rthree", "a one\ntwo\nthree| b"],
    ["text at the cursor", "ab|", "c", "abc|"],
    ["an empty text pastes nothing", "a [b] c", "", "a [b] c"],
  ])("%s", async (_what, before, text, after) => {
    shell.answers.set("read_clipboard_image", () => null);
    const target = targetOf(before);
    await pasteIntoEditor(target, text, context());
    expect(showDoc(target.state)).toBe(after);
    expect(written()).toEqual([]);
  });

  it("pastes the native clipboard's image rather than the text beside it", async () => {
    shell.answers.set("read_clipboard_image", () => pngData);
    shell.answers.set("write_asset_bytes", storedAs("paste-17 (1).png"));
    const target = targetOf("x [y] z");
    await pasteIntoEditor(target, "some text", context());
    expect(showDoc(target.state)).toBe("x ![](assets/paste-17%20%281%29.png)| z");
    const [args] = written();
    expect(args).toMatchObject({ data: pngData, destDir: "/deck" });
    expect(args.filename).toMatch(/^paste-\d{13}\.png$/);
  });

  it("stores the native clipboard's picture on the native side: its bytes never come into the page", async () => {
    shell.answers.set("store_clipboard_image", storedAs("paste-17.png"));
    const target = targetOf("x [y] z");
    await pasteIntoEditor(target, "some text", context());
    expect(showDoc(target.state)).toBe("x ![](assets/paste-17.png)| z");
    expect(shell.calls.map(([name]) => name)).toEqual(["store_clipboard_image"]);
    expect(shell.calls[0][1]).toMatchObject({ destDir: "/deck" });
    expect(shell.calls[0][1].filename).toMatch(/^paste-\d{13}\.png$/);
  });

  it("asks the web view's clipboard, not the native one again, when the native one holds no picture", async () => {
    shell.answers.set("store_clipboard_image", () => null);
    shell.answers.set("write_asset_bytes", storedAs("stored"));
    webClipboard({ type: "image/webp", bytes: [1, 2, 3] });
    const target = targetOf("|");
    await pasteIntoEditor(target, "text", context());
    expect(showDoc(target.state)).toBe("![](assets/stored)|");
    expect(shell.calls.map(([name]) => name)).toEqual(["store_clipboard_image", "write_asset_bytes"]);
  });

  it.each([
    ["image/svg+xml", "svg+xml", "![](assets/stored)"],
    ["image/jpeg", "jpg", "![](assets/stored)"],
    ["image/x-icon", "x-icon", "![](assets/stored)"],
    ["video/quicktime", "mov", "!video[](assets/stored)"],
    ["video/mp4", "mp4", "!video[](assets/stored)"],
  ])("a web clipboard item of %s is stored as .%s", async (type, ext, markdown) => {
    shell.answers.set("read_clipboard_image", fail("not implemented on this platform"));
    shell.answers.set("write_asset_bytes", storedAs("stored"));
    webClipboard({ type, bytes: [0, 1, 2, 250] });
    const target = targetOf("|");
    await pasteIntoEditor(target, "", context());
    expect(showDoc(target.state)).toBe(`${markdown}|`);
    expect(written()[0].filename).toMatch(new RegExp(`^paste-\\d+\\.${ext.replace("+", "\\+")}$`));
    expect(written()[0].data).toBe(btoa(String.fromCharCode(0, 1, 2, 250)));
    expect(pastedMediaExtension(type)).toBe(ext);
  });

  it.each([
    ["the native clipboard holds only text", () => null, "unreadable" as const],
    ["the native answer is the owner's text, not a PNG", () => btoa("echo hello | xclip"), "unreadable" as const],
    ["a PNG cut short", () => btoa("\x89PNG\r\n"), "unreadable" as const],
    ["the web view's PNG item is not a PNG", () => null, { type: "image/png", bytes: [...new TextEncoder().encode("hello there")] }],
  ])("when %s, the text is pasted and nothing is stored", async (_what, native, web) => {
    shell.answers.set("read_clipboard_image", native);
    shell.answers.set("write_asset_bytes", storedAs("paste-1.png"));
    webClipboard(web);
    const target = targetOf("a [b] c");
    await pasteIntoEditor(target, "hello there", context());
    expect(showDoc(target.state)).toBe("a hello there| c");
    expect(written()).toEqual([]);
  });

  it("a web view clipboard with a real PNG beside the text pastes the picture", async () => {
    shell.answers.set("read_clipboard_image", () => null);
    shell.answers.set("write_asset_bytes", storedAs("p.png"));
    const bytes = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0];
    webClipboard({ type: "image/png", bytes });
    const target = targetOf("|");
    await pasteIntoEditor(target, "text beside it", context());
    expect(showDoc(target.state)).toBe("![](assets/p.png)|");
    expect(written()[0].data).toBe(btoa(String.fromCharCode(...bytes)));
  });

  it("reads the text from the native clipboard when the event's was not taken", async () => {
    shell.answers.set("store_clipboard_image", () => null);
    shell.answers.set("read_clipboard_text", () => "from\r\nthe clipboard");
    const target = targetOf("a [b] c");
    await pasteIntoEditor(target, null, context());
    expect(showDoc(target.state)).toBe("a from\nthe clipboard| c");
    // The store's answer already said the native clipboard holds no picture.
    expect(shell.calls.map(([n]) => n)).toEqual(["store_clipboard_image", "read_clipboard_text"]);
  });

  it("says it is pasting from before a large text goes in until the frame after", async () => {
    shell.answers.set("read_clipboard_image", () => null);
    const big = "word ".repeat(largePasteLength / 5);
    const target = targetOf("|");
    const events: string[] = [];
    const dispatch = target.dispatch.bind(target);
    target.dispatch = (tr) => {
      events.push("inserted");
      dispatch(tr);
    };
    await pasteIntoEditor(target, big, { ...context(), busy: (on) => events.push(on ? "busy" : "done") });
    expect(events).toEqual(["busy", "inserted"]);
    await vi.waitFor(() => expect(events).toEqual(["busy", "inserted", "done"]), { timeout: 30_000 });
    const small: string[] = [];
    await pasteIntoEditor(targetOf("|"), "short", { ...context(), busy: (on) => small.push(String(on)) });
    expect(small).toEqual([]);
  });

  it("media goes to the selection of the moment the store finishes", async () => {
    shell.answers.set("read_clipboard_image", () => pngData);
    const target = targetOf("ab|cd");
    shell.answers.set("write_asset_bytes", () => {
      target.state = targetOf("[abcd]").state;  // the user selected everything meanwhile
      return "p.png";
    });
    await pasteIntoEditor(target, "", context());
    expect(showDoc(target.state)).toBe("![](assets/p.png)|");
    expect(target.focused).toBe(1);
  });

  it.each([
    ["an unsaved deck", null, "ok", "<editor.saveFirstPasteMedia>", 0],
    ["a failed store", "/deck/talk.md", "fails", "<editor.couldNotPasteMedia>", 1],
  ])("%s shows its notice and inserts nothing", async (_what, path, store, notice, writes) => {
    shell.answers.set("read_clipboard_image", () => pngData);
    shell.answers.set("write_asset_bytes", store === "ok" ? storedAs("p.png") : fail("Cannot write asset: full"));
    const target = targetOf("a|b");
    await pasteIntoEditor(target, "text", context(path));
    expect(showDoc(target.state)).toBe("a|b");
    expect(warnings).toEqual([notice]);
    expect(written().length).toBe(writes);
  });
});

describe("dropping", () => {
  beforeEach(() => {
    shell.answers.set("copy_image_to_assets", ({ src }) => {
      if (String(src).includes("broken")) throw "Cannot copy image: denied";
      return String(src).split("/").pop();
    });
  });

  it.each([
    [
      "two pictures and a PDF: two lines in the order dropped",
      ["/elsewhere/b.png", "/elsewhere/notes.pdf", "/deck/img/a.JPG"],
      3,
      "ab\n![b](assets/b.png)\n![a](img/a.JPG)|\ncd",
    ],
    ["a path twice gives one line", ["/elsewhere/b.png", "/elsewhere/b.png"], 3, "ab\n![b](assets/b.png)|\ncd"],
    ["no position: the end", ["/elsewhere/clip.webm"], null, "ab\n\ncd!video[clip](assets/clip.webm)|"],
    ["only a PDF: nothing", ["/elsewhere/notes.pdf"], 0, "|ab\n\ncd"],
    ["a failed copy leaves its line out", ["/elsewhere/broken.png", "/elsewhere/ok.gif"], 0, "![ok](assets/ok.gif)|ab\n\ncd"],
    ["every copy failed: nothing", ["/elsewhere/broken.png"], 0, "|ab\n\ncd"],
  ])("%s", async (_what, paths, at, after) => {
    const target = targetOf("|ab\n\ncd");  // 3 is the empty line
    await dropIntoEditor(target, paths, at, context());
    expect(showDoc(target.state)).toBe(after);
  });

  it("an unsaved deck shows its notice and copies nothing", async () => {
    const target = targetOf("|");
    await dropIntoEditor(target, ["/elsewhere/b.png"], 0, context(null));
    expect(warnings).toEqual(["<editor.saveFirstDropMedia>"]);
    expect(shell.calls).toEqual([]);
    expect(showDoc(target.state)).toBe("|");
  });

  it("a failed copy warns in the user's language", async () => {
    await dropIntoEditor(targetOf("|"), ["/elsewhere/broken.png"], 0, context());
    expect(warnings).toEqual(["<editor.couldNotCopyMedia>"]);
  });
});

describe("the context menu's clipboard actions", () => {
  it.each([
    ["copy keeps the text", copySelection, "a [bc] d", "a [bc] d", ["bc"]],
    ["copy of nothing", copySelection, "a| d", "a| d", []],
    ["cut deletes the text", cutSelection, "a [bc] d", "a | d", ["bc"]],
    ["cut of nothing", cutSelection, "a| d", "a| d", []],
  ])("%s", (_what, action, before, after, copied) => {
    const writes = webClipboard("unreadable");
    const target = targetOf(before);
    action(target);
    expect(showDoc(target.state)).toBe(after);
    expect(writes).toEqual(copied);
  });

  it("cut deletes even when the clipboard refuses the text", () => {
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: () => Promise.reject(new Error("no")) } });
    const target = targetOf("[gone]");
    cutSelection(target);
    expect(showDoc(target.state)).toBe("|");
    expect(target.focused).toBe(1);
  });

  it("paste takes the native clipboard's text", async () => {
    shell.answers.set("read_clipboard_text", () => "new\ntext");
    const target = targetOf("a [b] c");
    await pasteClipboardText(target);
    expect(showDoc(target.state)).toBe("a new\ntext| c");
  });

  it.each([
    ["fails", fail("not implemented on this platform")],
    ["holds no text", () => null],
  ])("paste falls back to the web view's paste when the native clipboard %s", async (_what, answer) => {
    shell.answers.set("read_clipboard_text", answer);
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    const target = targetOf("a|");
    await pasteClipboardText(target);
    expect(exec).toHaveBeenCalledWith("paste");
    expect(target.focused).toBe(1);
    expect(showDoc(target.state)).toBe("a|");
  });
});
