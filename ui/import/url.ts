// Markdown from a web address. A link copied from a code-hosting service's
// file page names the HTML page around the file; the raw file is fetched
// instead.
import type { Root, RootContent } from "mdast";
import { deckMarkdown } from "../deck/parse";
import { invoke } from "../shell";
import { CODE_HOST_RAW, CODE_HOST_WEB } from "./hosts";

const GITHUB_BLOB = /^\/([^/]+)\/([^/]+)\/blob(\/.*)$/;
// Greedy: the last "/-/blob" wins, after any number of groups and sub-groups.
const GITLAB_BLOB = /^(.*\/-\/)blob((?:\/.*)?)$/;
const BITBUCKET_SRC = /^\/([^/]+)\/([^/]+)\/src((?:\/.*)?)$/;

/** The raw file's address for a file page on GitHub, GitLab or Bitbucket; anything else unchanged. */
export function toRawFileUrl(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  const host = url.hostname;
  const path = url.pathname;
  if (host === CODE_HOST_WEB.github) {
    const m = GITHUB_BLOB.exec(path);
    if (m) return `https://${CODE_HOST_RAW.github}/${m[1]}/${m[2]}${m[3]}`;
  } else if (host === CODE_HOST_WEB.gitlab || host.endsWith(`.${CODE_HOST_WEB.gitlab}`)) {
    const m = GITLAB_BLOB.exec(path);
    if (m) return `${url.origin}${m[1]}raw${m[2]}`;
  } else if (host === CODE_HOST_WEB.bitbucket) {
    const m = BITBUCKET_SRC.exec(path);
    if (m) return `${url.origin}/${m[1]}/${m[2]}/raw${m[3]}`;
  }
  return address;
}

/**
 * Fetches the document at the (rewritten) address as text, its relative
 * pictures and links made absolute against that address; rejects with the
 * native error text.
 */
export async function fetchMarkdown(address: string): Promise<string> {
  const url = toRawFileUrl(address);
  const text = await invoke<string>("fetch_url_text", { url });
  return absoluteLinks(text, url);
}

const FRONT_MATTER = /^\uFEFF?---\r?\n[\s\S]*?\r?\n---\r?\n/;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
// An address attribute of an HTML element that loads or links something.
const HTML_ADDRESS = /(<(?:img|video|audio|source|a)\b[^>]*?\s(?:src|href)\s*=\s*)(["'])([^"'>]*)\2/gi;

/** The address `target` names from `base`, or null when it needs no change (absolute, a fragment, empty). */
function resolveAgainst(target: string, base: string): string | null {
  const t = target.trim();
  if (t === "" || t.startsWith("#") || SCHEME.test(t)) return null;
  try {
    // Parentheses would end a Markdown link's destination early.
    return new URL(t, base).href.replace(/\(/g, "%28").replace(/\)/g, "%29");
  } catch {
    return null;
  }
}

/**
 * Where `url` starts in a link's source: after the last `](` (or `]:` for a
 * definition), spaces and an opening `<` that the address follows.
 */
function destinationStart(source: string, url: string, opener: string): number {
  let found = -1;
  for (let at = source.indexOf(opener); at >= 0; at = source.indexOf(opener, at + 1)) {
    let j = at + opener.length;
    while (j < source.length && /\s/.test(source[j])) j++;
    if (source[j] === "<") j++;
    if (source.startsWith(url, j)) found = j;
  }
  return found;
}

/**
 * Makes the relative addresses of a fetched deck's pictures, links, link
 * definitions and HTML elements absolute against the address it came from,
 * so that they show from an untitled deck. The rest of the text is kept as
 * written; the front matter is left alone.
 */
export function absoluteLinks(text: string, base: string): string {
  try {
    const u = new URL(base);
    if (u.protocol !== "http:" && u.protocol !== "https:") return text;
  } catch {
    return text;
  }
  const head = FRONT_MATTER.exec(text)?.[0] ?? "";
  const body = text.slice(head.length);
  let tree: Root;
  try {
    tree = deckMarkdown.parse(body);
  } catch {
    return text;
  }
  const edits: { from: number; to: number; text: string }[] = [];
  const visit = (node: Root | RootContent) => {
    const from = node.position?.start.offset;
    const to = node.position?.end.offset;
    if (from !== undefined && to !== undefined) {
      if (node.type === "link" || node.type === "image" || node.type === "definition") {
        const resolved = resolveAgainst(node.url, base);
        if (resolved !== null) {
          const source = body.slice(from, to);
          const at = destinationStart(source, node.url, node.type === "definition" ? "]:" : "](");
          if (at >= 0) edits.push({ from: from + at, to: from + at + node.url.length, text: resolved });
        }
      } else if (node.type === "html") {
        const source = body.slice(from, to);
        const rewritten = source.replace(HTML_ADDRESS, (all, lead: string, quote: string, target: string) => {
          const resolved = resolveAgainst(target, base);
          return resolved === null ? all : `${lead}${quote}${resolved}${quote}`;
        });
        if (rewritten !== source) edits.push({ from, to, text: rewritten });
      }
    }
    if ("children" in node) for (const child of node.children) visit(child);
  };
  visit(tree);
  if (edits.length === 0) return text;
  let out = "";
  let at = 0;
  for (const edit of edits.sort((a, b) => a.from - b.from)) {
    if (edit.from < at) continue;
    out += body.slice(at, edit.from) + edit.text;
    at = edit.to;
  }
  return head + out + body.slice(at);
}
