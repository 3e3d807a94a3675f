import { describe, expect, it } from "vitest";
import { parseDeck } from "../deck";
import { convertMarpDeck, convertMarpSlide, isMarpDeck, splitMarpSlides } from "./marp";

describe("isMarpDeck", () => {
  it.each([
    ["---\nmarp: true\n---\n# A", true],
    ["---\r\ntitle: x\r\n  marp  :   true  \r\n---\r\n", true],
    ["---\nmarp:true\n---", true],
    ["---\nmarp: True\n---\n", false],
    ["---\nmarp: true # yes\n---\n", false],
    ["\n---\nmarp: true\n---\n", false],
    ["# no front matter\nmarp: true\n", false],
    ["---\nmarp: true\n", false],
    ["---\ntitle: a\n---\nmarp: true\n", false],
  ])("%j → %s", (text, expected) => {
    expect(isMarpDeck(text)).toBe(expected);
  });
});

describe("convertMarpDeck front matter", () => {
  it.each([
    {
      name: "size, paginate, footer and theme",
      fm: "marp: true\nsize: 4:3\npaginate: true\nfooter: Conf 2024\ntheme: gaia",
      front: [
        'aspect_ratio: "4:3"',
        "theme_overrides:",
        "  footer:",
        "    show: true",
        '    text: "Conf 2024"',
        "    show_slide_number: true",
      ],
      markers: ["theme:gaia"],
      dropped: ["theme:gaia"],
    },
    { name: "unknown size", fm: "marp: true\nsize: 16:10", front: [], markers: ["size:16:10"], dropped: ["size:16:10"] },
    { name: "16:9", fm: "size: 16:9", front: ['aspect_ratio: "16:9"'], markers: [], dropped: [] },
    {
      name: "paginate as text, footer alone",
      fm: 'paginate: "true"',
      front: ["theme_overrides:", "  footer:", "    show: true", "    show_slide_number: true"],
      markers: [],
      dropped: [],
    },
    { name: "paginate false", fm: "paginate: false", front: [], markers: [], dropped: [] },
    {
      name: "footer alone, trimmed, quotes escaped",
      fm: "footer: '  say \"hi\"  '",
      front: ["theme_overrides:", "  footer:", "    show: true", '    text: "say \\"hi\\""'],
      markers: [],
      dropped: [],
    },
    {
      name: "empty footer value",
      fm: "footer:",
      front: ["theme_overrides:", "  footer:", "    show: true", '    text: ""'],
      markers: [],
      dropped: [],
    },
    {
      name: "style and the recorded keys",
      fm: "style: |\n  section { color: red }\nheader: Top\nbackgroundColor: '#fff'\ncolor: red\nbackgroundImage: url(x.png)",
      front: [],
      markers: ["style", "header:Top", "backgroundColor:#fff", "color:red", "backgroundImage:url(x.png)"],
      dropped: ["style", "header:Top", "backgroundColor:#fff", "color:red", "backgroundImage:url(x.png)"],
    },
    {
      name: "other keys kept as JSON text, numbers and flags as they are",
      fm: "title: '  My talk '\nauthor: \"A \\\"B\\\"\"\nversion: 3\ndraft: false\nnotes: |\n  two\n  lines\nempty:\nlist: [1, 2]\nmap: {a: 1}",
      front: ['title: "  My talk "', 'author: "A \\"B\\""', "version: 3", "draft: false"],
      markers: [],
      dropped: [],
    },
    { name: "unreadable YAML", fm: "title: [unclosed", front: [], markers: [], dropped: [] },
    { name: "a list, not a mapping", fm: "- a\n- b", front: [], markers: [], dropped: [] },
  ])("$name", ({ fm, front, markers, dropped }) => {
    const out = convertMarpDeck(`---\n${fm}\n---\n\n# Slide\n`);
    const expected =
      (front.length ? `---\n${front.join("\n")}\n---\n\n` : "") +
      (markers.length ? `${markers.map((m) => `<!-- marp: dropped ${m} -->`).join("\n")}\n\n` : "") +
      "# Slide\n";
    expect(out.markdown).toBe(expected);
    expect(out.dropped).toEqual(dropped);
  });

  it("a deck without front matter gets none, and its first line stays a slide line", () => {
    expect(convertMarpDeck("# One\n\n---\n\n# Two\n")).toEqual({ markdown: "# One\n\n---\n# Two\n", dropped: [] });
  });

  it("CR LF front matter and body", () => {
    const out = convertMarpDeck("---\r\nmarp: true\r\ntitle: T\r\n---\r\n\r\n# A\r\n\r\n---\r\n\r\n# B\r\n");
    expect(out.markdown).toBe('---\ntitle: "T"\n---\n\n# A\n\n---\n# B\n');
  });

  it("the converted deck opens as a Marp deck no more", () => {
    const out = convertMarpDeck("---\nmarp: true\n---\n# A\n");
    expect(out.markdown).toBe("# A\n");
    expect(isMarpDeck(out.markdown)).toBe(false);
  });
});

