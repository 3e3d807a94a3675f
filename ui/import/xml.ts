// A small namespace-aware XML reader for the parts of Office packages. It
// runs where the page's own parser does not (a Worker), refuses what an
// Office part never holds (a document type, unknown entities, characters
// XML forbids), and is iterative throughout, so a hostile nesting depth can
// neither exhaust the call stack nor hide text.

export class XmlError extends Error {}

const XML_NS = "http://www.w3.org/XML/1998/namespace";

export class XElement {
  readonly children: XElement[] = [];
  /** The element's own text, its children's left out. */
  text = "";

  constructor(
    readonly namespaceURI: string | null,
    readonly localName: string,
    readonly tagName: string,
    readonly parentElement: XElement | null,
    private readonly attrs: Map<string, string>,
    private readonly nsAttrs: Map<string, string>,
  ) {}

  getAttribute(qualifiedName: string): string | null {
    return this.attrs.get(qualifiedName) ?? null;
  }

  getAttributeNS(ns: string, local: string): string | null {
    return this.nsAttrs.get(`${ns} ${local}`) ?? null;
  }

  /** Descendants (not the element itself) in document order. */
  *descendants(): Generator<XElement> {
    const stack: XElement[] = [];
    for (let i = this.children.length - 1; i >= 0; i--) stack.push(this.children[i]);
    while (stack.length) {
      const el = stack.pop()!;
      yield el;
      for (let i = el.children.length - 1; i >= 0; i--) stack.push(el.children[i]);
    }
  }

  getElementsByTagNameNS(ns: string, local: string): XElement[] {
    const out: XElement[] = [];
    for (const el of this.descendants()) if (el.localName === local && el.namespaceURI === ns) out.push(el);
    return out;
  }

  /** The first descendant with this name, or null; stops at the first match. */
  firstByTagNameNS(ns: string, local: string): XElement | null {
    for (const el of this.descendants()) if (el.localName === local && el.namespaceURI === ns) return el;
    return null;
  }

  getElementsByTagName(qualifiedName: string): XElement[] {
    const out: XElement[] = [];
    for (const el of this.descendants()) if (el.tagName === qualifiedName) out.push(el);
    return out;
  }

  get textContent(): string {
    let out = this.text;
    for (const el of this.descendants()) out += el.text;
    return out;
  }
}

/** A parsed part: `documentElement` and the lookups on the whole tree. */
export class XDocument extends XElement {
  constructor() {
    super(null, "#document", "#document", null, new Map(), new Map());
  }
  get documentElement(): XElement | null {
    return this.children[0] ?? null;
  }
}

