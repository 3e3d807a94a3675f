// The editor's Markdown parse, one slide at a time. A line that is exactly
// `---` always ends a slide, so no Markdown structure runs across it; each
// slide's text is parsed on its own and the document's tree is made of the
// slides' trees. After an edit only the slides it touched are parsed again,
// and the rest are taken from the last tree as they are: a key costs the
// slide it changed, not a walk over every block of a long deck.
import { ParseContext } from "@codemirror/language";
import { NodeType, Parser, Tree, TreeFragment, type Input, type PartialParse } from "@lezer/common";
import { EXACT_DASHES, markLinesField, type MarkLine } from "./slides";

interface Span {
  from: number;
  to: number;
}

// Slides and groups of slides are nodes of their own, not hidden ones: a
// walk over the tree (the highlighter's, on every key) steps over a group
// it does not need instead of over every block of the slides before it.
export const slideNode = NodeType.define({ id: 1000, name: "Slide" });
export const slideGroupNode = NodeType.define({ id: 1001, name: "SlideGroup" });

// Trees made here for one whole slide each, so the next parse can tell
// them from slides cut short by a stop.
const slideTrees = new WeakSet<Tree>();

// Children of one node: more slides than this are grouped, a group of groups
// above that, so finding a slide in a deck of thousands takes a few steps.
const groupSize = 32;

/** The slides of a document: each starts at a line exactly `---`, the first at 0. */
export function slideSpans(dividers: readonly number[], length: number): Span[] {
  const out: Span[] = [];
  let from = 0;
  for (const at of dividers) {
    if (at <= from) continue;
    out.push({ from, to: at });
    from = at;
  }
  if (from < length || out.length === 0) out.push({ from, to: length });
  return out;
}

// Each group's height (slides are 0), and the groups that hold only whole
// slides, which an edit elsewhere may take over as they are.
const heights = new WeakMap<Tree, number>();
const wholeGroups = new WeakSet<Tree>();

function heightOf(tree: Tree): number {
  return heights.get(tree) ?? 0;
}

function isWhole(tree: Tree): boolean {
  return slideTrees.has(tree) || wholeGroups.has(tree);
}

interface Placed {
  tree: Tree;
  from: number;
}

/**
 * Groups slides and groups laid end to end, the last ending at `length`,
 * until no more than a group's worth are left. Only neighbours of one
 * height go into a group, the lowest first, so a tree rebuilt around an
 * edit from the last tree's untouched groups stays as shallow as a fresh one.
 */
function group(items: Placed[], length: number): Placed[] {
  let list = items;
  while (list.length > groupSize) {
    let low = Infinity;
    for (const item of list) low = Math.min(low, heightOf(item.tree));
    const next: Placed[] = [];
    for (let i = 0; i < list.length; ) {
      if (heightOf(list[i].tree) !== low) {
        next.push(list[i++]);
        continue;
      }
      let j = i;
      while (j < list.length && heightOf(list[j].tree) === low) j++;
      // The run in groups of equal size, none above a group's worth.
      const size = Math.ceil((j - i) / Math.ceil((j - i) / groupSize));
      for (let k = i; k < j; k += size) {
        const stop = Math.min(j, k + size);
        const part = list.slice(k, stop);
        const start = part[0].from;
        const end = stop < list.length ? list[stop].from : length;
        const tree = new Tree(slideGroupNode, part.map((p) => p.tree), part.map((p) => p.from - start), end - start);
        heights.set(tree, low + 1);
        if (part.every((p) => isWhole(p.tree))) wholeGroups.add(tree);
        next.push({ tree, from: start });
      }
      i = j;
    }
    list = next;
  }
  return list;
}

/** The slide tree of `tree` that starts at `pos`, with its start; null when there is none. */
function slideTreeAt(tree: Tree, pos: number): { tree: Tree; from: number } | null {
  let node = tree;
  let base = 0;
  for (;;) {
    const { children, positions } = node;
    // The last child starting at or before `pos`.
    let lo = 0;
    let hi = children.length - 1;
    if (hi < 0) return null;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (base + positions[mid] <= pos) lo = mid;
      else hi = mid - 1;
    }
    const child = children[lo];
    if (!(child instanceof Tree)) return null;
    const from = base + positions[lo];
    if (slideTrees.has(child)) return from === pos || from + child.length > pos ? { tree: child, from } : null;
    if (child.type !== slideGroupNode || from > pos) return null;
    node = child;
    base = from;
  }
}

