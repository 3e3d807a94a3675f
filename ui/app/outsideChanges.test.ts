import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell", () => import("./testing/fakeShell"));

import { autosaveConditions, deletedNotice, deletionSettleMs } from "./outsideChanges";
import { fake } from "./testing/fakeShell";
import { makeApp, settle } from "./testing/harness";

const path = "/decks/talk.md";
const saved = "# Talk\n";

beforeEach(() => {
  fake.reset();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

async function openTalk(dirty: boolean) {
  const { app, settings } = makeApp();
  fake.files.set(path, saved);
  await app.documents.openRecent(path);
  app.outside.listen();
  if (dirty) app.documents.editorChange("# Talk, my edit\n");
  return { app, settings };
}

async function changeOutside(text: string) {
  fake.files.set(path, text);
  fake.emit("file-changed");
  await settle();
}

describe("outside changes", () => {
  it.each([
    // case, dirty, outside text, dialog shown, dirty variant, editor text afterwards
    ["equal to the last written text", false, saved, false, false, saved],
    ["different, clean document", false, "# Theirs\n", true, false, "# Theirs\n"],
    ["different, unsaved changes", true, "# Theirs\n", true, true, "# Talk, my edit\n"],
  ] as const)("%s", async (_, dirty, text, shown, dirtyVariant, after) => {
    const { app } = await openTalk(dirty);
    const key = app.store.get().documentKey;
    await changeOutside(text);
    const s = app.store.get();
    expect(s.documentKey).toBe(key + (s.documentText === saved || dirty ? 0 : 1));
    expect(s.externalChangeShown).toBe(shown);
    if (shown) expect(s.externalChangeDirty).toBe(dirtyVariant);
    expect(s.documentText).toBe(after);
    expect(s.isDirty).toBe(dirty);
    expect(s.lastWrittenText).toBe(text);
  });

  it("reports a second change with the same text only once", async () => {
    const { app } = await openTalk(true);
    await changeOutside("# Theirs\n");
    app.store.set({ externalChangeShown: false });
    await changeOutside("# Theirs\n");
    expect(app.store.get().externalChangeShown).toBe(false);
  });

  it("reloads the other program's text on Reload", async () => {
    const { app } = await openTalk(true);
    const key = app.store.get().documentKey;
    await changeOutside("---\ntheme: dark\n---\n# Theirs\n");
    await app.outside.reload();
    // The reloaded text is a document of its own for the editor's undo.
    expect(app.store.get().documentKey).toBe(key + 1);
    expect(app.store.get()).toMatchObject({
      documentText: "---\ntheme: dark\n---\n# Theirs\n",
      isDirty: false,
      externalChangeShown: false,
      themeId: "dark",
    });
  });

  it("shows the dialog for an unreadable file only with unsaved changes", async () => {
    for (const dirty of [false, true]) {
      const { app } = await openTalk(dirty);
      fake.files.delete(path);
      fake.emit("file-changed");
      await settle();
      expect(app.store.get().externalChangeShown).toBe(dirty);
      fake.reset();
    }
  });

  it("keeps the edits unsaved and autosave off after the dialog's Save As is cancelled", async () => {
    const { app, settings } = await openTalk(true);
    await changeOutside("# Theirs\n");
    fake.saveAnswers.push(null);
    await app.outside.saveAsFromDialog();
    const s = app.store.get();
    expect(s).toMatchObject({ isDirty: true, externalChangeShown: false, documentText: "# Talk, my edit\n" });
    expect(autosaveConditions(s, settings).externalChangeOpen).toBe(true);

    // An explicit save is the user's choice, and it settles the conflict.
    await app.documents.save();
    expect(autosaveConditions(app.store.get(), settings).externalChangeOpen).toBe(false);
  });

  it("closes the dialog on a successful save", async () => {
    const { app } = await openTalk(true);
    await changeOutside("# Theirs\n");
    await app.documents.save();
    expect(app.store.get().externalChangeShown).toBe(false);
    expect(fake.files.get(path)).toContain("my edit");
  });
});

describe("autosave conditions", () => {
  const on = { autosave: true, autosaveIntervalSeconds: 15 };
  const base = { documentPath: path, isDirty: true, discarding: false, externalChangeShown: false, externalConflict: false };
  it.each([
    ["runs with a path and unsaved changes", base, on, true],
    ["not for an untitled document", { ...base, documentPath: null }, on, false],
    ["not without unsaved changes", { ...base, isDirty: false }, on, false],
    ["not while changes the user discarded wait for the action after", { ...base, discarding: true }, on, false],
    ["not while the external-change dialog shows", { ...base, externalChangeShown: true }, on, false],
    ["not while another program's version is unsettled", { ...base, externalConflict: true }, on, false],
    ["not with the setting off", base, { ...on, autosave: false }, false],
  ])("%s", (_, state, settings, runs) => {
    const c = autosaveConditions(state, settings);
    expect(c.autosave && c.hasPath && c.isDirty && !c.externalChangeOpen).toBe(runs);
    expect(c.intervalSeconds).toBe(15);
  });
});

describe("notices", () => {
  it("clears a timed notice after 6000 ms and keeps an untimed failure", () => {
    vi.useFakeTimers();
    const { app } = makeApp();
    app.notices.showNotice("Could not paste media.");
    vi.advanceTimersByTime(5999);
    expect(app.store.get().noticeText).toBe("Could not paste media.");
    vi.advanceTimersByTime(1);
    expect(app.store.get().noticeText).toBeNull();

    app.notices.setNotice("Save failed: disk full");
    vi.advanceTimersByTime(60000);
    expect(app.store.get().noticeText).toBe("Save failed: disk full");

    // A later timed notice replaces it, and its timer then empties the line.
    app.notices.showNotice("Warning");
    vi.advanceTimersByTime(6000);
    expect(app.store.get().noticeText).toBeNull();
  });
});

describe("failure notices", () => {
  type App = Awaited<ReturnType<typeof openTalk>>["app"];
  const other = "/decks/other.md";
  const failSave = async (app: App) => {
    app.documents.editorChange("# Talk, my edit\n");
    fake.failures.set("write_file", "No space left on device (os error 28)");
    await app.documents.save();
    fake.failures.delete("write_file");
  };
  const deleteFile = async () => {
    vi.useFakeTimers();
    fake.files.delete(path);
    fake.emit("file-deleted");
    await vi.advanceTimersByTimeAsync(deletionSettleMs + 10);
    vi.useRealTimers();
  };
  const failRename = async (app: App) => {
    fake.files.set("/decks/taken.md", "# Taken\n");
    await app.documents.renameFromTitle("taken");
  };
  const failOpen = async (app: App) => {
    fake.openAnswers.push("/decks/gone.md");
    await app.documents.openFile();
  };
  const save = async (app: App) => void (await app.documents.save());
  const rename = (app: App) => app.documents.renameFromTitle("keynote");
  const openOther = async (app: App) => {
    fake.files.set(other, "# Other\n");
    await app.documents.openRecent(other);
    if (app.store.get().pendingAction) await app.documents.unsavedDiscard();
    if (app.store.get().pendingOpenPath) await app.documents.replaceConfirm();
    expect(app.store.get().documentPath).toBe(other);
  };
  const newDeck = async (app: App) => {
    await app.documents.newFile();
    if (app.store.get().pendingAction) await app.documents.unsavedDiscard();
  };
  // [failure, what follows, notice shown before, whether it is gone after]
  const cases: [string, (app: App) => Promise<void>, (app: App) => Promise<void>, RegExp, boolean][] = [
    ["a failed save, then a save", failSave, save, /^Save failed: /, true],
    ["a failed save, then another deck", failSave, openOther, /^Save failed: /, true],
    ["a failed save, then a new deck", failSave, newDeck, /^Save failed: /, true],
    ["a failed save, then a rename", failSave, rename, /^Save failed: /, false],
    ["a deleted file, then another deck", async () => deleteFile(), openOther, /deleted/, true],
    ["a deleted file, then a save that writes it again", async () => deleteFile(), save, /deleted/, true],
    ["a failed rename, then a rename", failRename, rename, /^Rename failed: /, true],
    ["a failed rename, then a save", failRename, save, /^Rename failed: /, false],
    ["a deck that could not be opened, then another deck", failOpen, openOther, /^Could not open file: /, true],
  ];
  it.each(cases)("%s", async (_, fail, then, notice, gone) => {
    const { app } = await openTalk(false);
    await fail(app);
    await settle();
    const shown = app.store.get().noticeText;
    expect(shown).toMatch(notice);
    await then(app);
    await settle();
    expect(app.store.get().noticeText).toBe(gone ? null : shown);
  });

  it("keeps what the successful save itself had to say", async () => {
    const { app } = makeApp();
    const broken = "---\ntitle: [unclosed\n---\n# Talk\n";
    fake.files.set(path, broken);
    await app.documents.openRecent(path);
    app.theme.onThemeChange({ logo_opacity: 0.5 });
    fake.failures.set("write_file", "No space left on device (os error 28)");
    await app.documents.save();
    fake.failures.delete("write_file");
    expect(app.store.get().noticeText).toMatch(/^Save failed: /);
    await app.documents.save();
    expect(fake.files.get(path)).toBe(broken);
    expect(app.store.get().noticeText).toBe("Theme settings not saved: the front matter block is not valid YAML.");
  });
});

describe("the open file removed from outside", () => {
  // [case, back on disk after the removal, notice shown]
  const cases: [string, boolean, boolean][] = [
    ["deleted for good", false, true],
    ["replaced by delete and create", true, false],
  ];
  it.each(cases)("%s", async (_, comesBack, noticed) => {
    vi.useFakeTimers();
    const { app } = await openTalk(false);
    fake.files.delete(path);
    fake.emit("file-deleted");
    if (comesBack) fake.files.set(path, saved);
    await vi.advanceTimersByTimeAsync(deletionSettleMs + 10);
    expect(app.store.get().noticeText).toBe(noticed ? deletedNotice : null);
    expect(app.store.get().isDirty).toBe(noticed);
  });
});
