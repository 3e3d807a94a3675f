import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", () => import("./testing/fakeShell"));

import { fake } from "./testing/fakeShell";
import { createAppController } from "./controller";
import { makeApp, settle } from "./testing/harness";

type App = ReturnType<typeof makeApp>["app"];
import { editorText, newDocumentTemplate } from "./derive";
import { autosaveConditions } from "./outsideChanges";
import { moveSlide } from "./strip";

const deck = "---\ntitle: Talk\n---\n\n# Hello\n";

beforeEach(() => {
  fake.reset();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

/** An app with `path` open, then edited so it has unsaved changes. */
async function openDirty(path = "/decks/talk.md", overrides = {}) {
  const made = makeApp(overrides);
  fake.files.set(path, deck);
  await made.app.documents.openRecent(path);
  made.app.documents.editorChange("\n# Hello, edited\n");
  return made;
}

describe("unsaved-changes guard", () => {
  it.each([
    ["cancel", "unsavedCancel", false, true],
    ["discard", "unsavedDiscard", true, false],
    ["save", "unsavedSave", true, true],
  ] as const)("%s", async (_, answer, actionRan, fileHasEdit) => {
    const { app } = await openDirty();
    await app.documents.newFile();
    expect(app.store.get().pendingAction).not.toBeNull();
    expect(app.store.get().documentPath).toBe("/decks/talk.md");

    await app.documents[answer]();
    await settle();
    const s = app.store.get();
    expect(s.pendingAction).toBeNull();
    expect(s.documentText === newDocumentTemplate()).toBe(actionRan);
    expect(fake.files.get("/decks/talk.md")!.includes("edited")).toBe(fileHasEdit && answer === "unsavedSave");
  });

  it("autosaves nothing the user discarded while the open dialog after it is up", async () => {
    const { app, settings } = await openDirty();
    let closeDialog!: (path: string | null) => void;
    fake.openAnswers.push(new Promise((resolve) => (closeDialog = resolve)));
    await app.documents.openFile();
    const discarded = app.documents.unsavedDiscard();
    await settle();
    expect(autosaveConditions(app.store.get(), settings).isDirty).toBe(false);
    // Cancelled, the dialog leaves the edited deck open, and unsaved.
    closeDialog(null);
    await discarded;
    expect(app.store.get().documentPath).toBe("/decks/talk.md");
    expect(autosaveConditions(app.store.get(), settings).isDirty).toBe(true);
  });

  it("does not continue when the save in the dialog fails, and the failure stays on screen", async () => {
    const { app } = await openDirty();
    await app.documents.requestExit();
    fake.failures.set("write_file", "Permission denied (os error 13)");
    await app.documents.unsavedSave();
    await settle();
    expect(fake.names()).not.toContain("confirm_exit");
    expect(app.store.get().isDirty).toBe(true);
    expect(app.store.get().noticeText).toBe("Save failed: Permission denied (os error 13)");
  });

  it("saves an untitled document through Save As and continues only with a path", async () => {
    const { app } = makeApp();
    await app.documents.newFile();
    app.documents.editorChange("# Draft\n");
    await app.documents.requestExit();
    fake.saveAnswers.push(null);
    await app.documents.unsavedSave();
    expect(fake.names()).not.toContain("confirm_exit");

    await app.documents.requestExit();
    fake.saveAnswers.push("/decks/draft");
    await app.documents.unsavedSave();
    await settle();
    expect(fake.files.has("/decks/draft.md")).toBe(true);
    expect(fake.names().slice(-2)).toEqual(["set_wake_lock", "confirm_exit"]);
  });

  it("runs at once when confirmOnClose is off or nothing is unsaved", async () => {
    const { app } = await openDirty("/decks/talk.md", { confirmOnClose: false });
    await app.documents.requestExit();
    expect(app.store.get().pendingAction).toBeNull();
    expect(fake.names()).toContain("confirm_exit");

    const clean = makeApp().app;
    await clean.documents.newFile();
    expect(clean.store.get().pendingAction).toBeNull();
  });
});

describe("save", () => {
  it("writes the merged text, clears the mark and watches the file again", async () => {
    const { app } = await openDirty();
    app.theme.onThemeChange({ logo_opacity: 0.5 });
    expect(await app.documents.save()).toBe(true);
    const written = fake.files.get("/decks/talk.md")!;
    expect(written).toContain("logo_opacity: 0.5");
    const s = app.store.get();
    expect(s).toMatchObject({ isDirty: false, documentText: written, lastWrittenText: written });
    expect(fake.watched).toBe("/decks/talk.md");
  });

  it("keeps the text and marks it unsaved when the write fails", async () => {
    const { app } = await openDirty();
    const text = app.store.get().documentText;
    fake.failures.set("write_file", "No space left on device (os error 28)");
    expect(await app.documents.save()).toBe(false);
    expect(app.store.get()).toMatchObject({ isDirty: true, documentText: text, lastWrittenText: deck });
    expect(app.store.get().noticeText).toBe("Save failed: No space left on device (os error 28)");
    expect(fake.files.get("/decks/talk.md")).toBe(deck);
  });

  it("keeps the deck unsaved and says so when the front matter rewrite throws", async () => {
    const { app } = await openDirty();
    vi.spyOn(app.theme, "mergeOverridesIntoText").mockImplementation(() => {
      throw new RangeError("Maximum call stack size exceeded");
    });
    expect(await app.documents.save()).toBe(false);
    expect(app.store.get()).toMatchObject({ isDirty: true, noticeText: "Save failed: Maximum call stack size exceeded" });
    expect(fake.files.get("/decks/talk.md")).toBe(deck);
    await app.documents.requestExit();
    expect(app.store.get().pendingAction).not.toBeNull();
  });

  it.each([
    ["a cyclic alias", "---\nloop: &a [*a]\n---\n\n# Hello\n"],
    ["nested aliases", `---\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n${Array.from({ length: 8 }, (_, i) => `a${i + 1}: &a${i + 1} [${Array(10).fill(`*a${i}`).join(", ")}]`).join("\n")}\n---\n\n# Hello\n`],
  ])("saves a deck whose front matter holds %s as written", async (_, text) => {
    const { app } = makeApp();
    fake.files.set("/decks/talk.md", text);
    await app.documents.openRecent("/decks/talk.md");
    app.documents.editorChange(`${text.slice(text.indexOf("\n---\n") + 5)}More.\n`);
    expect(await app.documents.save()).toBe(true);
    expect(fake.files.get("/decks/talk.md")).toBe(`${text}More.\n`);
    expect(app.store.get().isDirty).toBe(false);
  });

  it("does nothing without a path; the shortcut asks for one instead", async () => {
    const { app } = makeApp();
    app.documents.editorChange("# Draft\n");
    expect(await app.documents.save()).toBe(false);
    expect(fake.names()).not.toContain("write_file");
    fake.saveAnswers.push(null);
    expect(await app.documents.saveOrSaveAs()).toBe(false);
    expect(fake.dialogOptions).toHaveLength(1);
  });

  it("never loses or marks clean text typed while the write runs", async () => {
    const { app } = await openDirty();
    const gate = fake.holdWrites();
    const saving = app.documents.save();
    await settle();
    app.documents.editorChange("\n# Typed during the save\n");
    gate.release();
    expect(await saving).toBe(true);
    const s = app.store.get();
    expect(s.documentText).toContain("Typed during the save");
    expect(s.isDirty).toBe(true);
    expect(fake.files.get("/decks/talk.md")).toContain("Hello, edited");

    fake.writeGate = null;
    await app.documents.save();
    expect(fake.files.get("/decks/talk.md")).toContain("Typed during the save");
    expect(app.store.get().isDirty).toBe(false);
  });
});

describe("save as", () => {
  it.each([
    ["/decks/new", "/decks/new.md"],
    ["/decks/new.md", "/decks/new.md"],
    ["/decks/New.MARKDOWN", "/decks/New.MARKDOWN"],
    ["/decks/notes.txt", "/decks/notes.txt.md"],
  ])("a chosen %s is written as %s", async (chosen, written) => {
    const { app } = await openDirty();
    fake.saveAnswers.push(chosen);
    expect(await app.documents.saveAs()).toBe(written);
    expect(fake.files.has(written)).toBe(true);
    expect(app.store.get()).toMatchObject({ documentPath: written, isDirty: false });
    expect(fake.watched).toBe(written);
    expect(fake.dialogOptions[0].options).toEqual({
      filters: [{ name: "Markdown", extensions: ["md"] }],
      defaultPath: "/decks/talk.md",
    });
  });

  it.each([
    ["declined", false, null, "old text"],
    ["accepted", true, "/decks/new.md", "\n# Hello, edited\n"],
  ] as const)("asks before replacing a file the added .md names, %s", async (_, replace, answer, onDisk) => {
    const made = makeApp();
    const confirmReplace = vi.fn(async () => replace);
    const app = createAppController({ settings: () => made.settings, media: { imageMimeType: () => "image/png" }, confirmReplace });
    fake.files.set("/decks/talk.md", deck);
    await app.documents.openRecent("/decks/talk.md");
    app.documents.editorChange("\n# Hello, edited\n");
    fake.files.set("/decks/new.md", "old text");
    fake.saveAnswers.push("/decks/new");
    expect(await app.documents.saveAs()).toBe(answer);
    expect(confirmReplace).toHaveBeenCalledWith("/decks/new.md");
    expect(fake.files.get("/decks/new.md")).toContain(onDisk);

    // A name the dialog itself confirmed, or one that is free, is not asked about again.
    confirmReplace.mockClear();
    fake.saveAnswers.push("/decks/new.md", "/decks/fresh");
    await app.documents.saveAs();
    await app.documents.saveAs();
    expect(confirmReplace).not.toHaveBeenCalled();
  });

  it("answers none and keeps the document when the write fails", async () => {
    const { app } = await openDirty();
    fake.saveAnswers.push("/readonly/x.md");
    fake.failures.set("write_file", "Permission denied (os error 13)");
    expect(await app.documents.saveAs()).toBeNull();
    expect(app.store.get()).toMatchObject({ documentPath: "/decks/talk.md", isDirty: true });
    expect(app.store.get().noticeText).toBe("Save failed: Permission denied (os error 13)");
  });
});

describe("rename from the title", () => {
  it("renames beside the old file and watches the new path", async () => {
    const { app } = makeApp();
    fake.files.set("/decks/talk.md", deck);
    await app.documents.openRecent("/decks/talk.md");
    await app.documents.renameFromTitle("  keynote ");
    expect(app.store.get().documentPath).toBe("/decks/keynote.md");
    expect(fake.files.has("/decks/keynote.md")).toBe(true);
    expect(fake.watched).toBe("/decks/keynote.md");
    expect(app.store.get().recentFiles.slice(0, 2)).toEqual(["/decks/keynote.md", "/decks/talk.md"]);
  });

  it("keeps the path and the watch when the rename fails", async () => {
    const { app } = makeApp();
    fake.files.set("/decks/talk.md", deck);
    fake.files.set("/decks/taken.md", "other");
    await app.documents.openRecent("/decks/talk.md");
    await app.documents.renameFromTitle("taken");
    await settle();
    expect(app.store.get().documentPath).toBe("/decks/talk.md");
    expect(app.store.get().noticeText).toBe("Rename failed: A file with that name already exists");
    expect(fake.watched).toBe("/decks/talk.md");
  });

  it.each(["../elsewhere", "sub/deck", "sub\\deck", ".."])("refuses %s with a notice", async (typed) => {
    const { app } = makeApp();
    fake.files.set("/decks/talk.md", deck);
    await app.documents.openRecent("/decks/talk.md");
    await app.documents.renameFromTitle(typed);
    expect(fake.names()).not.toContain("rename_file");
    expect(app.store.get().documentPath).toBe("/decks/talk.md");
    expect(app.store.get().noticeText).toMatch(/^Rename failed: /);
    expect(fake.watched).toBe("/decks/talk.md");
  });
});

describe("opening", () => {
  it("keeps the open deck watched when the chosen file cannot be read", async () => {
    const { app } = makeApp();
    fake.files.set("/decks/talk.md", deck);
    await app.documents.openRecent("/decks/talk.md");
    fake.openAnswers.push("/decks/gone.md");
    await app.documents.openFile();
    expect(app.store.get().noticeText).toBe("Could not open file: Failed to read file: No such file or directory (os error 2)");
    expect(app.store.get().documentPath).toBe("/decks/talk.md");
    expect(fake.watched).toBe("/decks/talk.md");
    expect(fake.dialogOptions[0].options).toEqual({ filters: [{ name: "Markdown", extensions: ["md", "markdown"] }] });
  });

  // Two decks on their way at once, or a new deck made while one is read:
  // whatever came last is what is open, however the reads end.
  it.each([
    ["the first read ends first", ["/a.md", "/b.md"], "/b.md", "# B\n"],
    ["the first read ends last", ["/b.md", "/a.md"], "/b.md", "# B\n"],
    ["a new deck made meanwhile", ["new", "/a.md"], null, newDocumentTemplate()],
  ] as const)("a deck read while another comes is dropped: %s", async (_, releaseOrder, path, text) => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    fake.files.set("/b.md", "# B\n");
    const gates = { "/a.md": fake.holdReads("/a.md"), "/b.md": fake.holdReads("/b.md") };
    const first = app.documents.openRecent("/a.md");
    await settle();
    fake.openAnswers.push("/b.md");
    const second = releaseOrder[0] === "new" ? app.documents.newFile() : app.documents.openFile();
    await settle();
    for (const which of releaseOrder) {
      if (which !== "new") gates[which].release();
      await settle();
    }
    await Promise.all([first, second]);
    await settle();
    expect(app.store.get()).toMatchObject({ documentPath: path, documentText: text, documentsArriving: 0, arrivingStart: null });
    expect(app.store.get().noticeText).toBeNull();
  });

  it("opens a given path at once, after the guard, or after the replace question", async () => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    fake.files.set("/b.md", "# B\n");
    await app.documents.openRecent("/a.md");
    expect(app.store.get().documentPath).toBe("/a.md");

    await app.documents.openRecent("/b.md");
    expect(app.store.get().pendingOpenPath).toBe("/b.md");
    await app.documents.replaceConfirm();
    expect(app.store.get().documentPath).toBe("/b.md");

    app.documents.editorChange("# B changed\n");
    await app.documents.openRecent("/a.md");
    expect(app.store.get().pendingAction).not.toBeNull();
    await app.documents.unsavedDiscard();
    expect(app.store.get()).toMatchObject({ documentPath: "/a.md", documentText: "# A\n", isDirty: false });
  });

  it("drops a path that cannot be read from the recent files and says why", async () => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    await app.documents.openRecent("/a.md");
    fake.files.delete("/a.md");
    await app.documents.newFile();
    await app.documents.openRecent("/a.md");
    expect(app.store.get().recentFiles).toEqual([]);
    expect(app.store.get().noticeText).toBe("Could not open file: Failed to read file: No such file or directory (os error 2)");
  });

  it("says so when the deck named on the command line cannot be read", async () => {
    const { app } = makeApp();
    fake.pendingOpen.push("/dev/zero");
    fake.failures.set("read_file", "Failed to read file: not a regular file");
    await app.documents.startup();
    expect(app.store.get()).toMatchObject({ documentPath: null, noticeText: "Could not open file: Failed to read file: not a regular file" });
  });

  it("opens the first path named on the command line at start-up", async () => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    fake.pendingOpen.push("/a.md", "/b.md");
    await app.documents.startup();
    expect(app.store.get().documentPath).toBe("/a.md");
    expect(fake.watched).toBe("/a.md");
  });

  // The editor holds keys while a deck is counted as on its way and plays
  // them once the count is back to 0: the deck must be in by then.
  it.each([
    ["start-up with a deck named", () => fake.pendingOpen.push("/a.md"), (app: App) => app.documents.startup(), 1],
    ["start-up with nothing named", () => {}, (app: App) => app.documents.startup(), 0],
    ["a recent file", () => {}, (app: App) => app.documents.openRecent("/a.md"), 1],
    ["a chosen file", () => fake.openAnswers.push("/a.md"), (app: App) => app.documents.openFile(), 1],
    ["a chosen file that cannot be read", () => fake.openAnswers.push("/gone.md"), (app: App) => app.documents.openFile(), 0],
  ])("counts %s as on its way until it is in or has failed", async (_, given, open, loads) => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    given();
    const seen: { arriving: number; key: number }[] = [];
    app.store.subscribe(() => seen.push({ arriving: app.store.get().documentsArriving, key: app.store.get().documentKey }));
    await open(app);
    const atLoads = seen.filter((s, k) => k > 0 && s.key !== seen[k - 1].key).map((s) => s.arriving > 0);
    expect(atLoads).toEqual(Array(loads).fill(true));
    expect(seen[0].arriving).toBe(1);
    expect(app.store.get().documentsArriving).toBe(0);
    expect(app.store.get().documentKey).toBe(loads);
  });

  it("reopens the last session when asked to", async () => {
    localStorage.setItem("wexa:lastSession", JSON.stringify({ path: "/a.md", slideIndex: 2 }));
    fake.files.set("/a.md", "# A\n\n---\n\n## B\n\n---\n\n## C\n");
    const { app } = makeApp({ startupBehavior: "reopenLast" });
    await app.documents.startup();
    expect(app.store.get()).toMatchObject({ documentPath: "/a.md", currentSlide: 2 });
  });
});