/** Slide trees of the last tree that overlap `span` (new positions), as fragments for parsing it again. */
function innerFragments(fragments: readonly TreeFragment[], span: Span): TreeFragment[] {
  const out: TreeFragment[] = [];
  for (const f of fragments) {
    if (f.to <= span.from || f.from >= span.to) continue;
    let pos = Math.max(f.from, span.from);
    const end = Math.min(f.to, span.to);
    while (pos < end) {
      const found = slideTreeAt(f.tree, pos + f.offset);
      if (!found) break;
      // Where the old slide's tree begins, in the new text.
      const start = found.from - f.offset;
      const from = Math.max(pos, start);
      const to = Math.min(end, start + found.tree.length);
      if (to <= from) break;
      const openStart = !(from === start && start === span.from) || (from === f.from && f.openStart);
      const openEnd = !(to === start + found.tree.length && to === span.to) || (to === f.to && f.openEnd);
      out.push(new TreeFragment(from, to, found.tree, -start, openStart, openEnd));
      pos = to;
    }
  }
  return out;
}

/** The slide tree of the last parse that `span` can take unchanged, or null. */
function reusable(fragments: readonly TreeFragment[], span: Span): Tree | null {
  for (const f of fragments) {
    if (f.from > span.from) return null;
    if (f.to < span.to) continue;
    const found = slideTreeAt(f.tree, span.from + f.offset);
    return found && found.from === span.from + f.offset && found.tree.length === span.to - span.from ? found.tree : null;
  }
  return null;
}

/** What the editor's structural lines say about slide starts in the new text. */
interface SlideBounds {
  /** Whether a slide starts at `pos`: the start of the text or a line exactly `---`. */
  isStart(pos: number): boolean;
  /** The lines exactly `---` in [from, to). */
  dividersIn(from: number, to: number): number[];
}

