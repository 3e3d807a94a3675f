import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { escapeHtml, parseDeck, safeLinkUrl, safeUrl } from "./index";
import type { ListItem, Slide } from "./index";

describe("URLs", () => {
  it.each<[string, string]>([
    ["https://a.b/c", "https://a.b/c"],
    ["HTTP://a.b", "HTTP://a.b"],
    ["asset://localhost/x.png", "asset://localhost/x.png"],
    ["wexa://localhost/logo.svg", "wexa://localhost/logo.svg"],
    ['https://a.b/"x"', "https://a.b/%22x%22"],
    ["  https://a.b", "  https://a.b"],
    ["img/a.png", "#"],
    ["/abs/a.png", "#"],
    ["data:image/png;base64,AAAA", "#"],
    ["javascript:alert(1)", "#"],
    ["file:///etc/passwd", "#"],
  ])("safeUrl(%j)", (url, out) => {
    expect(safeUrl(url)).toBe(out);
  });

  it.each<[string, string]>([
    ["example.com", "https://example.com"],
    ["Example.COM/path?q#h", "https://Example.COM/path?q#h"],
    ["notes.md", "https://notes.md"],
    ["  www.a.io  ", "https://www.a.io"],
    ["//cdn.a.b/x", "https://cdn.a.b/x"],
    ["https://a.b", "https://a.b"],
    ["mailto:a@b.cd", "#"],
    ["tel:123", "#"],
    ["a.b", "#"],
    ["a.b1", "#"],
    ["no dot", "#"],
    ["#anchor", "#"],
    ["../x.md", "#"],
  ])("safeLinkUrl(%j)", (url, out) => {
    expect(safeLinkUrl(url)).toBe(out);
  });

  it("escapeHtml", () => {
    expect(escapeHtml(`<a href="x">&amp;</a>`)).toBe(`&lt;a href="x"&gt;&amp;amp;&lt;/a&gt;`);
  });
});

// Every piece of HTML the model carries, wherever it sits.
function htmlOf(slide: Slide): string[] {
  const out: string[] = [];
  const items = (list: ListItem[]) => {
    for (const it of list) {
      out.push(it.html);
      items(it.children);
    }
  };
  for (const el of slide.elements) {
    if (el.type === "paragraph" || el.type === "blockquote") out.push(el.html);
    else if (el.type === "list") items(el.items);
    else if (el.type === "table") out.push(...el.headers, ...el.rows.flat());
  }
  return out;
}

