// Turns a slide's Markdown syntax tree into slide elements.
import type {
  Blockquote,
  List,
  ListItem as MdListItem,
  Nodes,
  Paragraph,
  PhrasingContent,
  Root,
  RootContent,
  Text,
} from "mdast";
import { COLUMN_BREAK_COMMENT } from "./directives";
import { displayedMathsHtml, escapeHtml, inlineHtml, neutralizeScriptUrl, plainText } from "./html";
import type { CalloutType, ListItem, SlideElement } from "./types";

const CALLOUT_TYPES: readonly CalloutType[] = ["note", "tip", "warning", "danger", "info"];
const CALLOUT_ALIASES: Record<string, CalloutType> = {
  hint: "tip",
  important: "tip",
  success: "tip",
  check: "tip",
  done: "tip",
  caution: "warning",
  attention: "warning",
  error: "danger",
  failure: "danger",
  fail: "danger",
  bug: "danger",
  missing: "danger",
  question: "info",
  help: "info",
  faq: "info",
  abstract: "note",
  summary: "note",
  tldr: "note",
  quote: "note",
  cite: "note",
  example: "note",
};

const CALLOUT_MARKER = /^\[!([A-Za-z][A-Za-z0-9_-]*)\][+-]?\s*(.*)$/;
const PLACEHOLDER = /^<!-- wexa-el:(\d+) -->$/;
const RULE_TAGS = new Set(["<hr>", "<hr/>", "<hr />"]);

const rule = (): SlideElement => ({ type: "paragraph", text: "", html: "<hr>" });

function calloutTypeOf(name: string): CalloutType {
  const lower = name.toLowerCase();
  if ((CALLOUT_TYPES as readonly string[]).includes(lower)) return lower as CalloutType;
  return CALLOUT_ALIASES[lower] ?? "note";
}

function toListItem(item: MdListItem): ListItem {
  const paragraphs = item.children.filter((c): c is Paragraph => c.type === "paragraph");
  const nested = item.children.find((c): c is List => c.type === "list");
  return {
    text: paragraphs.map((p) => plainText(p)).join(" "),
    html: paragraphs.map((p) => inlineHtml(p.children)).join(" "),
    children: nested ? nested.children.map(toListItem) : [],
  };
}

function listHtml(list: List): string {
  const tag = list.ordered ? "ol" : "ul";
  let out = `<${tag}>`;
  for (const item of list.children) {
    const paragraphs = item.children.filter((c): c is Paragraph => c.type === "paragraph");
    const nested = item.children.find((c): c is List => c.type === "list");
    out += `<li>${paragraphs.map((p) => inlineHtml(p.children)).join(" ")}`;
    if (nested) out += listHtml(nested);
    out += "</li>";
  }
  return `${out}</${tag}>`;
}

/** Markup of a quote's or callout's body. */
function blockHtml(children: readonly Nodes[]): string {
  let out = "";
  for (const child of children) {
    if (child.type === "paragraph") out += `<p>${inlineHtml(child.children)}</p>`;
    else if (child.type === "list") out += listHtml(child);
    else out += `<p>${escapeHtml(plainText(child))}</p>`;
  }
  return out;
}

function callout(quote: Blockquote): SlideElement | undefined {
  const first = quote.children[0];
  if (first?.type !== "paragraph") return undefined;
  const lead = first.children[0];
  if (lead?.type !== "text") return undefined;
  const breakAt = lead.value.indexOf("\n");
  const firstLine = breakAt < 0 ? lead.value : lead.value.slice(0, breakAt);
  const m = CALLOUT_MARKER.exec(firstLine);
  if (!m) return undefined;
  const name = m[1];
  const title = m[2].trim() || name.charAt(0).toUpperCase() + name.slice(1);

  let body: Nodes[];
  if (breakAt < 0 && first.children.length === 1) {
    body = quote.children.slice(1);
  } else {
    const rest: Text = { ...lead, value: breakAt < 0 ? "" : lead.value.slice(breakAt + 1) };
    const para: Paragraph = { ...first, children: [rest, ...first.children.slice(1)] };
    body = [para, ...quote.children.slice(1)];
  }
  return {
    type: "blockquote",
    text: plainText(body),
    html: blockHtml(body),
    calloutType: calloutTypeOf(name),
    title,
  };
}

