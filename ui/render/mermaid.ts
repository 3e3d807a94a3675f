// Diagram rendering shared by the slides and the exports. The library draws
// one diagram at a time reliably only, so every render in the page goes
// through one queue; a library that never answers holds the queue no longer
// than the time-out.
import createDOMPurify, { type DOMPurify } from "dompurify";
import { JSON_SCHEMA, dump as dumpYaml, load as loadYaml } from "js-yaml";
import type { Mermaid } from "mermaid";
import { frameTurn } from "../boot/frameTurns";
import { holdDiagramFrame, loadDiagramFrame, mirrorPage } from "./mermaidFrame";

/**
 * The library's configuration, set once when it is first loaded. Diagram
 * text comes from decks, which may come from anywhere: the strict level is
 * kept for every render, the exports' included, so a deck draws the same on
 * screen and in an exported file.
 */
export const mermaidConfig = Object.freeze({
  startOnLoad: false,
  theme: "base",
  securityLevel: "strict",
  // Sequence diagrams with actor links otherwise build their menus with an
  // onclick attribute, in a scratch element of the live page.
  sequence: { forceMenus: true },
} as const);

export const mermaidRenderTimeout = 15000;

/** The error of a diagram whose text would still change the library's security settings. */
export const diagramSettingsRefused = "Diagram refused: its settings may not change the security level";

// --- cache --------------------------------------------------------------------

interface CacheEntry {
  svg: string;
  /** The text the library was given (theme directive included), when known. */
  drawnFrom: string | undefined;
}

/** A least-recently-used map: reading or writing an entry makes it the most recent. */
export class SvgCache {
  private readonly entries = new Map<string, CacheEntry>();

  constructor(readonly capacity: number) {}

  get(source: string): string | undefined {
    const entry = this.entries.get(source);
    if (entry === undefined) return undefined;
    this.entries.delete(source);
    this.entries.set(source, entry);
    return entry.svg;
  }

  /**
   * The SVG of `source` unless it is known to have been drawn from another
   * text than `drawnFrom`, the one the library would be given now: a
   * drawing made under another theme's directive is not this one.
   */
  getDrawnFrom(source: string, drawnFrom: string): string | undefined {
    const entry = this.entries.get(source);
    if (entry === undefined || (entry.drawnFrom !== undefined && entry.drawnFrom !== drawnFrom)) return undefined;
    return this.get(source);
  }

  set(source: string, svg: string, drawnFrom?: string): void {
    this.entries.delete(source);
    this.entries.set(source, { svg, drawnFrom });
    while (this.entries.size > this.capacity) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  has(source: string): boolean {
    return this.entries.has(source);
  }

  get size(): number {
    return this.entries.size;
  }

  /** Sources from the least to the most recently used. */
  keys(): string[] {
    return [...this.entries.keys()];
  }
}

/** Diagram source exactly as written in the deck to the SVG text of its last render. */
export const mermaidSvgCache = new SvgCache(50);

// --- source preparation ----------------------------------------------------------

// Settings that decide what the library lets through into its output. A
// diagram's own text never gets to change them.
const GUARDED_KEYS = new Set(
  ["securityLevel", "secure", "startOnLoad", "maxTextSize", "maxEdges", "suppressErrorRendering", "dompurifyConfig", "forceMenus"].map(
    (k) => k.toLowerCase(),
  ),
);

/** Removes the guarded settings at any depth; answers whether anything went. */
function stripGuardedKeys(value: unknown): boolean {
  if (typeof value !== "object" || value === null) return false;
  let removed = false;
  if (Array.isArray(value)) {
    for (const item of value) removed = stripGuardedKeys(item) || removed;
    return removed;
  }
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record)) {
    if (GUARDED_KEYS.has(key.toLowerCase())) {
      delete record[key];
      removed = true;
    } else {
      removed = stripGuardedKeys(record[key]) || removed;
    }
  }
  return removed;
}

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

const FIRST_INIT = /^%%\{init:(\s*)(\{[\s\S]*?\})(\s*)\}%%(\r?\n)?/m;