describe("editor changes", () => {
  it.each([
    ["a readable block is kept in front of the body", "---\ntitle: T\n---\nold\n", "new\n", "---\ntitle: T\n---\nnew\n"],
    ["no block", "old\n", "new\n", "new\n"],
    ["a broken block is in the editor's text and is not added again", "---\ntitle: [\n---\nold\n", "---\ntitle: [\n---\nnew\n", "---\ntitle: [\n---\nnew\n"],
  ])("with the front matter hidden: %s", (_, before, edited, after) => {
    const { app } = makeApp({ showFrontmatter: false });
    app.documents.loadDocument(before, "");
    app.documents.editorChange(edited);
    expect(app.store.get()).toMatchObject({ documentText: after, isDirty: true });
  });
});

describe("editor changes, key after key", () => {
  // Each step: the editor's text after a key, and what the document is then.
  it.each([
    [
      // The page holds the text with line feeds; the file's own come back as it is written.
      "the hidden block stays in front through every key",
      "---\ntitle: T\r\n---\r\n# A\n",
      [["# AB\n", "---\ntitle: T\n---\n# AB\n"], ["# ABC\n", "---\ntitle: T\n---\n# ABC\n"]],
    ],
    [
      "a block typed into the editor of a deck without one is kept",
      "# A\n",
      [["---\ntitle: New\n---\n# A\n", "---\ntitle: New\n---\n# A\n"], ["# A!\n", "---\ntitle: New\n---\n# A!\n"]],
    ],
  ])("with the front matter hidden: %s", (_, loaded, steps) => {
    const { app } = makeApp({ showFrontmatter: false });
    app.documents.loadDocument(loaded, "");
    const text = app.store.get().documentText;
    let shown = text.slice(text.indexOf("# A"));
    for (const [edited, document] of steps) {
      const prefix = [...shown].findIndex((c, i) => c !== edited[i]);
      app.documents.editorChange(edited, { previous: shown, prefix: Math.max(0, prefix), suffix: 0 });
      expect(app.store.get().documentText).toBe(document);
      shown = edited;
    }
  });

  // What the editor is handed back after each key is what it shows of the
  // document; told without reading the text where no block can have come.
  it.each([
    ["a deck without a block", "# A\n", ["# AB\n", "# ABC\n"], true],
    ["a block typed at the top", "-\n# A\n", ["--\n# A\n", "---\n# A\n", "---\nt: 1\n---\n# A\n", "---\nt: 1\n---\n# A!\n"], false],
    ["a byte-order mark at the top", "\uFEFF# A\n", ["\uFEFF# AB\n"], false],
  ])("with the front matter hidden, the editor's text: %s", (_, loaded, steps, told) => {
    const { app } = makeApp({ showFrontmatter: false });
    app.documents.loadDocument(loaded, "");
    let shown = editorText(loaded, false);
    for (const edited of steps) {
      const prefix = [...shown].findIndex((c, i) => c !== edited[i]);
      app.documents.editorChange(edited, { previous: shown, prefix: Math.max(0, prefix), suffix: 0 });
      const s = app.store.get();
      const expected = editorText(s.documentText, false);
      expect(s.documentEdit?.editorText ?? expected).toBe(expected);
      if (told) expect(s.documentEdit?.editorText).toBe(edited);
      shown = expected;
    }
  });

  it("says where the document changed, in the document's own terms", () => {
    const { app } = makeApp({ showFrontmatter: false });
    const block = "---\ntitle: T\n---\n";
    app.documents.loadDocument(`${block}# A\n`, "");
    // The first key after a load has nothing to carry over.
    app.documents.editorChange("# AB\n", { previous: "# A\n", prefix: 3, suffix: 1 });
    expect(app.store.get().documentEdit?.change).toBeNull();
    const before = app.store.get().documentText;
    app.documents.editorChange("# ABC\n", { previous: "# AB\n", prefix: 4, suffix: 1 });
    expect(app.store.get().documentEdit).toMatchObject({
      text: `${block}# ABC\n`,
      editorText: "# ABC\n",
      change: { previous: before, prefix: block.length + 4, suffix: 1 },
    });
    // A text the editor did not report last is not carried over.
    app.documents.editorChange("# ABCD\n", { previous: "# AB\n", prefix: 4, suffix: 1 });
    expect(app.store.get().documentEdit?.change).toBeNull();
    expect(app.store.get().documentText).toBe(`${block}# ABCD\n`);
  });
});

