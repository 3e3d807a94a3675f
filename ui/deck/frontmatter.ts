import { CORE_SCHEMA, dump, load } from "js-yaml";
import type { FrontMatter } from "./types";

const BOM = "\uFEFF";

// The block must open at the very first character; the closing marker needs
// its own line break, so a `---` that ends the text closes nothing.
const BLOCK_LF = /^---\n([\s\S]*?)\n---\n/;
const BLOCK_ANY_EOL = /^---\r?\n([\s\S]*?)\r?\n---\r?\n/;

export function normalizeLineEndings(text: string): string {
  // Most texts hold no CR at all: one scan answers, with no copy of the text.
  if (text.indexOf("\r") < 0) return text;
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
export function splitFrontMatter(
  text: string,
  readBlock: (yaml: string) => FrontMatter | null = readFrontMatterBlock,
): { frontmatter: FrontMatter; body: string } {
  let src = normalizeLineEndings(text);
  if (src.startsWith(BOM)) src = src.slice(1);
  // Without an opening line the pattern need not walk the whole deck.
  if (!src.startsWith("---\n")) return { frontmatter: {}, body: src };
  const m = blockMatch(src);
  if (!m) return { frontmatter: {}, body: src };
  const frontmatter = readBlock(m[1]);
  // An unreadable block is shown as slide text rather than silently lost.
  if (frontmatter === null) return { frontmatter: {}, body: src };
  return { frontmatter, body: src.slice(m[0].length) };
}

// The block of the last text looked at: a key in a deck asks several readers
// about the same text, and finding the block of megabytes is a pass over it.
let lastMatch: { src: string; m: RegExpExecArray | null } | null = null;

function blockMatch(src: string): RegExpExecArray | null {
  if (lastMatch?.src !== src) lastMatch = { src, m: BLOCK_LF.exec(src) };
  return lastMatch.m;
}

/**
 * A `readFrontMatterBlock` that remembers the last block it read: typing in
 * the body leaves the block as it was, so its YAML is read once, not on
 * every key. Each answer is a record of its own, as a fresh read gives.
 */
export function createFrontMatterReader(): (yaml: string) => FrontMatter | null {
  let last: { yaml: string; frontmatter: FrontMatter | null } | null = null;
  return (yaml) => {
    if (last?.yaml !== yaml) {
      const given = standInsGiven;
      const frontmatter = readFrontMatterBlock(yaml);
      // A stand-in for a read still on its way is not kept: the next call may have the answer.
      if (standInsGiven !== given) return frontmatter;
      last = { yaml, frontmatter };
    }
    return last.frontmatter && { ...last.frontmatter };
  };
}

// --- long blocks, read off the page's thread ------------------------------------------------

/**
 * Blocks longer than this are read elsewhere once a reader is set: the YAML
 * reader's time grows with the block (a block of 100,000 short keys took
 * seconds), and the length is known before anything is read. Shorter ones
 * take a few milliseconds at most and are read at once.
 */
export const readElsewhereAbove = 10_000;

/**
 * The keys a read elsewhere brings back: the ones the program reads. A
 * block of 100,000 keys crossed to the page in full would cost the page as
 * much as reading it; every rewrite of the block reads its text, so no
 * other key is lost by leaving it out here.
 */
export const keysTheProgramReads = ["title", "author", "date", "theme", "theme_overrides", "aspect_ratio"] as const;

/** The part of a read document that crosses to the page: a mapping keeps only `keysTheProgramReads`. */
export function documentForPage(read: { doc: unknown } | null): { doc: unknown } | null {
  if (read === null || !isMapping(read.doc)) return read;
  const doc: Record<string, unknown> = {};
  for (const key of keysTheProgramReads) if (Object.prototype.hasOwnProperty.call(read.doc, key)) doc[key] = read.doc[key];
  return { doc };
}

let readElsewhere: ((yaml: string) => void) | null = null;
// The answers that came, the newest last; a few, since the page's readers
// ask for the blocks of the text now and of the one before.
const answered: { yaml: string; read: { doc: unknown } | null }[] = [];
const keptAnswers = 3;
const answerListeners = new Set<() => void>();
let answersCame = 0;
// How many stand-ins have been handed out while blocks' reads were on their way.
let standInsGiven = 0;
let lastStandIn: { yaml: string; read: { doc: unknown } | null } | null = null;

/**
 * How many stand-ins for reads on their way have been handed out: a reader
 * that finds it changed over a read got a stand-in (readable or not).
 */
export function standInsHandedOut(): number {
  return standInsGiven;
}

/**
 * Has long blocks read by `request` (a worker) instead of here: it is told
 * each block once, and answers with `blockReadArrived`. Null reads here again.
 */
export function readLongBlocksWith(request: ((yaml: string) => void) | null): void {
  readElsewhere = request;
}

/** The answer to a block read elsewhere; readers are told (`onBlockRead`). */
export function blockReadArrived(yaml: string, read: { doc: unknown } | null): void {
  const at = answered.findIndex((a) => a.yaml === yaml);
  if (at >= 0) answered.splice(at, 1);
  answered.push({ yaml, read });
  if (answered.length > keptAnswers) answered.shift();
  // An answer that is what stood in for it (a key that changed none of the
  // keys the program reads) leaves what was read with the stand-in as it is.
  const stoodIn = lastStandIn?.yaml === yaml ? lastStandIn.read : undefined;
  lastStandIn = null;
  const same = stoodIn !== undefined && (stoodIn === null || read === null ? stoodIn === read : sameValue(stoodIn.doc, read.doc));
  if (!same) answersCame++;
  for (const listener of [...answerListeners]) listener();
}

/** Calls `listener` whenever a block read elsewhere answers; answers the way to stop. */
export function onBlockRead(listener: () => void): () => void {
  answerListeners.add(listener);
  return () => answerListeners.delete(listener);
}

/** How many block reads have answered: a snapshot that changes with each answer. */
export function blockReadsAnswered(): number {
  return answersCame;
}

/**
 * Whether the block of `yaml` is read elsewhere and its answer has not
 * come: what is read from it meanwhile is a stand-in (the last long
 * block's answer, so a key typed in a block keeps the block's values, or an
 * empty mapping).
 */
export function blockReadPending(yaml: string | null): boolean {
  return yaml !== null && yaml.length > readElsewhereAbove && readElsewhere !== null && !answered.some((a) => a.yaml === yaml);
}

/** `blockReadPending` for the block of a whole text. */
export function frontMatterPending(text: string): boolean {
  if (readElsewhere === null || !text.startsWith("---", text.startsWith(BOM) ? 1 : 0)) return false;
  return blockReadPending(frontMatterBlockOf(text).yaml);
}

let asked: string | null = null;

// A few keys change a long block at one place: its start or its end is as it was.
function sameBlockEarlier(before: string, now: string): boolean {
  const part = 256;
  if (Math.abs(before.length - now.length) > readElsewhereAbove) return false;
  return before.slice(0, part) === now.slice(0, part) || before.slice(-part) === now.slice(-part);
}

function readLongBlock(yaml: string): { doc: unknown } | null {
  const known = answered.find((a) => a.yaml === yaml);
  if (known) return known.read;
  if (readElsewhere === null) return loadLongYaml(yaml);
  if (asked !== yaml) {
    asked = yaml;
    readElsewhere(yaml);
  }
  // The newest answer stands in when it is of this block a few keys ago
  // (about the same length, the same start or end); another deck's block gives none.
  const newest = answered.at(-1);
  const earlier = newest && sameBlockEarlier(newest.yaml, yaml) ? newest : null;
  standInsGiven++;
  // A block that did not read a few keys ago stands in as one that does not:
  // the deck is not cut one way and then the other on every key.
  const standIn = earlier && earlier.read === null ? null : { doc: earlier?.read && isMapping(earlier.read.doc) ? earlier.read.doc : {} };
  lastStandIn = { yaml, read: standIn };
  return standIn;
}

// A block this long is read once for all the readers of the same text:
// reading a 10 MB title took a few hundred milliseconds each time, and
// opening a deck reads its block in several places (the deck, the editor's
// slide count, the theme, the inspector's lock).
const sharedReadAbove = 100_000;
let lastLong: { yaml: string; read: { doc: unknown } | null } | null = null;

/**
 * The document a block's YAML holds, in a box; null when the YAML cannot be
 * read. A long block's answer is shared by every caller: it is not to be
 * changed.
 */
export function loadFrontMatterDocument(yaml: string): { doc: unknown } | null {
  if (readElsewhere !== null && yaml.length > readElsewhereAbove) return readLongBlock(yaml);
  return loadWholeDocument(yaml);
}

function loadWholeDocument(yaml: string): { doc: unknown } | null {
  if (yaml.length <= sharedReadAbove) return loadYaml(yaml);
  if (lastLong?.yaml !== yaml) lastLong = { yaml, read: loadLongYaml(yaml) };
  return lastLong.read;
}

/** Reads a long block's YAML as the page's readers would: what a reader elsewhere runs. */
export function readLongBlockHere(yaml: string): { doc: unknown } | null {
  return loadLongYaml(yaml);
}

function loadYaml(yaml: string): { doc: unknown } | null {
  try {
    return { doc: load(yaml, { schema: CORE_SCHEMA }) };
  } catch {
    return null;
  }
}

// A top-level entry of a line this long whose value is a one-line string
// the YAML reader would take as written is set aside before the read: the
// reader walks a value character by character, 300 ms over a 10 MB title.
const asideAbove = 10_000;
const ENTRY = /^([A-Za-z_][A-Za-z0-9_-]*):[ ]+(.*)$/;
// A plain value with no character that could start a comment, a mapping, an
// alias, a tag or an escape, and one or more characters no number has (so
// the core schema reads it as a string).
const PLAIN = /^[\p{L}\p{N}_][\p{L}\p{M}\p{N} _.,;()/'?!+-]*$/u;
const NOT_A_NUMBER = /[^0-9a-fA-F_xXoObBeE+.-]/;
const QUOTED = /^(?:"[^"\\]*"|'[^']*')$/;
// What the reader refuses anywhere in a block.
const NOT_PRINTABLE = /[\x00-\x08\x0B\x0C\x0E-\x1F\x7F-\x84\x86-\x9F\uFFFE\uFFFF]|\p{Cs}/u;

function longValue(written: string): string | null {
  let end = written.length;
  while (end > 0 && written.charCodeAt(end - 1) === 32) end--;
  const raw = written.slice(0, end);
  if (QUOTED.test(raw)) return NOT_PRINTABLE.test(raw) ? null : raw.slice(1, -1);
  return PLAIN.test(raw) && NOT_A_NUMBER.test(raw) ? raw : null;
}

function loadLongYaml(yaml: string): { doc: unknown } | null {
  const lines = yaml.split("\n");
  const aside = new Map<string, { key: string; value: string }>();
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].length <= asideAbove) continue;
    const m = ENTRY.exec(lines[i]);
    const value = m ? longValue(m[2]) : null;
    if (m === null || value === null) continue;
    const mark = `wexa-aside-${i}`;
    aside.set(mark, { key: m[1], value });
    lines[i] = `${m[1]}: "${mark}"`;
  }
  if (aside.size === 0) return loadYaml(yaml);
  const read = loadYaml(lines.join("\n"));
  // Each mark must come back as its entry's value, or the lines were not
  // the entries they looked like (a line inside a quoted value that runs
  // on): then the block is read as it is.
  const doc = read?.doc;
  if (!isMapping(doc)) return loadYaml(yaml);
  for (const [mark, { key, value }] of aside) {
    if (doc[key] !== mark) return loadYaml(yaml);
    doc[key] = value;
  }
  return read;
}