describe("splitMarpSlides", () => {
  it.each([
    ["a\n---\nb", ["a", "b"]],
    ["a\r\n---\r\nb\r\n", ["a", "b\n"]],
    ["```\n---\n```\n---\nb", ["```\n---\n```", "b"]],
    ["~~~~md\n---\n~~~~\n---\n", ["~~~~md\n---\n~~~~", ""]],
    ["a\n --- \n----\nb", ["a\n --- ", "b"]],
    ["a\n------\nb\n---  \nc", ["a", "b", "c"]],
    ["a\n-- -\n- - -\nb", ["a\n-- -\n- - -\nb"]],
    ["---", ["", ""]],
    ["", [""]],
  ])("%j", (body, slides) => {
    expect(splitMarpSlides(body)).toEqual(slides);
  });
});

describe("convertMarpSlide", () => {
  const run = (slide: string) => {
    const dropped: string[] = [];
    const text = convertMarpSlide(slide, (item) => {
      dropped.push(item);
      return `<!-- marp: dropped ${item} -->`;
    });
    return { text, dropped };
  };

  it.each([
    {
      name: "split background, then a second one",
      slide: "![bg left:40%](a.png)\n![bg](b.png)\n# T",
      text: "<!-- layout:split -->\n![](a.png)\n<!-- marp: dropped bg-extra -->\n# T\n",
      dropped: ["bg-sizing", "bg-extra"],
    },
    {
      name: "full-bleed background with a title and trailing spaces",
      slide: '# T\n\n![bg](photo.jpg "Photo")   ',
      text: "# T\n\n<!-- layout:full-bleed -->\n![](photo.jpg)\n",
      dropped: [],
    },
    { name: "right and fit", slide: "![bg right fit](x.png)", text: "<!-- layout:split -->\n![](x.png)\n", dropped: ["bg-sizing"] },
    { name: "bg sizes", slide: "![bg 80%](x.png)", text: "<!-- layout:full-bleed -->\n![](x.png)\n", dropped: ["bg-sizing"] },
    { name: "leftover is no side", slide: "![bg leftover](x.png)", text: "<!-- layout:full-bleed -->\n![](x.png)\n", dropped: [] },
    { name: "a bg image inside a line is no background", slide: "see ![bg](x.png) here", text: "see ![bg](x.png) here\n", dropped: [] },
    { name: "width keyword", slide: "![w:300 Logo](x.png)", text: "![Logo](x.png)\n", dropped: ["image-size"] },
    {
      name: "width and height, per image",
      slide: "![A  h:20%  w:10 B](a.png) ![w:1](b.png) ![kw:3](c.png)",
      text: "![A B](a.png) ![](b.png) ![kw:3](c.png)\n",
      dropped: ["image-size", "image-size"],
    },
    { name: "lead class", slide: "<!-- _class: lead invert -->\n# T", text: "<!-- layout:title -->\n# T\n", dropped: [] },
    { name: "other class", slide: "<!-- _class: invert -->\n# T", text: "# T\n", dropped: ["_class:invert"] },
    { name: "scoped directive", slide: "# T\n<!-- _paginate: false -->", text: "# T\n", dropped: ["_paginate"] },
    {
      name: "global directives",
      slide: "<!-- paginate: true -->\n<!-- theme: uncover -->\n<!--backgroundColor:red-->\n# T",
      text: "# T\n",
      dropped: ["paginate", "theme", "backgroundColor"],
    },
    {
      name: "comments become notes",
      slide: "# T\n\n<!-- Say hello -->\n\ntext\n\n<!--\nfooter: x\n-->",
      text: "# T\n\ntext\n\n???\nSay hello\n",
      dropped: ["footer"],
    },
    { name: "a word beginning with a directive name is a note", slide: "# T\n<!-- colorful words -->", text: "# T\n\n???\ncolorful words\n", dropped: [] },
    {
      name: "Wexa's own comments stay",
      slide: "<!-- layout : split -->\n<!-- hidden -->\n<!-- marp: dropped x -->\n# T",
      text: "<!-- layout : split -->\n<!-- hidden -->\n<!-- marp: dropped x -->\n# T\n",
      dropped: [],
    },
    { name: "blank runs and ends", slide: "\n\n# T\n\n\n\n\ntext\n\n", text: "# T\n\ntext\n", dropped: [] },
    { name: "empty", slide: "", text: "\n", dropped: [] },
  ])("$name", ({ slide, text, dropped }) => {
    expect(run(slide)).toEqual({ text, dropped });
  });
});