// The library's own directive syntax: `%%{type: args}%%`, closing optional,
// arguments read as JSON after every single quote became a double quote.
const ANY_DIRECTIVE = /%{2}\{\s*(?:(\w+)\s*:|(\w+))\s*(?:(\w+)|((?:(?!\}%{2}).|\r?\n)*))?\s*(?:\}%{2})?/g;

// The library's front-matter block at the very start of the text.
const FRONT_MATTER = /^([^\S\n\r]*)-{3}\s*[\n\r](.*?)[\n\r]\1-{3}\s*[\n\r]+/s;

/** Every directive the library would read has the guarded settings taken out. */
function guardDirectives(text: string): string {
  return text.replace(ANY_DIRECTIVE, (whole, typed: string | undefined, bare: string | undefined, word, args) => {
    if (word !== undefined || args === undefined) return whole;
    const trimmed = (args as string).trim();
    // The library reads the arguments with every single quote made double:
    // that reading decides what it applies, so it is the one checked first.
    const parsed = parseObject(trimmed.replace(/'/g, '"')) ?? parseObject(trimmed);
    if (!parsed || !stripGuardedKeys(parsed)) return whole;
    return `%%{${typed ?? bare}: ${JSON.stringify(parsed)}}%%`;
  });
}

/** The block's YAML as the library reads it: an indented block loses its indent. */
function frontMatterBody(m: RegExpExecArray): string {
  const indent = m[1];
  if (!indent) return m[2];
  return m[2]
    .split("\n")
    .map((line) => (line.startsWith(indent) ? line.slice(indent.length) : line))
    .join("\n");
}

/** The front matter's settings are read as YAML: the same keys are taken out there. */
function guardFrontMatter(text: string): string {
  const m = FRONT_MATTER.exec(text);
  if (!m) return text;
  let parsed: unknown;
  try {
    parsed = loadYaml(frontMatterBody(m), { schema: JSON_SCHEMA });
  } catch {
    return text;
  }
  if (!stripGuardedKeys(parsed)) return text;
  return `---\n${dumpYaml(parsed, { schema: JSON_SCHEMA })}---\n${text.slice(m[0].length)}`;
}

/**
 * The text handed to the library: `\n` written in a label breaks the line,
 * and a diagram's own init directive loses its security settings.
 */
export function prepareMermaidSource(source: string): string {
  let text = source.replace(/\\n/g, "<br/>");
  const m = FIRST_INIT.exec(text);
  if (m) {
    const parsed = parseObject(m[2]);
    if (parsed) {
      stripGuardedKeys(parsed);
      const directive = `%%{init:${m[1]}${JSON.stringify(parsed)}${m[3]}}%%${m[4] ?? "\n"}`;
      text = text.slice(0, m.index) + directive + text.slice(m.index + m[0].length);
    }
  }
  return guardFrontMatter(guardDirectives(text));
}

// What the library does to the text before it looks for its settings.
function libraryCleanup(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .replace(/<(\w+)([^>]*)>/g, (_m, tag: string, attrs: string) => `<${tag}${attrs.replace(/="([^"]*)"/g, "='$1'")}>`);
}

const DIRECTIVE_WITHOUT_OPEN = /\s*(?:(\w+)(?=:):|(\w+))\s*(?:(\w+)|((?:(?!\}%{2}).|\r?\n)*))?\s*(?:\}%{2})?/;
const LONE_COMMENT = new RegExp(`[%]{2}(?![{]${DIRECTIVE_WITHOUT_OPEN.source})(?=[}][%]{2}).*\n`, "gi");

/**
 * Every group of settings the library would read from a text: its
 * front-matter block and each directive's arguments, found and parsed the
 * way the library finds and parses them (not the way this module rewrote
 * them), so that a form the rewrite missed still shows here.
 */