describe("unsaved mark, key after key", () => {
  // Keys as the editor reports them: [where, characters removed, text put in].
  it.each([
    ["a letter typed and taken back", [[9, 0, "x"], [9, 1, ""]], false],
    ["a letter typed and taken back twice, in the middle", [[4, 0, "x"], [4, 1, ""], [4, 0, "x"], [4, 1, ""]], false],
    ["a letter replaced by another and back", [[4, 1, "Q"], [4, 1, "e"]], false],
    ["two places edited, then each put back", [[2, 0, "ab"], [8, 1, "Z"], [2, 2, ""], [6, 1, "l"]], false],
    ["a slide typed and deleted", [[9, 0, "\n---\n# New"], [9, 10, ""]], false],
    ["a change of one length that is not the text written", [[4, 1, "Q"], [5, 1, "Q"]], true],
  ])("with the front matter hidden: %s", async (_, keys, dirty) => {
    const { app } = makeApp({ showFrontmatter: false });
    fake.files.set("/d.md", deck);
    await app.documents.openRecent("/d.md");
    let shown = app.store.get().documentText.slice(deck.indexOf("\n# Hello"));
    for (const [at, removed, inserted] of keys as [number, number, string][]) {
      const edited = shown.slice(0, at) + inserted + shown.slice(at + removed);
      app.documents.editorChange(edited, { previous: shown, prefix: at, suffix: shown.length - at - removed, inserted });
      const s = app.store.get();
      expect(s.isDirty).toBe(s.documentText !== s.lastWrittenText);
      shown = edited;
    }
    expect(app.store.get().isDirty).toBe(dirty);
  });

  it("a letter typed and taken back leaves the deck unsaved while a colour waits to be written into its block", async () => {
    const { app } = makeApp({ showFrontmatter: false });
    fake.files.set("/d.md", '---\ntheme_overrides:\n  colors:\n    accent: "#ff0000"\n---\n# A\n');
    await app.documents.openRecent("/d.md");
    app.theme.onThemeChange({ colors: { accent: "#00ff00" } });
    app.documents.editorChange("# AB\n", { previous: "# A\n", prefix: 3, suffix: 1, inserted: "B" });
    app.documents.editorChange("# A\n", { previous: "# AB\n", prefix: 3, suffix: 1, inserted: "" });
    expect(app.store.get()).toMatchObject({ documentText: app.store.get().lastWrittenText, isDirty: true });
    app.theme.onThemeChange({ colors: { accent: "#ff0000" } });
    app.documents.editorChange("# AB\n", { previous: "# A\n", prefix: 3, suffix: 1, inserted: "B" });
    app.documents.editorChange("# A\n", { previous: "# AB\n", prefix: 3, suffix: 1, inserted: "" });
    expect(app.store.get().isDirty).toBe(false);
  });
});