describe("convertMarpDeck", () => {
  it("a --- in a fence stays in its slide and the dropped list follows the deck", () => {
    const deck = [
      "---",
      "marp: true",
      "theme: gaia",
      "---",
      "",
      "<!-- _class: lead -->",
      "# Title",
      "",
      "---",
      "",
      "```yaml",
      "---",
      "a: 1",
      "```",
      "![bg cover](a.png)",
      "<!-- speaker -->",
    ].join("\n");
    const out = convertMarpDeck(deck);
    expect(out.markdown).toBe(
      [
        "<!-- marp: dropped theme:gaia -->",
        "",
        "<!-- layout:title -->",
        "# Title",
        "",
        "---",
        "```yaml",
        "--- ",
        "a: 1",
        "```",
        "<!-- layout:full-bleed -->",
        "![](a.png)",
        "",
        "???",
        "speaker",
        "",
      ].join("\n"),
    );
    expect(out.dropped).toEqual(["theme:gaia", "bg-sizing"]);
  });
});

describe("Marp decks keep their slides", () => {
  const fenced = (i: number) => ["```yaml", "---", `slide: ${i}`, "```"].join("\n");
  const titled = (i: number, level = 1) => `${"#".repeat(level)} Slide ${i}\n\nText ${i}`;
  const front = "---\nmarp: true\n---\n\n";

  it.each([
    ["code samples holding ---", front + Array.from({ length: 6 }, (_, i) => `# S${i}\n\n${fenced(i)}`).join("\n\n---\n\n"), 6],
    ["a --- in a tilde fence", front + "# A\n\n~~~\n---\n~~~\n\n---\n\n# B", 2],
    ["------ separators", front + Array.from({ length: 40 }, (_, i) => titled(i)).join("\n\n------\n\n"), 40],
    ["headingDivider: 1 in a comment", `${front}<!-- headingDivider: 1 -->\n\n${Array.from({ length: 20 }, (_, i) => titled(i)).join("\n\n")}`, 20],
    [
      "headingDivider: 2 splits at level 1 and 2, not 3",
      `${front}<!-- headingDivider: 2 -->\n\n${[titled(1, 1), titled(2, 2), titled(3, 3), titled(4, 2)].join("\n\n")}`,
      3,
    ],
    ["headingDivider in the front matter, a list of levels", `---\nmarp: true\nheadingDivider: [2]\n---\n\n${[titled(1, 1), titled(2, 2), titled(3, 2)].join("\n\n")}`, 3],
    ["headingDivider with rulers as well", `${front}<!-- headingDivider: 1 -->\n\n${titled(1)}\n\n---\n\nloose\n\n${titled(2)}`, 3],
    ["a heading inside a fence does not divide", `${front}<!-- headingDivider: 1 -->\n\n# A\n\n\`\`\`md\n# not a slide\n\`\`\`\n\n# B`, 2],
  ])("%s: the converted deck has the Marp deck's slide count", (_name, marp, count) => {
    const { markdown, dropped } = convertMarpDeck(marp);
    const deck = parseDeck(markdown);
    expect(deck.slides).toHaveLength(count);
    expect(deck.slides.every((s) => !/headingDivider/.test(s.speakerNotes))).toBe(true);
    expect(dropped).not.toContain("headingDivider");
  });

  it("fenced code shows as written, comments and bg lines in it included", () => {
    const code = ["---", "<!-- a comment in code -->", "![bg](x.png)", "![w:100 x](y.png)", "", "", "", "end"];
    const { markdown, dropped } = convertMarpDeck(`${front}# A\n\n\`\`\`html\n${code.join("\n")}\n\`\`\``);
    const slide = parseDeck(markdown).slides[0];
    const el = slide.elements.find((e) => e.type === "code");
    expect(el && el.type === "code" ? el.value.split("\n").map((l) => l.trimEnd()) : null).toEqual(code);
    expect([slide.speakerNotes, dropped]).toEqual(["", []]);
  });

  it.each([
    ["size", "<!-- size: 4:3 -->", ["size"]],
    ["math", "<!-- math: katex -->", ["math"]],
    ["class", "<!-- class: invert -->", ["class"]],
    ["local footer and header", "<!--\nfooter: x\nheader: y\n-->", ["footer", "header"]],
    ["an unknown scoped directive", "<!-- _transitionX: fade -->", ["_transitionX"]],
  ])("a %s directive is counted as simplified, never left as a note", (_name, comment, items) => {
    const { markdown, dropped } = convertMarpDeck(`${front}# A\n\n${comment}\n\nbody`);
    const slide = parseDeck(markdown).slides[0];
    expect([slide.speakerNotes, dropped]).toEqual(["", items]);
  });

  it("a note that is no directive stays a note, and its --- cannot start a slide", () => {
    const { markdown } = convertMarpDeck(`${front}# A\n\n<!--\nTODO: say this\n---\nand <!-- hidden -->\n\nbody`);
    const deck = parseDeck(markdown);
    expect(deck.slides).toHaveLength(1);
    expect(deck.slides[0].hidden).toBe(false);
    expect(deck.slides[0].speakerNotes.replace(/\u200B/g, "")).toBe("TODO: say this\n---\nand <!-- hidden");
  });
});