function slideBounds(lines: readonly MarkLine[]): SlideBounds {
  // The first line at or after `pos`.
  const at = (pos: number) => {
    let lo = 0;
    let hi = lines.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (lines[mid].from < pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return {
    isStart(pos) {
      if (pos === 0) return true;
      const k = at(pos);
      return k < lines.length && lines[k].from === pos && (lines[k].kind & EXACT_DASHES) !== 0;
    },
    dividersIn(from, to) {
      const out: number[] = [];
      for (let k = at(from); k < lines.length && lines[k].from < to; k++) if (lines[k].kind & EXACT_DASHES) out.push(lines[k].from);
      return out;
    },
  };
}

/**
 * The slides and groups of the last tree that the new text keeps whole, in
 * the new text's positions: inside one fragment (their text unchanged),
 * starting where a slide starts and ending where the next one does or the
 * text ends. Only the groups an edit reaches are opened.
 */
function keptPieces(fragments: readonly TreeFragment[], bounds: SlideBounds, length: number): Placed[] {
  const out: Placed[] = [];
  const visit = (node: Tree, base: number, f: TreeFragment) => {
    const { children, positions } = node;
    for (let i = 0; i < children.length; i++) {
      const child = children[i];
      if (!(child instanceof Tree)) continue;
      const at = base + positions[i];
      const from = at - f.offset;
      const to = from + child.length;
      if (to <= f.from || from >= f.to) continue;
      const slide = slideTrees.has(child);
      if (!slide && child.type !== slideGroupNode) continue;
      if (from >= f.from && to <= f.to && isWhole(child) && bounds.isStart(from) && (to === length || bounds.isStart(to))) {
        out.push({ tree: child, from });
      } else if (!slide) {
        visit(child, at, f);
      }
    }
  };
  for (const f of fragments) visit(f.tree, 0, f);
  return out;
}

type Step = Placed | Span;

class SlideParse implements PartialParse {
  private readonly steps: Step[] = [];
  private next = 0;
  private readonly done: Placed[] = [];
  private inner: { parse: PartialParse; span: Span; stopped: boolean } | null = null;
  private topType: NodeType | null = null;
  parsedPos = 0;
  stoppedAt: number | null = null;

  constructor(
    private readonly parser: Parser,
    private readonly input: Input,
    private readonly fragments: readonly TreeFragment[],
    lines: readonly MarkLine[],
  ) {
    const length = input.length;
    const bounds = slideBounds(lines);
    // What the last tree keeps, and the slides between to parse (or to
    // find in it one by one: a slide that only moved to another group).
    const kept = fragments.length > 0 ? keptPieces(fragments, bounds, length) : [];
    let pos = 0;
    const gapTo = (end: number) => {
      if (end <= pos && !(end === 0 && length === 0 && this.steps.length === 0)) return;
      for (const span of slideSpans(bounds.dividersIn(pos + 1, end).map((d) => d - pos), end - pos)) {
        this.steps.push({ from: span.from + pos, to: span.to + pos });
      }
    };
    for (const piece of kept) {
      gapTo(piece.from);
      this.steps.push(piece);
      pos = piece.from + piece.tree.length;
    }
    if (pos < length || this.steps.length === 0) gapTo(length);
    // Every fragment holds the last parse's whole tree: its top is the document's node.
    this.topType = fragments[0]?.tree.type ?? null;
  }

  advance(): Tree | null {
    if (this.inner) {
      const done = this.inner.parse.advance();
      if (!done) return null;
      const { span, stopped } = this.inner;
      this.inner = null;
      this.topType ??= done.type;
      const slide = new Tree(slideNode, done.children, done.positions, stopped ? done.length : span.to - span.from);
      // A slide cut short by a stop is parsed again next time.
      if (!stopped) slideTrees.add(slide);
      this.done.push({ tree: slide, from: span.from });
      this.parsedPos = span.from + slide.length;
      if (stopped) return this.finish();
    }
    while (this.next < this.steps.length) {
      if (this.stoppedAt !== null && this.parsedPos >= this.stoppedAt) return this.finish();
      const step = this.steps[this.next++];
      if ("tree" in step) {
        this.done.push(step);
        this.parsedPos = step.from + step.tree.length;
        continue;
      }
      const span = step;
      const kept = reusable(this.fragments, span);
      if (kept) {
        this.done.push({ tree: kept, from: span.from });
        this.parsedPos = span.to;
        continue;
      }
      const parse = this.parser.createParse(this.input, innerFragments(this.fragments, span), [span]);
      this.inner = { parse, span, stopped: false };
      if (this.stoppedAt !== null && this.stoppedAt < span.to) this.stopInner(this.stoppedAt);
      return null;
    }
    return this.finish();
  }

  stopAt(pos: number): void {
    this.stoppedAt = pos;
    if (this.inner && pos < this.inner.span.to) this.stopInner(pos);
  }

  private stopInner(pos: number): void {
    if (!this.inner) return;
    this.inner.parse.stopAt(Math.max(pos, this.inner.span.from));
    this.inner.stopped = true;
  }

  private finish(): Tree {
    const length = this.parsedPos;
    // A document with no slide parsed takes its top node from the parser itself.
    const type = this.topType ?? this.parser.parse("").type;
    const top = group(this.done, length);
    return new Tree(
      type,
      top.map((p) => p.tree),
      top.map((p) => p.from),
      length,
    );
  }
}

/**
 * `inner`, run over each slide of the document on its own. Without the
 * editor's structural lines (outside an editor) it parses the whole text.
 */
export class SlideSplittingParser extends Parser {
  constructor(private readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const state = ParseContext.get()?.state;
    const lines = state?.field(markLinesField, false);
    const whole = ranges.length === 1 && ranges[0].from === 0 && ranges[0].to === input.length;
    if (!lines || !whole) return this.inner.createParse(input, fragments, ranges);
    return new SlideParse(this.inner, input, fragments, lines);
  }
}
