import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell", () => import("../testing/fakeShell"));

import { convertMarpDeck, isMarpDeck, type PptxImportResult, type PptxImportStage } from "../../import";
import { fake } from "../testing/fakeShell";
import { makeApp, settle } from "../testing/harness";
import { button, cleanup, click, key, render, type } from "../toolbar/testing/render";
import { PptxImportModal } from "./PptxImportModal";
import { UrlImportModal } from "./UrlImportModal";

const marpDeck = "---\nmarp: true\ntheme: gaia\n---\n\n# One\n\n<!-- _class: invert -->\n\n---\n\n![bg](a.png)\n";
const marp = { isMarpDeck, convertMarpDeck };

beforeEach(() => {
  fake.reset();
  localStorage.clear();
});
afterEach(cleanup);

describe("Marp decks in the application view", () => {
  it("a loaded Marp deck is offered for conversion; converting opens it untitled beside the original", async () => {
    const { app } = makeApp({}, marp);
    fake.files.set("/decks/marp/talk.md", marpDeck);
    await app.documents.openRecent("/decks/marp/talk.md");
    expect(app.store.get().marpOffer).toEqual({ text: marpDeck, dir: "/decks/marp" });

    app.documents.convertMarpOffer();
    await settle();
    const s = app.store.get();
    expect(s.documentPath).toBeNull();
    expect(s.documentText).toBe(convertMarpDeck(marpDeck).markdown);
    expect(s.baseFolder).toBe("/decks/marp");
    expect(s.marpOffer).toBeNull();
    expect(s.marpDroppedCount).toBe(2);
    expect(fake.watched).toBeNull();
  });

  it("dismissing clears the offer and leaves the deck as it is", async () => {
    const { app } = makeApp({}, marp);
    fake.files.set("/d/talk.md", marpDeck);
    await app.documents.openRecent("/d/talk.md");
    app.documents.dismissMarpOffer();
    expect(app.store.get().marpOffer).toBeNull();
    expect(app.store.get().documentText).toBe(marpDeck);
    expect(app.store.get().documentPath).toBe("/d/talk.md");
  });

  it("importMarp reads the chosen file, converts it and reports the dropped count", async () => {
    const { app } = makeApp({}, marp);
    fake.files.set("/in/deck.markdown", marpDeck);
    fake.openAnswers.push("/in/deck.markdown");
    await app.documents.importMarp();
    expect(fake.dialogOptions[0].options).toEqual({ filters: [{ name: "Marp Markdown", extensions: ["md", "markdown"] }] });
    const s = app.store.get();
    expect(s.documentText).toBe("<!-- marp: dropped theme:gaia -->\n\n# One\n\n---\n<!-- layout:full-bleed -->\n![](a.png)\n");
    expect([s.documentPath, s.baseFolder, s.marpDroppedCount]).toEqual([null, "/in", 2]);
  });
});

