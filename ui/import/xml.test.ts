import { describe, expect, it } from "vitest";
import { parseXml, XmlError } from "./xml";

describe("parseXml", () => {
  it("resolves namespaces by scope, prefixed attributes included, and keeps text with its entities decoded", () => {
    const doc = parseXml(
      '<?xml version="1.0"?>\n<!-- a comment --><r xmlns="urn:d" xmlns:p="urn:p" p:k="&quot;v&quot;" plain="1">' +
        '<p:a>x &amp; y &#x3C; &#60;</p:a><b xmlns="urn:other"><c/></b><p:a xmlns:p="urn:q"><![CDATA[<raw> & ]]></p:a></r>',
    );
    const root = doc.documentElement!;
    expect([root.namespaceURI, root.localName, root.getAttributeNS("urn:p", "k"), root.getAttribute("p:k"), root.getAttribute("plain")]).toEqual([
      "urn:d",
      "r",
      '"v"',
      '"v"',
      "1",
    ]);
    expect(doc.getElementsByTagNameNS("urn:p", "a").map((e) => e.textContent)).toEqual(["x & y < <"]);
    expect(doc.getElementsByTagNameNS("urn:q", "a").map((e) => e.textContent)).toEqual(["<raw> & "]);
    expect(doc.getElementsByTagNameNS("urn:other", "c")).toHaveLength(1);
    expect(doc.getElementsByTagName("p:a")).toHaveLength(2);
    expect(doc.firstByTagNameNS("urn:other", "b")?.parentElement).toBe(root);
  });

  it("reads a nesting far deeper than any call stack, and finds what is at its bottom", () => {
    const depth = 200_000;
    const doc = parseXml(`<a>${"<g>".repeat(depth)}<t>deep</t>${"</g>".repeat(depth)}</a>`);
    expect(doc.getElementsByTagName("t").map((t) => t.textContent)).toEqual(["deep"]);
  });

  it.each([
    ["a raw control character", "<a>bell\u0001</a>"],
    ["a control character as a reference", "<a>&#1;</a>"],
    ["an unknown entity", "<a>&nbsp;</a>"],
    ["a stray ampersand", "<a>a & b</a>"],
    ["a document type", '<!DOCTYPE a [<!ENTITY x "y">]><a>&x;</a>'],
    ["an unclosed element", "<a><b></a>"],
    ["an element never closed", "<a><b/>"],
    ["a second root", "<a/><b/>"],
    ["text outside the root", "<a/>tail"],
    ["an undeclared prefix", "<p:a/>"],
    ["an attribute given twice", '<a x="1" x="2"/>'],
    ["an unquoted attribute", "<a x=1/>"],
    ["a < in an attribute", '<a x="<"/>'],
    ["nothing at all", ""],
  ])("refuses %s", (_name, text) => {
    expect(() => parseXml(text)).toThrow(XmlError);
  });
});
