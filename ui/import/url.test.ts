import { describe, expect, it, vi } from "vitest";

const invoke = vi.hoisted(() => vi.fn());
vi.mock("../shell", () => ({ invoke }));

import { absoluteLinks, fetchMarkdown, toRawFileUrl } from "./url";

describe("toRawFileUrl", () => {
  it.each([
    // GitHub
    ["https://github.com/ann/talks/blob/main/docs/deck.md", "https://raw.githubusercontent.com/ann/talks/main/docs/deck.md"],
    ["http://github.com/ann/talks/blob/v1.0/a%20b.md", "https://raw.githubusercontent.com/ann/talks/v1.0/a%20b.md"],
    ["https://GitHub.com/ann/talks/blob/main/a.md", "https://raw.githubusercontent.com/ann/talks/main/a.md"],
    ["https://github.com/ann/talks/blob/main/a.md?plain=1#L3", "https://raw.githubusercontent.com/ann/talks/main/a.md"],
    ["https://github.com/ann/talks", "https://github.com/ann/talks"],
    ["https://github.com/ann/talks/blob", "https://github.com/ann/talks/blob"],
    ["https://github.com/ann/talks/tree/main/docs", "https://github.com/ann/talks/tree/main/docs"],
    ["https://github.com/ann/blob/a.md", "https://github.com/ann/blob/a.md"],
    ["https://www.github.com/ann/talks/blob/main/a.md", "https://www.github.com/ann/talks/blob/main/a.md"],
    ["https://notgithub.com/ann/talks/blob/main/a.md", "https://notgithub.com/ann/talks/blob/main/a.md"],
    // GitLab, sub-groups and sub-domains
    ["https://gitlab.com/grp/sub/proj/-/blob/main/docs/a.md", "https://gitlab.com/grp/sub/proj/-/raw/main/docs/a.md"],
    ["https://code.gitlab.com:8443/grp/proj/-/blob/main/a.md?x=1#top", "https://code.gitlab.com:8443/grp/proj/-/raw/main/a.md"],
    ["http://gitlab.com/a/-/blob/x/-/blob/y.md", "http://gitlab.com/a/-/blob/x/-/raw/y.md"],
    ["https://gitlab.com/grp/proj/blob/main/a.md", "https://gitlab.com/grp/proj/blob/main/a.md"],
    ["https://mygitlab.com/grp/proj/-/blob/main/a.md", "https://mygitlab.com/grp/proj/-/blob/main/a.md"],
    // Bitbucket
    ["https://bitbucket.org/ann/talks/src/main/a.md", "https://bitbucket.org/ann/talks/raw/main/a.md"],
    ["https://bitbucket.org/ann/talks/src/main/a.md?at=main", "https://bitbucket.org/ann/talks/raw/main/a.md"],
    ["https://bitbucket.org/ann/talks/srcx/main/a.md", "https://bitbucket.org/ann/talks/srcx/main/a.md"],
    // Everything else
    ["https://example.com/ann/talks/blob/main/a.md", "https://example.com/ann/talks/blob/main/a.md"],
    ["not a url", "not a url"],
    ["", ""],
    ["github.com/ann/talks/blob/main/a.md", "github.com/ann/talks/blob/main/a.md"],
  ])("%s", (address, expected) => {
    expect(toRawFileUrl(address)).toBe(expected);
  });
});

describe("absoluteLinks", () => {
  const base = "https://raw.example.org/ann/talks/main/docs/deck.md";
  it.each([
    ["a relative picture", "![chart](img/chart.png)\n", "![chart](https://raw.example.org/ann/talks/main/docs/img/chart.png)\n"],
    ["a parent folder and a title", '![a](../a.png "Title")\n', '![a](https://raw.example.org/ann/talks/main/a.png "Title")\n'],
    ["a root path", "[home](/index.md)\n", "[home](https://raw.example.org/index.md)\n"],
    ["an angle-bracket destination", "![x](<my pic.png>)\n", "![x](<https://raw.example.org/ann/talks/main/docs/my%20pic.png>)\n"],
    ["a background line", "![bg left](bg.jpg)\n# Title\n", "![bg left](https://raw.example.org/ann/talks/main/docs/bg.jpg)\n# Title\n"],
    ["a video line", "!video[Demo](clip.mp4)\n", "!video[Demo](https://raw.example.org/ann/talks/main/docs/clip.mp4)\n"],
    ["a link definition", "[doc][d]\n\n[d]: notes.md\n", "[doc][d]\n\n[d]: https://raw.example.org/ann/talks/main/docs/notes.md\n"],
    ["a picture in a link", "[![i](i.png)](page.html)\n", "[![i](https://raw.example.org/ann/talks/main/docs/i.png)](https://raw.example.org/ann/talks/main/docs/page.html)\n"],
    ["an HTML picture", '<img src="p.png" width="40">\n', '<img src="https://raw.example.org/ann/talks/main/docs/p.png" width="40">\n'],
    ["a parenthesis in the name", "![p](a(1).png)\n", "![p](https://raw.example.org/ann/talks/main/docs/a%281%29.png)\n"],
  ])("rewrites %s", (_, text, expected) => {
    expect(absoluteLinks(text, base)).toBe(expected);
  });

  it.each([
    ["absolute addresses", "![a](https://cdn.example.com/a.png) [m](mailto:ann@example.org) ![d](data:image/png;base64,AA==)\n"],
    ["fragments", "[top](#intro)\n"],
    ["code", "```\n![a](a.png)\n```\n\n`[x](y.md)`\n"],
    ["front matter", "---\nlogo: logo.png\ntitle: \"[a](b)\"\n---\n\n# Hi\n"],
  ])("leaves %s alone", (_, text) => {
    expect(absoluteLinks(text, base)).toBe(text);
  });

  it("keeps the front matter and rewrites the body after it", () => {
    const text = "---\ntitle: T\n---\n\n![a](a.png)\n\n---\n\n## Two\n\n[b](b.md)\n";
    expect(absoluteLinks(text, base)).toBe(
      "---\ntitle: T\n---\n\n![a](https://raw.example.org/ann/talks/main/docs/a.png)\n\n---\n\n## Two\n\n[b](https://raw.example.org/ann/talks/main/docs/b.md)\n",
    );
  });

  it("changes nothing without a web address to resolve against", () => {
    expect(absoluteLinks("![a](a.png)\n", "not a url")).toBe("![a](a.png)\n");
    expect(absoluteLinks("![a](a.png)\n", "file:///home/ann/deck.md")).toBe("![a](a.png)\n");
  });
});

describe("fetchMarkdown", () => {
  it("fetches the raw file and resolves the text's pictures against it", async () => {
    invoke.mockResolvedValueOnce("![a](img/a.png)\n");
    const text = await fetchMarkdown("https://github.com/ann/talks/blob/main/docs/deck.md");
    expect(invoke).toHaveBeenCalledWith("fetch_url_text", { url: "https://raw.githubusercontent.com/ann/talks/main/docs/deck.md" });
    expect(text).toBe("![a](https://raw.githubusercontent.com/ann/talks/main/docs/img/a.png)\n");
  });
});
