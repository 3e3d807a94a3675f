import { beforeEach, describe, expect, it } from "vitest";
import {
  addRecentFile,
  clearRecentFiles,
  lastSessionKey,
  loadLastSession,
  loadRecentFiles,
  recentFileLabel,
  recentFilesKey,
  removeRecentFile,
  saveLastSession,
} from "./recentFiles";

beforeEach(() => localStorage.clear());

describe("recent files", () => {
  it("keeps the ten most recent, and reopening one moves it to the front", () => {
    for (let i = 1; i <= 11; i++) addRecentFile(`/d/deck${i}.md`);
    expect(loadRecentFiles()).toHaveLength(10);
    expect(loadRecentFiles()[0]).toBe("/d/deck11.md");
    expect(loadRecentFiles()).not.toContain("/d/deck1.md");
    const third = loadRecentFiles()[2];
    const list = addRecentFile(third);
    expect(list[0]).toBe(third);
    expect(list.filter((p) => p === third)).toHaveLength(1);
    expect(removeRecentFile(third)).not.toContain(third);
    clearRecentFiles();
    expect(localStorage.getItem(recentFilesKey)).toBeNull();
  });

  it.each([
    ["not json", []],
    ['{"a":1}', []],
    ['["/a.md", 3, null, "/b.md"]', ["/a.md", "/b.md"]],
  ])("a stored %s reads as %j", (stored, list) => {
    localStorage.setItem(recentFilesKey, stored);
    expect(loadRecentFiles()).toEqual(list);
  });

  it.each([
    ["D:\\a\\deck.md", ["D:\\a\\deck.md", "D:\\b\\deck.md"], "deck.md (a)"],
    ["/home/me/b/deck.md", ["/home/me/a/deck.md", "/home/me/b/deck.md"], "deck.md (b)"],
    ["/a/deck.md", ["/a/deck.md", "/a/other.md"], "deck.md"],
    ["deck.md", ["deck.md", "/x/deck.md"], "deck.md"],
  ])("%s among %j is labelled %s", (path, list, label) => {
    expect(recentFileLabel(path, list)).toBe(label);
  });
});

describe("last session", () => {
  it.each([
    ['{"path":"/d/a.md","slideIndex":3}', { path: "/d/a.md", slideIndex: 3 }],
    ['{"path":"/d/a.md","slideIndex":"3"}', null],
    ['{"slideIndex":3}', null],
    ["[]", null],
    ["garbage", null],
  ])("%s reads as %j", (stored, session) => {
    localStorage.setItem(lastSessionKey, stored);
    expect(loadLastSession()).toEqual(session);
  });

  it("no session removes the stored one", () => {
    saveLastSession({ path: "/d/a.md", slideIndex: 1 });
    expect(loadLastSession()).toEqual({ path: "/d/a.md", slideIndex: 1 });
    saveLastSession(null);
    expect(localStorage.getItem(lastSessionKey)).toBeNull();
  });
});