export function librarySettings(text: string): unknown[] {
  const cleaned = libraryCleanup(text);
  const found: unknown[] = [];
  let rest = cleaned;
  const fm = FRONT_MATTER.exec(cleaned);
  if (fm) {
    try {
      found.push(loadYaml(frontMatterBody(fm), { schema: JSON_SCHEMA }));
    } catch {
      // The library cannot read it either.
    }
    rest = cleaned.slice(fm[0].length);
  }
  const read = rest.trim().replace(LONE_COMMENT, "").replace(/'/gm, '"');
  for (const m of read.matchAll(new RegExp(ANY_DIRECTIVE.source, "gi"))) {
    if (m[4] === undefined || m[4].trim() === "") continue;
    try {
      found.push(JSON.parse(m[4].trim()));
    } catch {
      // Unreadable arguments make the library ignore the directives.
    }
  }
  return found;
}

/** Whether the library would take a guarded setting from the text. */
export function changesGuardedSettings(text: string): boolean {
  return librarySettings(text).some((group) => stripGuardedKeys(structuredClone(group)));
}

/**
 * The prepared source, with the theme's directive in front unless the
 * diagram brings its own. A front-matter block must stay first for the
 * library to read it, so the theme's directive goes after it.
 */
export function mermaidLibrarySource(source: string, themeDirective: string): string {
  const prepared = prepareMermaidSource(source);
  if (/^\s*%%\{/.test(prepared)) return prepared;
  const fm = FRONT_MATTER.exec(prepared);
  if (fm) return fm[0] + themeDirective + prepared.slice(fm[0].length);
  return themeDirective + prepared;
}

// --- output sanitising -------------------------------------------------------------

let purifier: DOMPurify | null = null;

function svgPurifier(): DOMPurify {
  if (purifier) return purifier;
  const p = createDOMPurify(window);
  // Style sheets stay (the diagram's look lives there) but may not pull
  // anything in from elsewhere.
  p.addHook("uponSanitizeElement", (node) => {
    if (node.nodeName.toLowerCase() === "style" && node.textContent) {
      node.textContent = node.textContent.replace(/@import[^;]*;?/gi, "");
    }
  });
  purifier = p;
  return p;
}

/**
 * The library's SVG with everything that could run removed: scripts, event
 * attributes, script and HTML-document URLs. Labels drawn as HTML inside
 * `foreignObject` are kept, as the library itself keeps them.
 */
export function sanitizeSvg(svg: string): string {
  return svgPurifier().sanitize(svg, {
    ADD_TAGS: ["foreignobject"],
    ADD_ATTR: ["dominant-baseline"],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: ["script", "iframe", "object", "embed"],
  });
}

// --- queue --------------------------------------------------------------------------

let library: Promise<Mermaid> | null = null;

/** The library, configured once per page. Exports render through `renderMermaid`, not through this. */
export function loadMermaid(): Promise<Mermaid> {
  if (!library) {
    library = import("mermaid").then((mod) => {
      const mermaid = mod.default;
      mermaid.initialize({ ...mermaidConfig });
      return mermaid;
    });
    library.catch(() => {
      library = null;
    });
  }
  return library;
}

let queue: Promise<unknown> = Promise.resolve();
// Renders in the queue, the running one included.
let queued = 0;

// The library leaves its scratch elements in its document when a render fails.
/** Takes out what a failed render of `id` left in `doc`. */
export function removeScratch(id: string, doc: Document | null): void {
  if (!doc) return;
  for (const scratchId of [`d${id}`, `i${id}`, id]) {
    const el = doc.getElementById(scratchId);
    if (el && !el.closest(".sl-mermaid")) el.remove();
  }
}

/** A library to draw with, and the document it leaves its scratch elements in. */
interface Drawer {
  render(id: string, text: string): Promise<{ svg: string }>;
  document: Document | null;
}

const pageDrawer = (): Promise<Drawer> =>
  loadMermaid().then((mermaid) => ({
    render: (id, text) => mermaid.render(id, text),
    document: typeof document === "undefined" ? null : document,
  }));

// The hidden frame's library, or the page's own when the frame cannot be had.
const frameDrawer = (): Promise<Drawer> =>
  loadDiagramFrame().then((frame) =>
    frame ? { render: (id, text) => frame.library.render(id, text), document: frame.document } : pageDrawer(),
  );

async function renderNow(id: string, source: string, timeout: number, drawer: () => Promise<Drawer>): Promise<{ svg: string }> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("Mermaid render timeout")), timeout);
  });
  let scratch: Document | null = typeof document === "undefined" ? null : document;
  try {
    // Whatever way a diagram's text found to set them, the library's
    // security settings are never the text's to choose.
    if (changesGuardedSettings(source)) throw new Error(diagramSettingsRefused);
    const work = drawer().then((d) => {
      scratch = d.document;
      return d.render(id, source);
    });
    // A late answer after the time-out is not awaited, nor reported.
    work.catch(() => undefined);
    const result = await Promise.race([work, timedOut]);
    return { svg: sanitizeSvg(result.svg) };
  } catch (err) {
    removeScratch(id, scratch);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

function enqueue(id: string, source: string, timeout: number, drawer: () => Promise<Drawer>): Promise<{ svg: string }> {
  // The library answers through promises alone: renders queued back to back
  // would run as one task, and a deck's worth of diagrams would hold the
  // window for seconds. A render that waited for another lets the page have
  // its turn first.
  const waited = queued > 0;
  queued += 1;
  const run = (waited ? queue.then(frameTurn) : queue).then(() => renderNow(id, source, timeout, drawer));
  queue = run.catch(() => undefined).finally(() => {
    queued -= 1;
  });
  return run;
}

/**
 * Renders one diagram after every earlier render has settled. The SVG comes
 * back sanitised. A failure or time-out does not stop the queue.
 */
export function renderMermaid(
  id: string,
  source: string,
  timeout = mermaidRenderTimeout,
): Promise<{ svg: string }> {
  return enqueue(id, source, timeout, pageDrawer);
}

// `renderMermaid` drawn in the exports' hidden frame (the page's own library
// when the frame cannot be loaded), in the same queue.
function renderMermaidApart(
  id: string,
  source: string,
  timeout = mermaidRenderTimeout,
): Promise<{ svg: string }> {
  return enqueue(id, source, timeout, frameDrawer);
}

/** Draws the diagrams an export takes as drawings of its own, apart from the page. */
export interface DiagramsApart {
  /** The drawing of `value` under `directive`: the cache's, else drawn apart (and not cached). */
  draw(value: string, directive: string): Promise<string>;
  /** Lets go of the place apart, if one was taken. */
  release(): void;
}

/**
 * Diagrams for an export that does not render its slides (the PowerPoint
 * file): each one the cache lacks is drawn in the exports' hidden view,
 * like the diagrams drawn ahead of the other exports' slides, never in the
 * page. Its drawings do not go into the cache, which keeps the page's own.
 */
export function diagramsApart(): DiagramsApart {
  let release: (() => void) | undefined;
  let mirrored = false;
  return {
    async draw(value, directive) {
      const source = mermaidLibrarySource(value, directive);
      const cached = mermaidSvgCache.getDrawnFrom(value, source);
      if (cached !== undefined) return cached;
      release ??= holdDiagramFrame();
      if (!mirrored) {
        // The view gets the page's fonts and styles as they are now.
        mirrored = true;
        const frame = await loadDiagramFrame();
        if (frame) await mirrorPage(frame).catch(() => undefined);
      }
      const id = `pptx-mermaid-${Date.now()}-${Math.random().toString(36).slice(2)}`;
      return (await renderMermaidApart(id, source)).svg;
    },
    release() {
      release?.();
      release = undefined;
    },
  };
}

let aheadRenders = 0;

/**
 * The diagrams of an export's slides drawn into the cache ahead of the
 * slides, slide after slide, in the hidden frame: a render there neither
 * restyles the page nor the slides already put in, so the slides go in
 * while the ones after them still wait for their drawings. `ready` tells how
 * many slides, from the first, have every diagram in the cache as the library
 * would draw it under the directive now, or failed (a failed one is left to
 * the slide's own view, which shows the error).
 */
export class DiagramsAhead {
  private settled = 0;
  private ended = false;
  private waiting: (() => void)[] = [];

  /** `diagrams` holds, for each slide in order, the values of its diagrams. */
  constructor(
    private readonly diagrams: readonly (readonly string[])[],
    private readonly directive: string,
    private readonly signal?: { readonly aborted: boolean },
  ) {}

  /**
   * Starts loading the hidden frame when one of `values` is not in the
   * cache as it would be drawn under `directive`, and keeps it until the
   * answered release: called as an export starts, the frame loads while its
   * dialogs are open, not while its slides go in.
   */
  static prepare(values: readonly string[], directive: string): () => void {
    const missing = values.some((value) => mermaidSvgCache.getDrawnFrom(value, mermaidLibrarySource(value, directive)) === undefined);
    return missing ? holdDiagramFrame() : () => undefined;
  }

  /** Slides from the first whose diagrams are all settled (every slide once the work has ended). */
  get ready(): number {
    return this.ended ? this.diagrams.length : this.settled;
  }

  /** Resolves once `ready` has moved, or at once when the work has ended. */
  changed(): Promise<void> {
    if (this.ended) return Promise.resolve();
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private tell(): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const resolve of waiting) resolve();
  }

  /** Draws what the cache lacks; ends early when the signal is aborted. */
  async run(): Promise<void> {
    let drawn = false;
    let release: (() => void) | undefined;
    try {
      for (const values of this.diagrams) {
        for (const value of values) {
          if (this.signal?.aborted) return;
          const source = mermaidLibrarySource(value, this.directive);
          if (mermaidSvgCache.getDrawnFrom(value, source) !== undefined) continue;
          if (!drawn) {
            // The frame gets the page's fonts and styles as they are now.
            release = holdDiagramFrame();
            const frame = await loadDiagramFrame();
            if (frame) await mirrorPage(frame).catch(() => undefined);
          }
          // Each drawing in a frame's turn of its own: the slides the last
          // one let in go in, and are laid out, before it starts. A drawing
          // measures its labels, and that lays out first whatever the page
          // still has to lay out, the frame's parent included.
          await frameTurn();
          if (this.signal?.aborted) return;
          drawn = true;
          try {
            const { svg } = await renderMermaidApart(`mermaid-ahead-${++aheadRenders}`, source);
            mermaidSvgCache.set(value, svg, source);
          } catch {
            // Drawn again, and its error shown, by the slide's view.
          }
        }
        this.settled += 1;
        this.tell();
      }
    } finally {
      release?.();
      this.ended = true;
      this.tell();
    }
  }
}