describe("UrlImportModal", () => {
  function mount(fetchText: (address: string) => Promise<string>) {
    const onImported = vi.fn();
    const onClose = vi.fn();
    render(<UrlImportModal onImported={onImported} onClose={onClose} fetchText={fetchText} />);
    const input = document.querySelector<HTMLInputElement>("input[type=url]")!;
    return { onImported, onClose, input };
  }
  const raw = () => document.querySelector(".import-url-raw")?.textContent ?? null;

  it("focuses the field, shows the raw address and fetches the trimmed text on Enter", async () => {
    const fetchText = vi.fn(async () => "# Fetched\n");
    const { input, onImported } = mount(fetchText);
    expect(document.activeElement).toBe(input);
    key(input, "Enter");
    expect(fetchText).not.toHaveBeenCalled();
    expect(button("Import").disabled).toBe(true);

    type(input, "  https://github.com/a/b/blob/main/s.md  ");
    expect(raw()).toBe("Fetching raw: https://raw.githubusercontent.com/a/b/main/s.md");
    await act(async () => key(input, "Enter"));
    expect(fetchText).toHaveBeenCalledWith("https://github.com/a/b/blob/main/s.md");
    expect(onImported).toHaveBeenCalledWith("# Fetched\n");

    type(input, "https://example.com/a.md");
    expect(raw()).toBeNull();
  });

  it("shows a failure, lets the address be corrected, and keeps Cancel off while fetching", async () => {
    let finish: (v: string) => void = () => {};
    const answers = [Promise.reject("fetch failed: HTTP 404 Not Found"), new Promise<string>((r) => (finish = r))];
    const { input, onImported, onClose } = mount(() => answers.shift()!);
    type(input, "http://127.0.0.1/missing.md");
    await act(async () => click(button("Import")));
    expect(document.querySelector(".import-url-error")?.textContent).toBe("fetch failed: HTTP 404 Not Found");
    expect(button("Import").disabled).toBe(false);

    type(input, "http://127.0.0.1/deck.md");
    await act(async () => click(button("Import")));
    expect(document.querySelector(".import-url-error")).toBeNull();
    expect(button("Fetching…").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    await act(async () => finish("# ok"));
    expect(onImported).toHaveBeenCalledWith("# ok");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("PptxImportModal", () => {
  const result: PptxImportResult = { markdown: "# Imported\n", slideCount: 3, warnings: ["Slide 2: chart skipped — not supported"] };

  function mount(runImport: (path: string, target: string, onStage: (s: PptxImportStage) => void) => Promise<PptxImportResult>) {
    const onImported = vi.fn();
    const onClose = vi.fn();
    render(<PptxImportModal onImported={onImported} onClose={onClose} runImport={runImport as never} />);
    return { onImported, onClose };
  }
  const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;

  it("chooses a file, proposes the Markdown name, and shows each stage, the count and the skipped items", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const stages: string[] = [];
    const runImport = vi.fn(async (_p: string, _t: string, onStage: (s: PptxImportStage) => void) => {
      onStage("reading");
      onStage("parsing");
      await gate;
      onStage("saving");
      return result;
    });
    const { onImported } = mount(runImport);
    // Each step puts the keyboard on its next move: Browse, then Open in Editor.
    expect(document.activeElement).toBe(button("Browse…"));
    expect(text(".import-pptx-file")).toBe("No file selected");
    expect(button("Continue").disabled).toBe(true);

    fake.openAnswers.push("/home/u/Talks/Q3 Review.PPTX");
    await act(async () => click(button("Browse…")));
    expect(fake.dialogOptions[0].options).toEqual({ filters: [{ name: "PowerPoint", extensions: ["pptx"] }] });
    expect(text(".import-pptx-file")).toBe("Q3 Review.PPTX");
    expect(document.querySelector(".import-pptx-file")!.getAttribute("title")).toBe("/home/u/Talks/Q3 Review.PPTX");

    fake.saveAnswers.push(null);
    await act(async () => click(button("Continue")));
    expect(fake.dialogOptions[1].options).toEqual({
      filters: [{ name: "Markdown", extensions: ["md"] }],
      defaultPath: "/home/u/Talks/Q3 Review.md",
    });
    expect(runImport).not.toHaveBeenCalled();
    expect(text(".import-pptx-file")).toBe("Q3 Review.PPTX");

    fake.saveAnswers.push("/home/u/out/review");
    await act(async () => click(button("Continue")));
    stages.push(text(".import-pptx-status")!);
    expect(document.querySelector(".import-spinner")).not.toBeNull();
    expect(runImport.mock.calls[0].slice(0, 2)).toEqual(["/home/u/Talks/Q3 Review.PPTX", "/home/u/out/review.md"]);
    await act(async () => release());
    expect(stages).toEqual(["Parsing slides…"]);
    expect(text(".import-title")).toBe("Import complete");
    expect(document.activeElement).toBe(button("Open in Editor"));
    expect(text(".import-description")).toBe("3 slides imported");
    expect(text(".import-pptx-saved-path")).toBe("/home/u/out/review.md");
    expect(document.querySelector(".import-pptx-warnings")).toBeNull();
    click(button("1 item skipped"));
    expect(text(".import-pptx-warnings")).toBe("Slide 2: chart skipped — not supported");
    expect(button("1 item skipped").textContent).toContain("▲");

    click(button("Open in Editor"));
    expect(onImported).toHaveBeenCalledWith("# Imported\n", "/home/u/out/review.md");
  });

  it("shows the slides and pictures done, and Cancel stops the import and closes the dialog", async () => {
    let signal: AbortSignal | undefined;
    const runImport = vi.fn(
      (_p: string, _t: string, onStage: (s: PptxImportStage) => void, options: { signal?: AbortSignal; onProgress?: (p: unknown) => void }) =>
        new Promise((_resolve, reject) => {
          signal = options.signal;
          onStage("parsing");
          options.onProgress?.({ stage: "parsing", slidesDone: 3, slides: 34, picturesDone: 12 });
          options.signal?.addEventListener("abort", () => reject(new Error("Import cancelled")));
        }),
    );
    const { onClose } = mount(runImport as never);
    fake.openAnswers.push("/x/a.pptx");
    await act(async () => click(button("Browse…")));
    fake.saveAnswers.push("/x/a.md");
    await act(async () => click(button("Continue")));
    await vi.waitFor(() => expect(text(".import-pptx-progress")).toBe("3 of 34 slides · 12 pictures"), { timeout: 10_000 });
    expect(document.activeElement).toBe(button("Cancel"));
    await act(async () => click(button("Cancel")));
    expect(signal?.aborted).toBe(true);
    expect(onClose).toHaveBeenCalled();
    expect(document.querySelector(".import-pptx-error")).toBeNull();
  });

  it.each([
    ["succeeds", "Import complete"],
    ["fails", "Import failed"],
  ])("progress told just before the import %s does not put the dialog back on its last step", async (how, title) => {
    mount(async (_p, _t, onStage, options?: { onProgress?: (p: unknown) => void }) => {
      onStage("parsing");
      options?.onProgress?.({ stage: "parsing", slidesDone: 5, slides: 5, picturesDone: 10 });
      onStage("saving");
      if (how === "fails") throw new Error("Failed to write file");
      return result;
    });
    fake.openAnswers.push("/x/a.pptx");
    await act(async () => click(button("Browse…")));
    fake.saveAnswers.push("/x/a.md");
    await act(async () => click(button("Continue")));
    expect(text(".import-title")).toBe(title);
    // The frame the progress asked for comes after the end.
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    expect(text(".import-title")).toBe(title);
    expect(document.querySelector(".import-spinner")).toBeNull();
  });

  it.each([
    // typed, a file at the name with .md added, the answer, imported
    ["/d/review", true, false, false],
    ["/d/review", true, true, true],
    ["/d/review", false, undefined, true],
    ["/d/review.md", true, undefined, true],
  ] as const)("%s with review.md there: %s, answered %s, imports: %s", async (typed, there, answer, imports) => {
    if (there) fake.files.set("/d/review.md", "# my deck\n");
    const confirmReplace = vi.fn(async () => answer === true);
    const runImport = vi.fn(async () => result);
    render(<PptxImportModal onImported={vi.fn()} onClose={vi.fn()} runImport={runImport as never} confirmReplace={confirmReplace} />);
    fake.openAnswers.push("/x/a.pptx");
    await act(async () => click(button("Browse…")));
    fake.saveAnswers.push(typed);
    await act(async () => click(button("Continue")));
    // The question comes before anything is read or written.
    expect(confirmReplace.mock.calls).toEqual(answer === undefined ? [] : [["/d/review.md"]]);
    expect(runImport).toHaveBeenCalledTimes(imports ? 1 : 0);
    if (!imports) expect(button("Continue").disabled).toBe(false);
    expect(fake.files.get("/d/review.md")).toBe(there ? "# my deck\n" : undefined);
  });

  it.each([
    ["Encrypted zip are not supported", "This file is password-protected and cannot be imported."],
    ["the PASSWORD is wrong", "This file is password-protected and cannot be imported."],
    ["Not a valid PPTX file (missing ppt/presentation.xml)", "Not a valid PPTX file (missing ppt/presentation.xml)"],
  ])("a failure %j shows %j; Back keeps the chosen file", async (message, shown) => {
    mount(async () => {
      throw new Error(message);
    });
    fake.openAnswers.push("/x/a.pptx");
    await act(async () => click(button("Browse…")));
    fake.saveAnswers.push("/x/a.MD");
    await act(async () => click(button("Continue")));
    expect(text(".import-title")).toBe("Import failed");
    expect(text(".import-pptx-error")).toBe(shown);
    click(button("Back"));
    expect(text(".import-pptx-file")).toBe("a.pptx");
    expect(button("Continue").disabled).toBe(false);
  });
});

describe("importing through the application view", () => {
  it("a PowerPoint import opens watched at its path; a URL import opens untitled", async () => {
    const { app } = makeApp({}, marp);
    app.documents.loadImported("# From pptx\n", "/out/deck.md");
    await settle();
    expect([app.store.get().documentPath, fake.watched]).toEqual(["/out/deck.md", "/out/deck.md"]);
    app.documents.loadImported("# From the web\n");
    await settle();
    expect([app.store.get().documentPath, app.store.get().documentText, fake.watched]).toEqual([null, "# From the web\n", null]);
  });
});