describe("document boundaries", () => {
  it.each([
    ["open", async (app: ReturnType<typeof makeApp>["app"]) => app.documents.openRecent("/a.md")],
    ["new", async (app: ReturnType<typeof makeApp>["app"]) => app.documents.newFile()],
    ["import", async (app: ReturnType<typeof makeApp>["app"]) => app.documents.loadImported("# Imported\n")],
  ])("%s gives the editor a fresh document", async (_, load) => {
    const { app } = makeApp();
    fake.files.set("/a.md", "# A\n");
    const before = app.store.get().documentKey;
    await load(app);
    expect(app.store.get().documentKey).toBe(before + 1);
    app.documents.editorChange("typed\n");
    expect(app.store.get().documentKey).toBe(before + 1);
  });

  it("undoing back to the text last written clears the unsaved mark", async () => {
    const { app } = makeApp({ showFrontmatter: true });
    fake.files.set("/a.md", deck);
    await app.documents.openRecent("/a.md");
    app.documents.editorChange(deck + "more\n");
    expect(app.store.get().isDirty).toBe(true);
    app.documents.editorChange(deck);
    expect(app.store.get().isDirty).toBe(false);

    // A theme setting not yet written keeps the mark.
    app.theme.onThemeChange({ colors: { accent: "#ff0000" } });
    app.documents.editorChange(deck + "x");
    app.documents.editorChange(deck);
    expect(app.store.get().isDirty).toBe(true);
    await app.documents.save();
    app.documents.editorChange(app.store.get().documentText + "y");
    app.documents.editorChange(fake.files.get("/a.md")!);
    expect(app.store.get().isDirty).toBe(false);
  });

  it("a new document is clean again when the template is back", async () => {
    const { app } = makeApp({ showFrontmatter: true });
    await app.documents.newFile();
    app.documents.editorChange("# Draft\n");
    app.documents.editorChange(newDocumentTemplate());
    expect(app.store.get().isDirty).toBe(false);
  });
});