function attributed(quote: Blockquote): SlideElement | undefined {
  if (quote.children.length !== 1 || quote.children[0].type !== "paragraph") return undefined;
  const inline = quote.children[0].children;
  const last = inline[inline.length - 1];
  if (last?.type !== "text") return undefined;
  const breakAt = last.value.lastIndexOf("\n");
  if (breakAt < 0) return undefined;
  const tail = last.value.slice(breakAt + 1).trimStart();
  if (!/^[—–-]/.test(tail)) return undefined;
  const attribution = tail.slice(1).trim();
  const kept: PhrasingContent[] = [...inline.slice(0, -1)];
  const head = last.value.slice(0, breakAt);
  if (head !== "") kept.push({ ...last, value: head });
  return {
    type: "blockquote",
    text: kept.map((n) => plainText(n)).join(""),
    html: `<p>${inlineHtml(kept)}</p>`,
    attribution,
  };
}

function trimRunEdges(run: PhrasingContent[]): PhrasingContent[] {
  // A run next to an image starts or ends with the line break that
  // separated it from the image; as markup that would be an empty line.
  const out = [...run];
  const first = out[0];
  if (first?.type === "text") out[0] = { ...first, value: first.value.trimStart() };
  const lastAt = out.length - 1;
  const last = out[lastAt];
  if (last?.type === "text") out[lastAt] = { ...last, value: last.value.trimEnd() };
  return out;
}

function paragraphElements(p: Paragraph, out: SlideElement[]): void {
  const kids = p.children;
  if (kids.length === 1 && kids[0].type === "image") {
    const img = kids[0];
    const el: SlideElement = { type: "image", src: neutralizeScriptUrl(img.url), alt: img.alt ?? "" };
    if (img.title != null) el.title = img.title;
    out.push(el);
    return;
  }
  if (kids.some((k) => k.type === "image")) {
    let run: PhrasingContent[] = [];
    const flush = () => {
      const text = plainText(run).trim();
      if (text !== "") out.push({ type: "paragraph", text, html: inlineHtml(trimRunEdges(run)) });
      run = [];
    };
    for (const k of kids) {
      if (k.type === "image") {
        flush();
        const el: SlideElement = { type: "image", src: neutralizeScriptUrl(k.url), alt: k.alt ?? "" };
        if (k.title != null) el.title = k.title;
        out.push(el);
      } else run.push(k);
    }
    flush();
    return;
  }
  const text = plainText(p);
  if (text.trim() !== "") out.push({ type: "paragraph", text, html: inlineHtml(kids) });
}

export function mdastToElements(
  tree: Root,
  placeholders: readonly SlideElement[],
): { title: string; titleLevel: number; elements: SlideElement[] } {
  let title = "";
  let titleLevel = 0;
  const elements: SlideElement[] = [];

  for (const node of tree.children as RootContent[]) {
    switch (node.type) {
      case "heading": {
        if (title === "") {
          title = plainText(node);
          titleLevel = node.depth;
        } else {
          const tag = `h${node.depth}`;
          elements.push({
            type: "paragraph",
            text: plainText(node),
            html: `<${tag}>${inlineHtml(node.children)}</${tag}>`,
          });
        }
        break;
      }
      case "paragraph":
        paragraphElements(node, elements);
        break;
      case "list":
        elements.push({ type: "list", ordered: node.ordered === true, items: node.children.map(toListItem) });
        break;
      case "code":
        if (node.lang === "mermaid") elements.push({ type: "mermaid", value: node.value });
        else elements.push({ type: "code", lang: node.lang ?? "", value: node.value });
        break;
      case "math": {
        const html = displayedMathsHtml(node.value);
        elements.push(html === undefined ? { type: "math", value: node.value, display: true } : { type: "math", value: node.value, display: true, html });
        break;
      }
      case "blockquote":
        elements.push(
          callout(node) ??
            attributed(node) ?? { type: "blockquote", text: plainText(node), html: blockHtml(node.children) },
        );
        break;
      case "table": {
        const [head, ...body] = node.children;
        elements.push({
          type: "table",
          headers: head ? head.children.map((c) => inlineHtml(c.children)) : [],
          rows: body.map((r) => r.children.map((c) => inlineHtml(c.children))),
          align: (node.align ?? []).map((a) => a ?? null),
        });
        break;
      }
      case "html": {
        const v = node.value.trim();
        if (v === COLUMN_BREAK_COMMENT) elements.push({ type: "column-break" });
        else if (RULE_TAGS.has(v)) elements.push(rule());
        else {
          const m = PLACEHOLDER.exec(v);
          const el = m ? placeholders[Number(m[1])] : undefined;
          if (el) elements.push(el);
        }
        break;
      }
      case "thematicBreak":
        elements.push(rule());
        break;
      default:
        break;
    }
  }
  return { title, titleLevel, elements };
}
