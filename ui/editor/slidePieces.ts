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
// Groups of `groupSize` whole slides: the next parse takes such a group
// over as one child when none of its text changed.
const wholeGroups = new WeakSet<Tree>();

// Children of one node: more slides than this are grouped, a group of groups
// above that, so finding a slide in a deck of thousands takes a few steps.
const groupSize = 32;

/**
 * The slides of a document one after another, read from its structural
 * lines as the parse goes: each starts at a line exactly `---`, the first
 * at 0. A parse that takes over a run of slides jumps past it by halving,
 * so a key does not step over every divider of the deck.
 */
class SlideCursor {
  private at = 0;
  private from = 0;
  private given = false;
  private done = false;

  constructor(
    private readonly lines: readonly MarkLine[],
    private readonly length: number,
  ) {}

  /** Where the next slide starts. */
  get start(): number {
    return this.from;
  }

  next(): Span | null {
    if (this.done) return null;
    while (this.at < this.lines.length) {
      const line = this.lines[this.at++];
      if (!(line.kind & EXACT_DASHES) || line.from <= this.from) continue;
      const span = { from: this.from, to: line.from };
      this.from = line.from;
      this.given = true;
      return span;
    }
    this.done = true;
    return this.from < this.length || !this.given ? { from: this.from, to: this.length } : null;
  }

  /** Whether a line exactly `---` starts at `pos`. */
  dividerAt(pos: number): boolean {
    const k = this.firstFrom(pos);
    return k < this.lines.length && this.lines[k].from === pos && (this.lines[k].kind & EXACT_DASHES) !== 0;
  }

  /** Carries on after slides that end at `pos`, where the next one starts (or the text ends). */
  skipTo(pos: number): void {
    this.from = pos;
    this.given = true;
    this.at = this.firstFrom(pos);
  }

