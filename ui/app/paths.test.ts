import { describe, expect, it } from "vitest";
import { docTitle, parseDocument, windowTitle } from "./derive";
import { documentFolder, fileName, renameRefusedReason, renameTarget } from "./paths";

describe("a deck's name and folder", () => {
  it.each([
    ["/home/a/talk.md", "talk.md", "/home/a"],
    // Outside Windows form a backslash is part of the name.
    ["/home/a/c \\ d.md", "c \\ d.md", "/home/a"],
    ["/home/x\\y/talk.md", "talk.md", "/home/x\\y"],
    ["C:\\decks\\a.md", "a.md", "C:\\decks"],
    ["C:\\decks/sub\\a.md", "a.md", "C:\\decks/sub"],
  ])("%s", (path, name, folder) => {
    expect(fileName(path)).toBe(name);
    expect(documentFolder(path)).toBe(folder);
  });
});

describe("rename target", () => {
  it.each([
    ["/d/deck.md", "foo.md", "/d/foo.md.md"],
    ["/d/deck.md", "deck", null],
    ["/d/Talk.MARKDOWN", "Keynote", "/d/Keynote.MARKDOWN"],
    ["/d/notes", "deck", "/d/deck.md"],
    ["C:\\decks\\a.md", "b", "C:\\decks\\b.md"],
    ["/d/c \\ d.md", "e", "/d/e.md"],
    ["/d/deck.md", "   ", null],
    ["", "x", null],
  ])("%s renamed to %j", (oldPath, typed, expected) => {
    const target = renameTarget(oldPath, typed);
    expect(target.kind === "rename" ? target.newPath : null).toBe(expected);
  });

  it.each(["../up", "a/b", "a\\b", "..", "x..y"])("refuses %j", (typed) => {
    expect(renameTarget("/d/deck.md", typed)).toEqual({ kind: "refused", reason: renameRefusedReason });
  });
});

describe("window title", () => {
  it.each([
    ["---\ntitle: My Presentation\n---\n# A\n", null, false, "My Presentation — Wexa"],
    ["# Untitled deck\n", null, false, "Wexa — Wexa"],
    ["# A\n", "/d/talk.md", true, "talk.md • — Wexa"],
    ["---\ntitle: 2024\n---\n", "/d/talk.md", false, "2024 — Wexa"],
  ])("%j at %s", (text, path, dirty, expected) => {
    expect(windowTitle(parseDocument(text).frontmatter.title, path, dirty)).toBe(expected);
  });

  it("is the program's name alone while no deck is open", () => {
    expect(windowTitle(undefined, null, false, false)).toBe("Wexa");
    expect(windowTitle(undefined, null, true, false)).toBe("Wexa • — Wexa");
  });

  it("takes the document title from the first visible level-1 slide", () => {
    expect(docTitle(parseDocument("<!-- hidden -->\n# Hidden\n\n---\n\n## Two\n\n---\n\n# Shown\n"))).toBe("Shown");
  });
});
