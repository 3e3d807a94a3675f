// The restricted HTML builder: the only way deck text reaches a slide as
// markup. Everything it writes is either escaped text, one of a handful of
// fixed tags, a URL that passed `safeUrl`, or KaTeX output rendered with
// trust off. Nothing else of the author's markup survives.
import type { Nodes, PhrasingContent } from "mdast";
import { typesetter } from "./typesetter";

/** The scheme the shell serves the application under. */
const APP_SCHEME = "wexa:";
const ALLOWED_SCHEMES = ["https:", "http:", "asset:", APP_SCHEME];

const HAS_SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
const BARE_DOMAIN = /^[^\s/?#]+\.[a-zA-Z]{2,}(?:[/?#]|$)/;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function escapeAttribute(text: string): string {
  return escapeHtml(text).replace(/"/g, "&quot;");
}

/**
 * Only web, local-file and application URLs pass; relative paths, `data:`
 * and every other scheme become `#`. A passing URL cannot end its quoted
 * attribute, since every `"` is percent-encoded.
 */
export function safeUrl(url: string): string {
  const lower = url.trim().toLowerCase();
  if (ALLOWED_SCHEMES.some((s) => lower.startsWith(s))) return url.replace(/"/g, "%22");
  return "#";
}

/** Links may be written without a scheme (`example.com/x`, `//example.com`). */
export function safeLinkUrl(url: string): string {
  const u = url.trim();
  if (u.startsWith("//")) return safeUrl(`https:${u}`);
  if (!HAS_SCHEME.test(u) && BARE_DOMAIN.test(u)) return safeUrl(`https://${u}`);
  return safeUrl(u);
}

const SCRIPT_SCHEME = /^(?:javascript|vbscript|livescript):|^data:text\/html/;
const NAMED_ENTITIES: Record<string, string> = { colon: ":", tab: "\t", newline: "\n", sol: "/" };

/**
 * Media sources stay as written (relative paths must keep working), but a
 * source that could run script when some later consumer turns it into
 * markup is replaced by `#`. Entities are decoded first, and white space
 * and control characters dropped, as a browser would before reading the
 * scheme.
 */
export function neutralizeScriptUrl(url: string): string {
  const decoded = url.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);?/gi, (whole, ref: string) => {
    const r = ref.toLowerCase();
    if (r.startsWith("#x")) return String.fromCodePoint(Math.min(parseInt(r.slice(2), 16), 0x10ffff));
    if (r.startsWith("#")) return String.fromCodePoint(Math.min(parseInt(r.slice(1), 10), 0x10ffff));
    return NAMED_ENTITIES[r] ?? whole;
  });
  const squeezed = decoded.replace(/[\u0000-\u0020\u007f-\u009f\s]+/g, "").toLowerCase();
  return SCRIPT_SCHEME.test(squeezed) ? "#" : url;
}

let untypeset = 0;

/** How many inline formulas were read as code for want of the typesetter; a parser reads those again. */
export function untypesetMaths(): number {
  return untypeset;
}

// Where slides are read off the page's thread, displayed formulas are
// typeset as they are read too, so the page only puts in their markup.
let typesetDisplayed = false;

/** Has the reader typeset displayed formulas as it reads them (a reader off the page's thread). */
export function typesetDisplayedMaths(on: boolean): void {
  typesetDisplayed = on;
}

/** A displayed formula typeset, when this reader typesets them and can; else undefined. */
export function displayedMathsHtml(tex: string): string | undefined {
  const katex = typesetDisplayed ? typesetter() : null;
  if (!katex) return undefined;
  try {
    return katex.renderToString(tex, { displayMode: true, throwOnError: false, trust: false, strict: "ignore" });
  } catch {
    return undefined;
  }
}

function renderInlineMath(tex: string): string {
  // The deck model waits for the typesetter before it reads a text with
  // maths; a reader that did not wait gets the TeX as code.
  const katex = typesetter();
  if (!katex) {
    untypeset++;
    return `<code>${escapeHtml(tex)}</code>`;
  }
  try {
    return katex.renderToString(tex, {
      displayMode: false,
      throwOnError: false,
      trust: false,
      strict: "ignore",
    });
  } catch {
    return `<code>${escapeHtml(tex)}</code>`;
  }
}

function hasChildren(node: Nodes): node is Nodes & { children: Nodes[] } {
  return "children" in node && Array.isArray(node.children);
}

export function inlineHtml(nodes: readonly PhrasingContent[] | readonly Nodes[]): string {
  let out = "";
  for (const node of nodes as readonly Nodes[]) out += nodeHtml(node);
  return out;
}

function nodeHtml(node: Nodes): string {
  switch (node.type) {
    case "text":
      return escapeHtml(node.value).replace(/\n/g, "<br>");
    case "strong":
      return `<strong>${inlineHtml(node.children)}</strong>`;
    case "emphasis":
      return `<em>${inlineHtml(node.children)}</em>`;
    case "delete":
      return `<del>${inlineHtml(node.children)}</del>`;
    case "inlineCode":
      return `<code>${escapeHtml(node.value)}</code>`;
    case "link":
      return `<a href="${safeLinkUrl(node.url)}">${inlineHtml(node.children)}</a>`;
    case "image":
      return `<img src="${safeUrl(node.url)}" alt="${escapeAttribute(node.alt ?? "")}" />`;
    case "break":
      return "<br>";
    case "inlineMath":
      return renderInlineMath(node.value);
    default:
      // Raw HTML, footnote references, reference-style images: the tags
      // vanish, any text between them stays.
      return hasChildren(node) ? inlineHtml(node.children) : "";
  }
}

/**
 * All text of a node, without separators. Iterative, so a hostile nesting
 * depth cannot exhaust the call stack.
 */
export function plainText(node: Nodes | readonly Nodes[]): string {
  const stack: Nodes[] = Array.isArray(node) ? [...node].reverse() : [node as Nodes];
  let out = "";
  while (stack.length > 0) {
    const n = stack.pop()!;
    if ("value" in n && typeof n.value === "string") out += n.value;
    else if ("alt" in n && typeof n.alt === "string") out += n.alt;
    else if (hasChildren(n)) for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i]);
  }
  return out;
}