const URL_ATTRS = new Set(["href", "src", "xlink:href", "action", "formaction", "srcset", "poster", "data"]);
const BAD_TAGS = new Set(["script", "iframe", "object", "embed", "style", "link", "meta", "base", "form", "input", "textarea", "frame", "frameset", "svg-script", "template", "video", "audio", "source"]);
const GOOD_URL = /^(https?:|asset:|wexa:|#$)/i;

/** Reasons the markup could run script; empty when it cannot. */
function scriptRisks(html: string): string[] {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const risks: string[] = [];
  for (const el of Array.from(doc.body.querySelectorAll("*"))) {
    const tag = el.tagName.toLowerCase();
    if (BAD_TAGS.has(tag)) risks.push(`<${tag}>`);
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      const value = attr.value.replace(/[\u0000-\u0020]+/g, "");
      if (name.startsWith("on")) risks.push(`${name} on <${tag}>`);
      if (URL_ATTRS.has(name) && !GOOD_URL.test(value)) risks.push(`${name}=${attr.value}`);
      if (/^((java|vb)script:|data:text\/html)/i.test(value)) risks.push(`${name}=${attr.value}`);
      if (name === "style" && /url\(|expression\(/i.test(value)) risks.push(`style=${attr.value}`);
    }
  }
  return risks;
}

describe("restricted HTML builder", () => {
  // [name, slide Markdown]
  const hostile: [string, string][] = [
    ["javascript link", "[x](javascript:alert(1))"],
    ["case-mixed scheme", "[x](JaVaScRiPt:alert(1))"],
    ["leading space and tab", "[x](< \tjavascript:alert(1)>)"],
    ["decimal entity", "[x](&#106;avascript:alert(1))"],
    ["hex entity", "[x](&#x6A;avascript&#x3A;alert(1))"],
    ["named entity colon", "[x](javascript&colon;alert(1))"],
    ["entity inside the scheme", "[x](java&#x09;script:alert(1))"],
    ["double-encoded entity", "[x](&amp;#106;avascript:alert(1))"],
    ["vbscript", "[x](vbscript:msgbox(1))"],
    ["data in a link", "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"],
    ["autolink with a script scheme", "<javascript:alert(1)>"],
    ["reference link", "[x][r]\n\n[r]: javascript:alert(1)"],
    ["quote breaking out of href", '[x](<https://a.b/" onmouseover="alert(1)>)'],
    ["bare domain with a quote", '[x](a.com/"onclick="alert(1))'],
    ["image with a script source in a list", "- ![x](javascript:alert(1))"],
    ["image with data:text/html in a table", "| h |\n|---|\n| ![x](data:text/html,<script>alert(1)</script>) |"],
    ["alt text closing the attribute", '- ![x" onerror="alert(1)](https://a.b/i.png)'],
    ["alt text with a tag", "- ![<img src=x onerror=alert(1)>](https://a.b/i.png)"],
    ["raw script", "<script>alert(1)</script>"],
    ["inline raw img", "text <img src=x onerror=alert(1)> text"],
    ["inline raw link", 'see <a href="javascript:alert(1)">here</a>'],
    ["raw iframe block", '<iframe src="javascript:alert(1)"></iframe>'],
    ["raw svg", "a <svg><script>alert(1)</script></svg> b"],
    ["event attribute in a heading", "## A\n## B <b onclick=alert(1)>x</b>"],
    ["raw HTML in a callout", "> [!note] <img src=x onerror=alert(1)>\n> <script>alert(1)</script>"],
    ["raw HTML in a quote body block", "> ```\n> <script>alert(1)</script>\n> ```"],
    ["entity-built tag", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["KaTeX href", "$\\href{javascript:alert(1)}{x}$"],
    ["KaTeX url", "$\\url{javascript:alert(1)}$"],
    ["KaTeX html class", "$\\htmlClass{x\" onclick=\"alert(1)}{y}$"],
    ["KaTeX html data", "$\\htmlData{onclick=alert(1)}{y}$"],
    ["KaTeX html style", "$\\htmlStyle{background:url(javascript:alert(1))}{y}$"],
    ["KaTeX graphics", "$\\includegraphics{javascript:alert(1)}$"],
  ];
  it.each(hostile)("%s", (_name, md) => {
    const html = parseDeck(md).slides.flatMap(htmlOf);
    expect(html.flatMap(scriptRisks)).toEqual([]);
  });

  it("media sources that could run script are replaced", () => {
    const deck = parseDeck(
      "![x](javascript:alert(1))\n---\n![bg](JAVASCRIPT:alert(1))\n---\n!video[v](data:text/html,x)\n---\n!youtube[y](&#106;avascript:x)\n---\n!poll[p](vbscript:x)",
    );
    const sources = deck.slides.flatMap((s) =>
      s.elements.map((e) => ("src" in e ? e.src : "url" in e ? e.url : "?")),
    );
    expect(sources).toEqual(["#", "#", "#", "#", "#"]);
    expect(parseDeck("![x](assets/a%20b.png)\n---\n![x](data:image/png;base64,AA)").slides.map((s) => s.elements[0])).toEqual([
      { type: "image", src: "assets/a%20b.png", alt: "x" },
      { type: "image", src: "data:image/png;base64,AA", alt: "x" },
    ]);
  });

  it("random deck text never yields markup that runs script", () => {
    const pieces = [
      "[", "](", ")", "![", "<", ">", '"', "'", "javascript:", "JaVa", "script:", "&#106;", "&#x3A;", "&colon;",
      "data:text/html,", "https://a.b/", "<img src=x onerror=alert(1)>", "<script>", "onclick=", "$", "\\href{",
      "}{", "}", "- ", "> ", "| ", "\n", " ", "x", "`", "*", "www.a.io",
    ];
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...pieces), { maxLength: 80 }), (parts) => {
        const html = parseDeck(parts.join("")).slides.flatMap(htmlOf);
        expect(html.flatMap(scriptRisks)).toEqual([]);
      }),
      { numRuns: 300 },
    );
  }, 120_000);
});
