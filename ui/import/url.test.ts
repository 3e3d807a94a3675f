import { describe, expect, it } from "vitest";
import { toRawFileUrl } from "./url";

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