describe("line ends", () => {
  const lf = "---\ntitle: Talk\n---\n\n# One\n\n---\n\n# Two\n";
  const crlf = lf.replace(/\n/g, "\r\n");
  const cr = lf.replace(/\n/g, "\r");
  type Step = (app: App) => unknown;
  const type: Step = (app) => app.documents.editorChange(editorText(app.store.get().documentText, false) + "typed\n");
  const moveFirstDown: Step = (app) => app.store.set({ documentText: moveSlide(app.store.get().documentText, 0, 1)!.text, isDirty: true });
  const outsideChange = (text: string): Step => async (app) => {
    app.outside.listen();
    fake.files.set("/a.md", text);
    fake.emit("file-changed");
    await settle();
  };
  // [case, the file as read, what is done to it, the line end written]
  it.each([
    ["CR LF, typed into", crlf, type, "\r\n"],
    ["CR LF, a slide moved in the strip", crlf, moveFirstDown, "\r\n"],
    ["CR LF, a theme setting merged into the block", crlf, (app: App) => app.theme.onThemeChange({ logo_opacity: 0.5 }), "\r\n"],
    ["CR alone", cr, type, "\r"],
    ["line feeds", lf, type, "\n"],
    ["line feeds, replaced outside by CR LF", lf, (app: App) => outsideChange(crlf.replace("Two", "Three"))(app), "\r\n"],
  ] as [string, string, Step, string][])("%s: saved with the deck's own line ends", async (_, read, step, eol) => {
    const { app } = makeApp();
    fake.files.set("/a.md", read);
    await app.documents.openRecent("/a.md");
    await step(app);
    app.documents.editorChange(editorText(app.store.get().documentText, false) + "more\n");
    expect(await app.documents.save()).toBe(true);
    const written = fake.files.get("/a.md")!;
    const others = ["\r\n", "\r", "\n"].filter((e) => e !== eol);
    expect(written.split(eol).length).toBeGreaterThan(8);
    expect(written.split(eol).join("")).not.toMatch(others.includes("\r\n") ? /[\r\n]/ : /\r\n/);
    expect(written.replace(/\r\n?/g, "\n")).toBe(app.store.get().documentText);
    // Saved again, unchanged, and then autosaved: still the same line ends.
    app.documents.editorChange(editorText(app.store.get().documentText, false) + "again\n");
    await app.documents.save();
    expect(fake.files.get("/a.md")!.split(eol).join("")).not.toContain("\n");
  });

  it("a CR LF deck typed into and back is unsaved no more, and its own save seen by the watcher is no outside change", async () => {
    const { app } = makeApp({ showFrontmatter: true });
    fake.files.set("/a.md", crlf);
    await app.documents.openRecent("/a.md");
    app.outside.listen();
    app.documents.editorChange(lf + "x");
    app.documents.editorChange(lf);
    expect(app.store.get().isDirty).toBe(false);
    app.documents.editorChange(lf + "x\n");
    await app.documents.save();
    fake.emit("file-changed");
    await settle();
    expect(app.store.get().externalChangeShown).toBe(false);
  });

  it("a new deck is written with line feeds, after a CR LF deck was open", async () => {
    const { app } = makeApp();
    fake.files.set("/a.md", crlf);
    await app.documents.openRecent("/a.md");
    await app.documents.newFile();
    app.documents.editorChange("# Draft\n\n---\n\n# More\n");
    fake.saveAnswers.push("/b.md");
    await app.documents.saveAs();
    expect(fake.files.get("/b.md")).not.toContain("\r");
  });
});

