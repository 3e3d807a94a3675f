import { describe, expect, it, vi } from "vitest";

vi.mock("js-yaml", async (importOriginal) => {
  const yaml = await importOriginal<typeof import("js-yaml")>();
  return { ...yaml, load: vi.fn(yaml.load) };
});

import { CORE_SCHEMA, load } from "js-yaml";
import { createFrontMatterReader, loadFrontMatterDocument, readFrontMatterBlock, splitFrontMatter } from "./frontmatter";

describe("a long front matter block", () => {
  it("is read once for every reader of the same text, each answer a record of its own", () => {
    const text = `---\ntitle: ${"t".repeat(10 * 1024 * 1024)}\ntheme: slate\n---\n# One\n`;
    vi.mocked(load).mockClear();
    const readers = [createFrontMatterReader(), createFrontMatterReader(), undefined];
    const answers = readers.map((reader) => splitFrontMatter(text, reader).frontmatter);
    expect(load).toHaveBeenCalledTimes(1);
    for (const fm of answers) expect(fm.theme).toBe("slate");
    answers[0].theme = "changed";
    expect(splitFrontMatter(text).frontmatter.theme).toBe("slate");
  });

  it("a short block is read by each reader, as before", () => {
    vi.mocked(load).mockClear();
    splitFrontMatter("---\ntitle: T\n---\n# One\n");
    splitFrontMatter("---\ntitle: T\n---\n# One\n");
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("a long one-line value", () => {
  const long = "word ".repeat(30_000).trim();
  const digits = "1".repeat(150_000);
  // Each block read as the YAML reader reads it whole; `aside`: whether the
  // long value stays out of the reader.
  const cases: [string, string, boolean][] = [
    ["a plain title", `title: ${long}\ntheme: slate`, true],
    ["a plain title with spaces after it", `title: ${long}   \nauthor: A`, true],
    ["a double-quoted title", `title: "${long}: with a colon"`, true],
    ["a single-quoted title", `title: '${long} # not a comment'`, true],
    ["a plain value of digits (a number)", `title: ${digits}`, false],
    ["a plain value with a comment", `title: ${long} # note`, false],
    ["a double-quoted value with an escape", `title: "${long}\\n"`, false],
    ["a plain value running on to an indented line", `title: ${long}\n  more`, false],
    ["a line inside a quoted value that runs on", `note: "a\ntitle: ${long}\nb"`, false],
    ["a key given twice (unreadable)", `title: ${long}\ntitle: ${long}`, false],
    ["a control character in a quoted value (unreadable)", `title: "${long}\u0001"`, false],
    ["a nested entry", `meta:\n  title: ${long}`, false],
  ];
  it.each(cases)("%s reads as the YAML reader reads the whole block", (_name, yaml, aside) => {
    const realLoad = vi.mocked(load).getMockImplementation()!;
    let whole: unknown;
    try {
      whole = realLoad(yaml, { schema: CORE_SCHEMA });
    } catch {
      whole = null;
    }
    vi.mocked(load).mockClear();
    const read = loadFrontMatterDocument(yaml);
    expect(read === null ? null : read.doc, "the same document").toEqual(whole);
    const longestRead = Math.max(...vi.mocked(load).mock.calls.map(([text]) => text.length));
    expect(longestRead < 100_000).toBe(aside);
    // Every reader of the block shares that one read.
    vi.mocked(load).mockClear();
    splitFrontMatter(`---\n${yaml}\n---\n# One\n`);
    readFrontMatterBlock(yaml);
    expect(vi.mocked(load).mock.calls.length).toBe(0);
  });
});
