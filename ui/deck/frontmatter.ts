import { CORE_SCHEMA, dump, load } from "js-yaml";
import type { FrontMatter } from "./types";

const BOM = "\uFEFF";

// The block must open at the very first character; the closing marker needs
// its own line break, so a `---` that ends the text closes nothing.
const BLOCK_LF = /^---\n([\s\S]*?)\n---\n/;
const BLOCK_ANY_EOL = /^---\r?\n([\s\S]*?)\r?\n---\r?\n/;

export function normalizeLineEndings(text: string): string {
  return text.replace(/\r\n/g, "\n").replace(/\r/g, "\n");
}

function isMapping(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Splits the front matter block off the deck text. A byte-order mark before
 * the block is read through, so an editor that saved one does not hide the
 * block (and make the next save add a second one).
 */
export function splitFrontMatter(text: string): { frontmatter: FrontMatter; body: string } {
  let src = normalizeLineEndings(text);
  if (src.startsWith(BOM)) src = src.slice(1);
  const m = BLOCK_LF.exec(src);
  if (!m) return { frontmatter: {}, body: src };
  let doc: unknown;
  try {
    doc = load(m[1], { schema: CORE_SCHEMA });
  } catch {
    // An unreadable block is shown as slide text rather than silently lost.
    return { frontmatter: {}, body: src };
  }
  const body = src.slice(m[0].length);
  if (typeof doc === "object" && doc !== null) return { frontmatter: doc as FrontMatter, body };
  return { frontmatter: {}, body };
}

// A deck that opens with a `---` separator and a slide of headings reads as
// a block of YAML comments; the leading comment lines are kept on rewrite so
// a save never deletes that text.
function leadingComments(yaml: string): string {
  const kept: string[] = [];
  for (const line of yaml.split("\n")) {
    const t = line.replace(/\r$/, "");
    if (t.trim() !== "" && !t.trimStart().startsWith("#")) break;
    kept.push(t);
  }
  const text = kept.join("\n").replace(/\s+$/, "");
  return text.trim() === "" ? "" : text;
}

/**
 * Rewrites the front matter block with `changes` applied in order (null or
 * undefined deletes a key). A block that cannot be read back as a mapping is
 * never replaced: the text comes back unchanged.
 */
export function updateFrontMatter(text: string, changes: Record<string, unknown>): string {
  const bom = text.startsWith(BOM) ? BOM : "";
  const src = bom ? text.slice(1) : text;
  const m = BLOCK_ANY_EOL.exec(src);
  let data: Record<string, unknown> = {};
  let body = src;
  let keptLines = "";
  if (m) {
    let doc: unknown;
    try {
      doc = load(m[1], { schema: CORE_SCHEMA });
    } catch {
      return text;
    }
    keptLines = leadingComments(m[1]);
    if (doc === undefined || doc === null) {
      data = {};
    } else if (isMapping(doc)) data = { ...doc };
    else return text;
    body = src.slice(m[0].length);
  }
  for (const [key, value] of Object.entries(changes)) {
    if (value === null || value === undefined) delete data[key];
    else data[key] = value;
  }
  const yaml = dump(data, {
    indent: 2,
    lineWidth: -1,
    quotingType: '"',
    noRefs: true,
    skipInvalid: true,
  }).replace(/\s+$/, "");
  const head = keptLines ? `${keptLines}\n` : "";
  return `${bom}---\n${head}${yaml}\n---\n${body}`;
}

/** A front matter field as text: YAML may read `date: 2024` as a number. */
export function frontMatterText(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}