/** The front matter a block's YAML holds; null when the YAML cannot be read. */
export function readFrontMatterBlock(yaml: string): FrontMatter | null {
  const read = loadFrontMatterDocument(yaml);
  if (read === null) return null;
  const { doc } = read;
  if (typeof doc !== "object" || doc === null) return {};
  // A shared answer is copied, so no caller changes another's.
  const shared = yaml.length > sharedReadAbove || (readElsewhere !== null && yaml.length > readElsewhereAbove);
  return shared ? ({ ...doc } as FrontMatter) : (doc as FrontMatter);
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

// Anchors (`&name`) and aliases (`*name`) let a short block stand for a huge
// or endless value; a plain rewrite (load, then dump) would write that value
// out in full. Any such token sends the rewrite down the path that keeps the
// user's text. A false alarm (a `*` or `&` inside a quoted string) only costs
// that careful path.
const ANCHOR_OR_ALIAS = /(?:^|[\s[{,:-])[&*][^\s[\]{},]/m;

// A rewrite that keeps the aliases may still not grow the block much.
const maxGrowthFactor = 4;
const maxGrowthSlack = 4096;

const DUMP_OPTIONS = { indent: 2, lineWidth: -1, quotingType: '"', skipInvalid: true } as const;

/**
 * Same YAML value: shared and cyclic nodes (the result of aliases) are
 * compared once per pair, so the work stays proportional to the block's text
 * however large the value it stands for; `budget` bounds it all the same.
 */
function sameValue(a: unknown, b: unknown, seen = new Map<object, Set<object>>(), budget = { left: 100_000 }): boolean {
  if (--budget.left < 0) return false;
  if (typeof a !== "object" || a === null || typeof b !== "object" || b === null) return Object.is(a, b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  let pairs = seen.get(a);
  if (pairs?.has(b)) return true;
  if (!pairs) seen.set(a, (pairs = new Set()));
  pairs.add(b);
  const ka = Object.keys(a), kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as Record<string, unknown>, rb = b as Record<string, unknown>;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(rb, k) && sameValue(ra[k], rb[k], seen, budget));
}

/** The YAML of the text's front matter block, as a rewrite finds it; null without a block. */
export function frontMatterYaml(text: string): string | null {
  return frontMatterBlockOf(text).yaml;
}

/**
 * `frontMatterYaml`, and how many characters at the start of the text decide
 * it: a change after them leaves the answer as it is. Without a block that
 * is the opening line, unless the text opens with one: then a closing line
 * added anywhere, even at the very end, would make a block, and nothing is
 * decided (Infinity).
 */
export function frontMatterBlockOf(text: string): { yaml: string | null; decidedBy: number } {
  const bom = text.startsWith(BOM) ? 1 : 0;
  const src = bom ? text.slice(1) : text;
  const m = BLOCK_ANY_EOL.exec(src);
  if (m) return { yaml: m[1], decidedBy: bom + m[0].length };
  return { yaml: null, decidedBy: /^---\r?\n/.test(src) ? Infinity : bom + 5 };
}

/** Whether a rewrite can take a block's YAML: empty, or a mapping. */
export function isRewritableBlock(yaml: string): boolean {
  return loadMapping(yaml) !== null;
}

// A rewrite writes every key back, so it reads the whole block here, never
// the page's part of a read elsewhere.
function loadMapping(yaml: string, whole = false): Record<string, unknown> | null {
  const read = whole ? loadWholeDocument(yaml) : loadFrontMatterDocument(yaml);
  if (read === null) return null;
  const { doc } = read;
  if (doc === undefined || doc === null) return {};
  return isMapping(doc) ? doc : null;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * The block's text with only the changed top-level keys rewritten, every
 * other line as the user wrote it; null when the keys cannot be cut out
 * cleanly (the result does not read back as intended).
 */
function spliceKeys(yaml: string, data: Record<string, unknown>, changes: [string, unknown][]): string | null {
  const eol = yaml.includes("\r\n") ? "\r\n" : "\n";
  let lines = yaml.split(/\r?\n/);
  const blank = (line: string) => /^[ \t]*$/.test(line);
  const wanted: Record<string, unknown> = { ...data };
  for (const [key, value] of changes) {
    const k = escapeRegExp(key);
    const head = new RegExp(`^(?:${k}|"${k}"|'${k}')[ \t]*:(?:[ \t]|$)`);
    const start = lines.findIndex((l) => head.test(l));
    let end = start + 1;
    // The entry runs on over its indented and blank lines; blank lines at its end stay.
    if (start >= 0) while (end < lines.length && (blank(lines[end]) || /^[ \t]/.test(lines[end]))) end++;
    while (start >= 0 && end > start + 1 && blank(lines[end - 1])) end--;
    let entry: string[] = [];
    if (value === null || value === undefined) {
      delete wanted[key];
    } else {
      wanted[key] = value;
      entry = dump({ [key]: value }, { ...DUMP_OPTIONS, noRefs: true }).replace(/\s+$/, "").split("\n");
    }
    if (start >= 0) lines = [...lines.slice(0, start), ...entry, ...lines.slice(end)];
    else if (entry.length > 0) {
      while (lines.length > 0 && blank(lines[lines.length - 1])) lines.pop();
      lines = [...lines, ...entry];
    }
  }
  const out = lines.join(eol);
  const back = loadMapping(out, true);
  return back && sameValue(back, wanted) ? out : null;
}

/**
 * Rewrites the front matter block with `changes` applied in order (null or
 * undefined deletes a key). A block that cannot be read back as a mapping is
 * never replaced: the text comes back unchanged. A block with anchors or
 * aliases keeps them: only the changed keys are rewritten, and the text stays
 * as it is when nothing changes. Answers null when such a block could only
 * be rewritten by growing it far beyond its size.
 */
export function tryUpdateFrontMatter(text: string, changes: Record<string, unknown>): string | null {
  const bom = text.startsWith(BOM) ? BOM : "";
  const src = bom ? text.slice(1) : text;
  const m = BLOCK_ANY_EOL.exec(src);
  let data: Record<string, unknown> = {};
  let body = src;
  let keptLines = "";
  if (m) {
    const doc = loadMapping(m[1], true);
    if (doc === null) return text;
    if (ANCHOR_OR_ALIAS.test(m[1])) return updateAliasedBlock(text, bom, m, doc, changes);
    keptLines = leadingComments(m[1]);
    data = { ...doc };
    body = src.slice(m[0].length);
  }
  for (const [key, value] of Object.entries(changes)) {
    if (value === null || value === undefined) delete data[key];
    else data[key] = value;
  }
  // Removing keys from a deck that has no block leaves it as it is, rather
  // than giving it an empty one (a plain save would otherwise add "{}").
  if (!m && Object.keys(data).length === 0) return text;
  const yaml = dump(data, { ...DUMP_OPTIONS, noRefs: true }).replace(/\s+$/, "");
  const head = keptLines ? `${keptLines}\n` : "";
  return `${bom}---\n${head}${yaml}\n---\n${body}`;
}

function updateAliasedBlock(
  text: string,
  bom: string,
  m: RegExpExecArray,
  doc: Record<string, unknown>,
  changes: Record<string, unknown>,
): string | null {
  const effective = Object.entries(changes).filter(([key, value]) => {
    const present = Object.prototype.hasOwnProperty.call(doc, key);
    if (value === null || value === undefined) return present;
    return !present || !sameValue(doc[key], value);
  });
  if (effective.length === 0) return text;
  const open = m[0].slice(0, m[0].indexOf("\n") + 1);
  const close = m[0].slice(open.length + m[1].length);
  const rest = text.slice(bom.length + m[0].length);
  const spliced = spliceKeys(m[1], doc, effective);
  if (spliced !== null) return `${bom}${open}${spliced}${close}${rest}`;

  // The changed keys hold anchors that others use: rewrite the whole block,
  // shared values written once with anchors of the library's naming.
  const data: Record<string, unknown> = { ...doc };
  for (const [key, value] of effective) {
    if (value === null || value === undefined) delete data[key];
    else data[key] = value;
  }
  let yaml: string;
  try {
    yaml = dump(data, { ...DUMP_OPTIONS, noRefs: false }).replace(/\s+$/, "");
  } catch {
    return null;
  }
  if (yaml.length > m[1].length * maxGrowthFactor + maxGrowthSlack) return null;
  return `${bom}---\n${yaml}\n---\n${rest}`;
}

/** tryUpdateFrontMatter, keeping the text as it is where that answers null. */
export function updateFrontMatter(text: string, changes: Record<string, unknown>): string {
  return tryUpdateFrontMatter(text, changes) ?? text;
}

/** A front matter field as text: YAML may read `date: 2024` as a number. */
export function frontMatterText(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}
