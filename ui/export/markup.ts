// Markup for files that leave the program: a copied slide is scrubbed of
// everything that could run, and written by a serialiser of our own so the
// text is the same on every engine and no value can open a tag or close a
// style element.

const HTML_NS = "http://www.w3.org/1999/xhtml";

// Elements that run, load or navigate, or that would swallow the rest of
// the document when parsed again.
const BLOCKED_ELEMENTS = new Set([
  "script",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "base",
  "meta",
  "link",
  "noscript",
  "portal",
  "template",
  "plaintext",
  "xmp",
  "noembed",
  "noframes",
  "form",
]);

const VOID_ELEMENTS = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "param",
  "source",
  "track",
  "wbr",
]);

const SCRIPT_URL = /(?:javascript|vbscript|livescript):/;
const NAVIGATING_ATTRIBUTES = new Set(["href", "xlink:href", "action", "formaction"]);
// Attributes an engine reads as an address (or, in SVG animation, sets as
// one). Plain text attributes such as `alt` may mention a scheme freely.
const URL_ATTRIBUTES = new Set([
  ...NAVIGATING_ATTRIBUTES,
  "src",
  "srcset",
  "poster",
  "data",
  "background",
  "cite",
  "longdesc",
  "ping",
  "style",
  "values",
  "to",
  "from",
  "by",
]);

/** Lower case with white space and control characters gone, as an engine reads a scheme. */
function squeezed(value: string): string {
  return value.replace(/[\u0000-\u0020\u007f-\u009f\s]+/g, "").toLowerCase();
}

/** Whether an attribute could run script or load a document of its own. */
function isUnsafeAttribute(name: string, value: string): boolean {
  const lower = name.toLowerCase();
  if (lower.startsWith("on") || lower === "srcdoc") return true;
  if (!URL_ATTRIBUTES.has(lower)) return false;
  const v = squeezed(value);
  if (SCRIPT_URL.test(v)) return true;
  return NAVIGATING_ATTRIBUTES.has(lower) && v.startsWith("data:") && !v.startsWith("data:image/");
}

/** Text for a style element or attribute: `<` becomes the CSS escape, so `</style` cannot appear. */
export function cssSafeText(css: string): string {
  return css.replace(/</g, "\\3c ");
}

/**
 * Removes scripts, frames, embedded objects, event attributes and script
 * URLs from `root` and everything below it, and writes every `<` of a style
 * attribute or style element as its CSS escape. `root` itself must be a
 * slide copy, never a live element.
 */
export function scrubForExport(root: Element): void {
  for (const el of [...root.querySelectorAll("*")]) {
    if (BLOCKED_ELEMENTS.has(el.localName.toLowerCase())) el.remove();
  }
  for (const el of [root, ...root.querySelectorAll("*")]) {
    for (const attr of [...el.attributes]) {
      if (isUnsafeAttribute(attr.name, attr.value)) el.removeAttribute(attr.name);
      else if (attr.name.toLowerCase() === "style" && attr.value.includes("<")) {
        el.setAttribute(attr.name, cssSafeText(attr.value));
      }
    }
    if (el.localName.toLowerCase() === "style" && (el.textContent ?? "").includes("<")) {
      el.textContent = cssSafeText(el.textContent ?? "");
    }
  }
}

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u00a0/g, "&nbsp;");
}

function escapeAttributeValue(text: string): string {
  return escapeText(text).replace(/"/g, "&quot;");
}

function isHtml(el: Element): boolean {
  return el.namespaceURI === HTML_NS || el.namespaceURI === null;
}

function write(node: Node, out: string[]): void {
  if (node.nodeType === Node.TEXT_NODE) {
    const parent = node.parentNode as Element | null;
    const text = node.nodeValue ?? "";
    // An HTML style element is raw text when parsed again: escaping would
    // change the sheet, and `<` is already the CSS escape.
    if (parent && parent.nodeType === Node.ELEMENT_NODE && isHtml(parent) && parent.localName === "style") {
      out.push(cssSafeText(text));
    } else {
      out.push(escapeText(text));
    }
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const el = node as Element;
  const name = el.localName;
  out.push("<", name);
  for (const attr of el.attributes) out.push(" ", attr.name, '="', escapeAttributeValue(attr.value), '"');
  out.push(">");
  if (isHtml(el) && VOID_ELEMENTS.has(name)) return;
  for (const child of el.childNodes) write(child, out);
  out.push("</", name, ">");
}

/** The element's markup as an HTML parser will read it back; comments are left out. */
export function serializeElement(el: Element): string {
  const out: string[] = [];
  write(el, out);
  return out.join("");
}

export function escapeNotes(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