describe("imports", () => {
  const marp = {
    isMarpDeck: (text: string) => text.startsWith("---\nmarp: true"),
    convertMarpDeck: (text: string) => ({ markdown: text.replace("marp: true\n", ""), dropped: [] }),
  };
  type App = ReturnType<typeof makeApp>["app"];
  it.each([
    ["a URL import", async (app: App) => app.documents.loadImported("# From the web\n")],
    [
      "Convert to Wexa",
      async (app: App) => {
        fake.files.set("/m/deck.md", "---\nmarp: true\n---\n\n# M\n");
        await app.documents.openRecent("/m/deck.md");
        app.documents.convertMarpOffer();
      },
    ],
    [
      "a Marp import",
      async (app: App) => {
        fake.files.set("/m/deck.md", "---\nmarp: true\n---\n\n# M\n");
        fake.openAnswers.push("/m/deck.md");
        await app.documents.importMarp();
      },
    ],
  ])("%s is unsaved work: the close and the open questions protect it", async (_, load) => {
    const { app } = makeApp({ showFrontmatter: true }, marp);
    await load(app);
    await settle();
    const imported = app.store.get().documentText;
    expect(app.store.get()).toMatchObject({ documentPath: null, isDirty: true });

    // Typing and undoing back to the imported text leaves it unsaved.
    app.documents.editorChange(imported + "x");
    app.documents.editorChange(imported);
    expect(app.store.get().isDirty).toBe(true);

    await app.documents.requestExit();
    expect(app.store.get().pendingAction).not.toBeNull();
    expect(fake.names()).not.toContain("confirm_exit");
    app.documents.unsavedCancel();

    fake.files.set("/other.md", "# Other\n");
    await app.documents.openRecent("/other.md");
    expect(app.store.get().pendingAction).not.toBeNull();
    expect(app.store.get().documentText).toBe(imported);

    // Saved under a name, it is an ordinary clean deck.
    app.documents.unsavedCancel();
    fake.saveAnswers.push("/decks/imported.md");
    expect(await app.documents.saveOrSaveAs()).toBe(true);
    expect(app.store.get()).toMatchObject({ documentPath: "/decks/imported.md", isDirty: false });
  });

  it("a PowerPoint import already written beside its file opens clean", async () => {
    const { app } = makeApp();
    app.documents.loadImported("# Slides\n", "/p/talk.md");
    expect(app.store.get()).toMatchObject({ documentPath: "/p/talk.md", isDirty: false });
  });
});

describe("exit", () => {
  it("releases the wake lock and confirms, even when the wake lock fails", async () => {
    const { app } = makeApp();
    fake.failures.set("set_wake_lock", "no such command");
    await app.documents.requestExit();
    expect(fake.names()).toEqual(["set_wake_lock", "confirm_exit"]);
  });
});
