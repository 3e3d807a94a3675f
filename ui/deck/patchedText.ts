// A long text that changes a little at a time, held as the last whole
// (flat) string and the one span edited since. The page's engine joins
// strings lazily: `a + b` is a rope, and the first search or slice across
// its parts copies the whole of it into one new string. A deck of 3000
// slides is 280 KB, so copying it once for each key cost about a
// millisecond and left that much garbage. Here every piece handed out is
// cut from the flat base or from the short edited span, and the whole text
// is a rope of three parts that nobody on a key's path has to flatten.

// The edited span is folded into a new base once it is this long: until
// then a key copies at most this much, and a fold copies the whole text
// once after many keys (or when edits far apart would join into one span).
const longestSpan = 16_384;

export class PatchedText {
  private constructor(
    /** The whole text as it was at the last fold: a flat string. */
    private readonly base: string,
    /** Where the edited span starts, the same in the base and the text. */
    private readonly from: number,
    /** Where the edited span ends in the base. */
    private readonly baseTo: number,
    /** What the span holds now. */
    private readonly span: string,
  ) {}

  static of(text: string): PatchedText {
    return new PatchedText(text, 0, 0, "");
  }

  get length(): number {
    return this.base.length - (this.baseTo - this.from) + this.span.length;
  }

  /** The characters from `start` to `end`, made without reading the rest of the text. */
  slice(start: number, end: number = this.length): string {
    const length = this.length;
    start = Math.max(0, Math.min(start, length));
    end = Math.max(start, Math.min(end, length));
    const spanEnd = this.from + this.span.length;
    const shift = this.baseTo - spanEnd;
    if (end <= this.from) return this.base.slice(start, end);
    if (start >= spanEnd) return this.base.slice(start + shift, end + shift);
    const head = start < this.from ? this.base.slice(start, this.from) : "";
    const middle = this.span.slice(Math.max(0, start - this.from), Math.min(this.span.length, end - this.from));
    const tail = end > spanEnd ? this.base.slice(this.baseTo, end + shift) : "";
    return head + middle + tail;
  }

  /**
   * The text whose first `prefix` and last `suffix` characters are this
   * text's and whose middle is `inserted`.
   */
  edited(prefix: number, suffix: number, inserted: string): PatchedText {
    const length = this.length;
    const cutTo = length - suffix;
    if (this.span.length === 0 && this.from === this.baseTo) {
      return new PatchedText(this.base, prefix, cutTo, inserted).folded();
    }
    // The new span covers the old one and the new edit, and what lies between.
    const spanEnd = this.from + this.span.length;
    const from = Math.min(prefix, this.from);
    const to = Math.max(cutTo, spanEnd);
    const span = this.slice(from, prefix) + inserted + this.slice(cutTo, to);
    const baseTo = this.baseTo + (to - spanEnd);
    return new PatchedText(this.base, from, baseTo, span).folded();
  }

  private folded(): PatchedText {
    if (this.span.length <= longestSpan) return this;
    return PatchedText.of(this.toString());
  }

  /** The whole text: a join of three parts, which the engine copies only when something reads across them. */
  toString(): string {
    if (this.span.length === 0 && this.from === this.baseTo) return this.base;
    return this.base.slice(0, this.from) + this.span + this.base.slice(this.baseTo);
  }
}