// --- display --------------------------------------------------------------------------

/** The short error line shown in place of a failed diagram. */
export function mermaidErrorText(error: unknown): string {
  const message =
    error instanceof Error ? error.message : typeof error === "string" ? error : String((error as { message?: unknown })?.message ?? error ?? "");
  const text = message.replace(/^[\s\S]*?error:?\s*/i, "").slice(0, 120);
  return text === "" ? "Diagram error" : text;
}

const ID_REFERENCE = /#([A-Za-z_][\w-]*)/g;
const ID_LIST_ATTRIBUTES = ["aria-labelledby", "aria-describedby"];

/**
 * The SVG with ids of its own: every id becomes one that starts with `id`
 * (the library's root id is the prefix of most of them, and becomes `id`
 * itself), and every reference to one in the drawing's style sheet,
 * addresses and label lists follows it. A copy of a drawing made for one
 * view can then stand in a page beside the original, or beside a second
 * copy, with no id of the two the same.
 */
export function withOwnIds(svg: string, id: string): string {
  return changedSvg(svg, (root) => renameIds(root, id));
}

/**
 * `svg` sanitised and read, its drawing changed by `change`, and written out
 * again; as it was when it holds no drawing. Sanitised again here, where the
 * text turns into markup: the cache is open to the exports, and not
 * everything in it need have come through the queue.
 */