describe("Marp front matter values cannot write the deck's structure", () => {
  it.each([
    ["a theme with line breaks and a block end", 'theme: "gaia\\n---\\n# Injected\\n-->"'],
    ["a header with a comment end", 'header: "x --> <!-- hidden -->\\n\\n---"'],
    ["a footer with line breaks", 'footer: "a\\n---\\ntheme_overrides:\\n  x: 1"'],
    ["a kept key with odd characters", '"key: with\\nbreak": "v"\n"#x": 1'],
    ["a kept value with a line separator", 'title: "a\u2028b\u0085c"'],
    ["a key the conversion writes itself", 'size: 4:3\naspect_ratio: "16:10"\nfooter: f\ntheme_overrides: "x"'],
    ["a style block", 'style: |\n  section { color: red }\n  ---\n  <!-- hidden -->'],
  ])("%s", (_name, fm) => {
    const marp = `---\nmarp: true\n${fm}\n---\n\n# Only slide\n\nbody`;
    const { markdown } = convertMarpDeck(marp);
    const deck = parseDeck(markdown);
    expect(deck.slides).toHaveLength(1);
    expect(deck.slides[0].hidden).toBe(false);
    expect(deck.slides[0].title).toBe("Only slide");
    // A block the conversion wrote reads as YAML: the deck has its front matter, not an empty one.
    if (markdown.startsWith("---\n")) expect(Object.keys(deck.frontmatter).length).toBeGreaterThan(0);
    const overrides = deck.frontmatter.theme_overrides as { footer?: { text?: string } } | undefined;
    if (overrides) expect(Object.keys(overrides)).toEqual(["footer"]);
  });

  it("a footer value keeps its text exactly, line breaks included", () => {
    const { markdown } = convertMarpDeck('---\nmarp: true\nfooter: "one\\ntwo \\"q\\""\n---\n\n# A');
    const overrides = parseDeck(markdown).frontmatter.theme_overrides as { footer: { text: string } };
    expect(overrides.footer.text).toBe('one\ntwo "q"');
  });
});

describe("Marp front matter values are bounded", () => {
  // Nine lists of nine aliases, each to the list before: a few hundred bytes
  // that stand for 9^9 words when joined out.
  const lists = ["x0: &x0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]"];
  for (let i = 1; i < 9; i++) lists.push(`x${i}: &x${i} [${Array(9).fill(`*x${i - 1}`).join(", ")}]`);
  const keys = ["theme", "paginate", "header", "footer", "class", "backgroundColor", "size"];
  const bomb = `---\nmarp: true\n${lists.join("\n")}\n${keys.map((k) => `${k}: *x8`).join("\n")}\n---\n\n# Only slide\n`;

  it("turns alias lists into short texts, not their whole join", () => {
    const { markdown, dropped } = convertMarpDeck(bomb);
    expect(markdown.length).toBeLessThan(4096);
    for (const item of dropped) expect(item.length).toBeLessThanOrEqual(250);
    expect(dropped).toEqual(
      expect.arrayContaining([expect.stringMatching(/^theme:lol,lol,/), expect.stringMatching(/^header:lol,/), expect.stringMatching(/^size:lol,/)]),
    );
    const deck = parseDeck(markdown);
    expect(deck.slides.map((s) => s.title)).toEqual(["Only slide"]);
    const footer = (deck.frontmatter.theme_overrides as { footer: { text: string } }).footer;
    expect(footer.text.startsWith("lol,lol,")).toBe(true);
    expect(footer.text.length).toBeLessThanOrEqual(200);
  });
});