  // The first line that starts at or after `pos`.
  private firstFrom(pos: number): number {
    let lo = this.at;
    let hi = this.lines.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.lines[mid].from < pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}

/** The slides of a document: each starts at a line exactly `---`, the first at 0. */
export function slideSpans(dividers: readonly number[], length: number): Span[] {
  const cursor = new SlideCursor(
    dividers.map((from) => ({ from, length: 3, kind: EXACT_DASHES, textBefore: false })),
    length,
  );
  const out: Span[] = [];
  for (let span = cursor.next(); span; span = cursor.next()) out.push(span);
  return out;
}

/**
 * A group node over `children`, which start at `positions` and whose last
 * ends at `end` (both in the positions of the tree it goes into); it keeps
 * `children` itself, so a caller that reuses its array passes a copy.
 */
function groupTree(children: Tree[], positions: readonly number[], end: number): Tree {
  const start = positions[0];
  return new Tree(slideGroupNode, children, positions.map((p) => p - start), end - start);
}

function group(children: Tree[], positions: number[], length: number): { children: Tree[]; positions: number[] } {
  while (children.length > groupSize) {
    const nextChildren: Tree[] = [];
    const nextPositions: number[] = [];
    for (let i = 0; i < children.length; i += groupSize) {
      const end = i + groupSize < children.length ? positions[i + groupSize] : length;
      nextChildren.push(groupTree(children.slice(i, i + groupSize), positions.slice(i, i + groupSize), end));
      nextPositions.push(positions[i]);
    }
    children = nextChildren;
    positions = nextPositions;
  }
  return { children, positions };
}

/**
 * The index of `node`'s last child starting at or before `pos`, where `node`
 * starts at `base` (the first when none does, which callers check); -1 when
 * it has no children.
 */
function lastChildAt(node: Tree, base: number, pos: number): number {
  const { positions } = node;
  let lo = 0;
  let hi = node.children.length - 1;
  if (hi < 0) return -1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (base + positions[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The slide tree of `tree` that starts at `pos`, with its start; null when there is none. */
function slideTreeAt(tree: Tree, pos: number): { tree: Tree; from: number } | null {
  let node = tree;
  let base = 0;
  for (;;) {
    const { children, positions } = node;
    const lo = lastChildAt(node, base, pos);
    if (lo < 0) return null;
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

/** The group of whole slides that starts at `pos` in `tree`, or null. */
function wholeGroupAt(tree: Tree, pos: number): Tree | null {
  let node = tree;
  let base = 0;
  for (;;) {
    const { children, positions } = node;
    const lo = lastChildAt(node, base, pos);
    if (lo < 0) return null;
    const child = children[lo];
    if (!(child instanceof Tree) || child.type !== slideGroupNode) return null;
    const from = base + positions[lo];
    if (wholeGroups.has(child)) return from === pos ? child : null;
    node = child;
    base = from;
  }
}

/**
 * The group of the last parse that can be taken unchanged at `from` (new
 * positions), or null: it must lie in one fragment, so its text is the same.
 */
function reusableGroup(fragments: readonly TreeFragment[], from: number): Tree | null {
  for (const f of fragments) {
    if (f.from > from) return null;
    if (f.to <= from) continue;
    const found = wholeGroupAt(f.tree, from + f.offset);
    return found && from + found.length <= f.to ? found : null;
  }
  return null;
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

class SlideParse implements PartialParse {
  private readonly slides: SlideCursor;
  // The groups of `groupSize` slides done, then the slides after them: a
  // group whose text the edit did not reach is taken over whole, so a key
  // in a long deck steps over the groups of its last tree, not its slides.
  private readonly groups: Tree[] = [];
  private readonly groupPositions: number[] = [];
  private readonly children: Tree[] = [];
  private readonly positions: number[] = [];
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
    this.slides = new SlideCursor(lines, input.length);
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
      this.addSlide(slide, span.from);
      this.parsedPos = span.from + slide.length;
      if (stopped) return this.finish();
    }
    for (;;) {
      if (this.stoppedAt !== null && this.parsedPos >= this.stoppedAt) return this.finish();
      if (this.children.length === 0 && this.takeGroup()) continue;
      const span = this.slides.next();
      if (!span) break;
      const kept = reusable(this.fragments, span);
      if (kept) {
        this.addSlide(kept, span.from);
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

  // The next `groupSize` slides as the last tree's group, when it has them
  // whole and the text after them still starts a slide where it did. Only
  // a group that ends by the stop is taken: walked slide by slide, the parse
  // would have taken each of its slides as it was, and stopped after the
  // same slide.
  private takeGroup(): boolean {
    const from = this.slides.start;
    if (from >= this.input.length) return false;
    const group = reusableGroup(this.fragments, from);
    if (!group) return false;
    const to = from + group.length;
    if (this.stoppedAt !== null && to > this.stoppedAt) return false;
    if (to !== this.input.length && !this.slides.dividerAt(to)) return false;
    this.groups.push(group);
    this.groupPositions.push(from);
    this.slides.skipTo(to);
    this.parsedPos = to;
    return true;
  }

  private addSlide(slide: Tree, from: number): void {
    this.children.push(slide);
    this.positions.push(from);
    if (this.children.length < groupSize) return;
    const group = groupTree(this.children.slice(), this.positions, from + slide.length);
    if (this.children.every((c) => slideTrees.has(c))) wholeGroups.add(group);
    this.groups.push(group);
    this.groupPositions.push(this.positions[0]);
    this.children.length = 0;
    this.positions.length = 0;
  }

  private finish(): Tree {
    const length = this.parsedPos;
    // A document with no slide parsed takes its top node from the parser itself.
    const type = this.topType ?? this.parser.parse("").type;
    let children: Tree[];
    let positions: number[];
    if (this.groups.length === 0) {
      // No more slides than a group holds: they are the document's own children.
      children = this.children;
      positions = this.positions;
    } else if (this.groups.length === 1 && this.children.length === 0) {
      const start = this.groupPositions[0];
      children = this.groups[0].children as Tree[];
      positions = this.groups[0].positions.map((p) => p + start);
    } else {
      children = this.groups.slice();
      positions = this.groupPositions.slice();
      if (this.children.length > 0) {
        children.push(groupTree(this.children.slice(), this.positions, length));
        positions.push(this.positions[0]);
      }
      ({ children, positions } = group(children, positions, length));
    }
    return new Tree(type, children, positions, length);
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