function changedSvg(svg: string, change: (root: SVGSVGElement) => void): string {
  const template = document.createElement("template");
  template.innerHTML = sanitizeSvg(svg);
  const root = template.content.querySelector("svg");
  if (!root) return svg;
  change(root);
  return template.innerHTML;
}

function renameIds(root: SVGSVGElement, id: string): void {
  const rootId = root.getAttribute("id") ?? "";
  const renamed = new Map<string, string>();
  for (const el of [root, ...root.querySelectorAll("[id]")]) {
    const old = el.getAttribute("id");
    if (!old || renamed.has(old)) continue;
    renamed.set(old, rootId !== "" && old.startsWith(rootId) ? id + old.slice(rootId.length) : `${id}-${old}`);
  }
  const follow = (text: string) => text.replace(ID_REFERENCE, (whole, name: string) => {
    const next = renamed.get(name);
    return next === undefined ? whole : `#${next}`;
  });
  for (const el of [root, ...root.querySelectorAll("*")]) {
    for (const attr of [...el.attributes]) {
      if (attr.name === "id") {
        el.setAttribute("id", renamed.get(attr.value) ?? attr.value);
      } else if (ID_LIST_ATTRIBUTES.includes(attr.name)) {
        el.setAttribute(attr.name, attr.value.split(/\s+/).map((name) => renamed.get(name) ?? name).join(" "));
      } else if (attr.value.includes("#")) {
        el.setAttribute(attr.name, follow(attr.value));
      }
    }
    if (el.localName === "style" && el.textContent) el.textContent = follow(el.textContent);
  }
}

