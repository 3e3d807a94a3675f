import { describe, expect, it } from "vitest";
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
    ["a\n --- \n----\nb", ["a\n --- \n----\nb"]],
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
      text: "# T\n\ntext\n\n???\nSay hello\nfooter: x\n",
      dropped: [],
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
        "---",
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
