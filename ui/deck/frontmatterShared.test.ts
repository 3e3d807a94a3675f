import { describe, expect, it, vi } from "vitest";

vi.mock("js-yaml", async (importOriginal) => {
  const yaml = await importOriginal<typeof import("js-yaml")>();
  return { ...yaml, load: vi.fn(yaml.load) };
});

import { load } from "js-yaml";
import { createFrontMatterReader, splitFrontMatter } from "./frontmatter";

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