/** Where `withStylesAside` keeps a drawing's style sheets. */
export const diagramStylesAttribute = "data-sl-styles";

/**
 * The SVG with its style sheets moved out of the markup into an attribute
 * of its root. Every style sheet in the page makes each later change of the
 * page's style cost more: an export's dozens of drawings held the window
 * for a tenth of a second at every step. `restoreDiagramStyles` puts them
 * back, in copies made for a file.
 */
export function withStylesAside(svg: string): string {
  const template = document.createElement("template");
  template.innerHTML = svg;
  const root = template.content.querySelector("svg");
  if (!root || !setStylesAside(root)) return svg;
  return template.innerHTML;
}

// Answers whether there was a sheet to set aside.
function setStylesAside(root: SVGSVGElement): boolean {
  const styles = [...root.querySelectorAll("style")];
  if (styles.length === 0) return false;
  root.setAttribute(diagramStylesAttribute, styles.map((style) => style.textContent ?? "").join("\n"));
  for (const style of styles) style.remove();
  return true;
}

/** Puts back the style sheets `withStylesAside` set aside, in every drawing under `root`. */
export function restoreDiagramStyles(root: Element): void {
  for (const svg of root.querySelectorAll(`svg[${diagramStylesAttribute}]`)) {
    const style = svg.ownerDocument.createElementNS("http://www.w3.org/2000/svg", "style");
    style.textContent = svg.getAttribute(diagramStylesAttribute);
    svg.removeAttribute(diagramStylesAttribute);
    svg.prepend(style);
  }
}

/** Sizes the SVG to its box: the library's fixed sizes give way to the box's. */
export function fitSvgToBox(svg: string): string {
  return changedSvg(svg, fitToBox);
}

function fitToBox(root: SVGSVGElement): void {
  root.setAttribute("width", "100%");
  root.setAttribute("height", "100%");
  if (/max-width/i.test(root.getAttribute("style") ?? "")) root.removeAttribute("style");
  if (!root.hasAttribute("preserveAspectRatio")) root.setAttribute("preserveAspectRatio", "xMidYMid meet");
}

/**
 * `withStylesAside(fitSvgToBox(withOwnIds(svg, id)))` in one reading of the
 * markup: a slide that takes a drawing from the cache makes this copy of it
 * while it goes into the page, and sanitising, reading and writing the
 * markup three times over cost tens of milliseconds a drawing.
 */
export function copyForView(svg: string, id: string): string {
  return changedSvg(svg, (root) => {
    renameIds(root, id);
    fitToBox(root);
    setStylesAside(root);
  });
}