const NAME = /[^\s/>=<"'!?]+/y;
const SPACE = /\s*/y;
const ATTR_VALUE = /"([^"<]*)"|'([^'<]*)'/y;
// Characters XML 1.0 never allows, raw or as a reference.
const FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;
const ENTITY = /&(#x[0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);|&/g;
const NAMED: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

function decode(raw: string): string {
  if (FORBIDDEN.test(raw)) throw new XmlError("not well formed: a character XML does not allow");
  if (!raw.includes("&")) return raw;
  return raw.replace(ENTITY, (whole, ref: string | undefined) => {
    if (ref === undefined) throw new XmlError("not well formed: a stray &");
    if (ref[0] !== "#") {
      const named = NAMED[ref];
      if (named === undefined) throw new XmlError(`not well formed: the unknown entity &${ref};`);
      return named;
    }
    const code = ref[1] === "x" ? Number.parseInt(ref.slice(2), 16) : Number.parseInt(ref.slice(1), 10);
    const ok =
      code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) ||
      (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
    if (!ok) throw new XmlError(`not well formed: the character reference ${whole}`);
    return String.fromCodePoint(code);
  });
}

/**
 * The namespace declarations in scope: for each prefix the stack of its
 * declarations, so a lookup costs the same at any depth.
 */
class Scopes {
  private readonly byPrefix = new Map<string, string[]>();
  private readonly declared: string[][] = [];

  open(declarations: [string, string][]) {
    const prefixes: string[] = [];
    for (const [prefix, ns] of declarations) {
      let stack = this.byPrefix.get(prefix);
      if (!stack) this.byPrefix.set(prefix, (stack = []));
      stack.push(ns);
      prefixes.push(prefix);
    }
    this.declared.push(prefixes);
  }

  close() {
    for (const prefix of this.declared.pop() ?? []) this.byPrefix.get(prefix)!.pop();
  }

  resolve(prefix: string): string | null {
    if (prefix === "xml") return XML_NS;
    const stack = this.byPrefix.get(prefix);
    const ns = stack && stack.length ? stack[stack.length - 1] : undefined;
    if (ns !== undefined) return ns === "" ? null : ns;
    if (prefix === "") return null;
    throw new XmlError(`not well formed: the undeclared prefix ${prefix}`);
  }
}

/** Parses one XML document; throws an XmlError naming what is not well formed. */
export function parseXml(text: string): XDocument {
  const doc = new XDocument();
  const open: XElement[] = [doc];
  const scopes = new Scopes();
  let at = 0;
  const n = text.length;
  if (text.charCodeAt(0) === 0xfeff) at = 1;

  const fail = (what: string): never => {
    throw new XmlError(`not well formed at character ${at}: ${what}`);
  };

  while (at < n) {
    const lt = text.indexOf("<", at);
    const end = lt < 0 ? n : lt;
    if (end > at) {
      const raw = text.slice(at, end);
      const current = open[open.length - 1];
      if (current === doc) {
        if (raw.trim()) fail("text outside the root element");
      } else {
        current.text += decode(raw);
      }
    }
    if (lt < 0) break;
    at = lt;
    if (text.startsWith("<?", at)) {
      const close = text.indexOf("?>", at + 2);
      if (close < 0) fail("an unclosed processing instruction");
      at = close + 2;
    } else if (text.startsWith("<!--", at)) {
      const close = text.indexOf("-->", at + 4);
      if (close < 0) fail("an unclosed comment");
      at = close + 3;
    } else if (text.startsWith("<![CDATA[", at)) {
      const close = text.indexOf("]]>", at + 9);
      if (close < 0) fail("an unclosed CDATA section");
      const current = open[open.length - 1];
      if (current === doc) fail("CDATA outside the root element");
      const raw = text.slice(at + 9, close);
      if (FORBIDDEN.test(raw)) fail("a character XML does not allow");
      current.text += raw;
      at = close + 3;
    } else if (text.startsWith("<!", at)) {
      // Office parts carry no document type; one can only be there to
      // expand entities or reach outside the file.
      fail("a document type declaration");
    } else if (text.startsWith("</", at)) {
      NAME.lastIndex = at + 2;
      const m = NAME.exec(text);
      if (!m) fail("an end tag without a name");
      at = NAME.lastIndex;
      SPACE.lastIndex = at;
      SPACE.exec(text);
      at = SPACE.lastIndex;
      if (text[at] !== ">") fail("an unclosed end tag");
      at += 1;
      const current = open[open.length - 1];
      if (current === doc || current.tagName !== m![0]) fail(`the end tag ${m![0]} closes nothing open`);
      open.pop();
      scopes.close();
    } else {
      NAME.lastIndex = at + 1;
      const m = NAME.exec(text);
      if (!m) fail("a tag without a name");
      const tagName = m![0];
      at = NAME.lastIndex;
      const raw: [string, string][] = [];
      let selfClosing = false;
      for (;;) {
        SPACE.lastIndex = at;
        SPACE.exec(text);
        const spaced = SPACE.lastIndex > at;
        at = SPACE.lastIndex;
        if (at >= n) fail("an unclosed start tag");
        if (text[at] === ">") {
          at += 1;
          break;
        }
        if (text.startsWith("/>", at)) {
          at += 2;
          selfClosing = true;
          break;
        }
        if (!spaced) fail("attributes not separated by white space");
        NAME.lastIndex = at;
        const name = NAME.exec(text);
        if (!name) fail("an attribute without a name");
        at = NAME.lastIndex;
        SPACE.lastIndex = at;
        SPACE.exec(text);
        at = SPACE.lastIndex;
        if (text[at] !== "=") fail("an attribute without a value");
        at += 1;
        SPACE.lastIndex = at;
        SPACE.exec(text);
        at = SPACE.lastIndex;
        ATTR_VALUE.lastIndex = at;
        const value = ATTR_VALUE.exec(text);
        if (!value) fail("an attribute value not in quotes");
        at = ATTR_VALUE.lastIndex;
        raw.push([name![0], decode(value![1] ?? value![2] ?? "")]);
      }
      const parent = open[open.length - 1];
      if (parent === doc && doc.children.length > 0) fail("a second root element");
      const declarations: [string, string][] = [];
      for (const [name, value] of raw) {
        if (name === "xmlns") declarations.push(["", value]);
        else if (name.startsWith("xmlns:")) declarations.push([name.slice(6), value]);
      }
      scopes.open(declarations);
      const attrs = new Map<string, string>();
      const nsAttrs = new Map<string, string>();
      for (const [name, value] of raw) {
        if (attrs.has(name)) fail(`the attribute ${name} given twice`);
        attrs.set(name, value);
        if (name === "xmlns" || name.startsWith("xmlns:")) continue;
        const colon = name.indexOf(":");
        if (colon > 0) nsAttrs.set(`${scopes.resolve(name.slice(0, colon))} ${name.slice(colon + 1)}`, value);
      }
      const colon = tagName.indexOf(":");
      const prefix = colon > 0 ? tagName.slice(0, colon) : "";
      const el = new XElement(
        scopes.resolve(prefix),
        colon > 0 ? tagName.slice(colon + 1) : tagName,
        tagName,
        parent === doc ? null : parent,
        attrs,
        nsAttrs,
      );
      parent.children.push(el);
      if (selfClosing) scopes.close();
      else open.push(el);
    }
  }
  if (open.length > 1) throw new XmlError(`not well formed: the element ${open[open.length - 1].tagName} is never closed`);
  if (!doc.documentElement) throw new XmlError("not well formed: no root element");
  return doc;
}
