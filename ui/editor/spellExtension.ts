// The editor's spell checking: 350 ms after the last edit or change of the
// spelling state, the whole text is tokenized and every misspelled word is
// marked. Only words without a verdict go to the dictionary. A long text is
// read in slices, the lines on screen first.
import { StateEffect, StateField, type ChangeSet, type Extension, type Range, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { checkWords, isSpellCheckReady, isWordCorrect, loadingSpellLanguage } from "./spellCheck";
import { SpellTokenReader, wordAtText, type Token } from "./spellTokens";
import { subscribeSpellCheck } from "./spellWords";

export const spellCheckDelayMs = 350;

const setSpellMarks = StateEffect.define<DecorationSet>();
const errorMark = Decoration.mark({ class: "cm-spell-error" });

export const spellMarkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update: (marks, tr) => {
    for (const e of tr.effects) if (e.is(setSpellMarks)) return e.value;
    return tr.docChanged ? joinTypedLetters(marks.map(tr.changes), tr.changes) : marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// Letters only: what a word goes on with, not the space or stop after it.
const lettersOnly = /^[\p{L}\p{M}]+$/u;

/**
 * `marks` with each run of letters typed right at the start or end of a
 * marked word taken into its mark. The word stays misspelled for the next
 * run to find it so, which then has nothing to change. Left outside, the
 * letter was taken in by the run instead, which moved the text the caret was
 * in into the mark: the engine then drew the whole window again, on every
 * key in the word.
 */
function joinTypedLetters(marks: DecorationSet, changes: ChangeSet): DecorationSet {
  const joined: Range<Decoration>[] = [];
  const replaced: { from: number; to: number }[] = [];
  changes.iterChanges((_fromA, _toA, fromB, toB, inserted) => {
    if (fromB === toB || !lettersOnly.test(inserted.toString())) return;
    marks.between(fromB, toB, (from, to, mark) => {
      if (to !== fromB && from !== toB) return;
      replaced.push({ from, to });
      joined.push(mark.range(Math.min(from, fromB), Math.max(to, toB)));
    });
  });
  if (joined.length === 0) return marks;
  return marks.update({
    filter: (from, to) => !replaced.some((r) => r.from === from && r.to === to),
    filterFrom: Math.min(...replaced.map((r) => r.from)),
    filterTo: Math.max(...replaced.map((r) => r.to)),
    add: joined,
    sort: true,
  });
}

class SpellCheckRun implements PluginValue {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly unsubscribe: () => void;
  private alive = true;

  constructor(private readonly view: EditorView) {
    this.unsubscribe = subscribeSpellCheck(() => this.schedule());
    this.schedule();
  }

  update(u: ViewUpdate): void {
    if (u.docChanged) this.schedule();
  }

  destroy(): void {
    this.alive = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.unsubscribe();
  }

  /** Whether a run over `doc` is out of date: the view is gone, the text changed or a later run is scheduled, so its offsets are stale. */
  private stale(doc: Text): boolean {
    return !this.alive || this.view.state.doc !== doc || this.timer !== null;
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, spellCheckDelayMs);
  }

  private async run(): Promise<void> {
    if (!isSpellCheckReady()) {
      // While another language loads, the marks of the one left behind would
      // pass for the new one's; without any dictionary the marks stay.
      if (loadingSpellLanguage() !== null && this.view.state.field(spellMarkField).size > 0) {
        this.view.dispatch({ effects: setSpellMarks.of(Decoration.none) });
      }
      return;
    }
    const view = this.view;
    const doc = view.state.doc;
    const lines: string[] = [];
    for (const it = doc.iterLines(); !it.next().done; ) lines.push(it.value);
    const reader = new SpellTokenReader(lines);
    // A long text is read a slice at a time, with frames drawn between; the
    // lines on screen are checked and marked first.
    readSlice(reader);
    if (!reader.done) {
      await this.markOnScreen(lines, reader);
      do {
        await nextTurn();
        if (this.stale(doc)) return;
        readSlice(reader);
      } while (!reader.done);
    }
    const tokens = reader.tokens;
    await checkWords(tokens.map((t) => t.word));
    if (this.stale(doc)) return;
    const marks = Decoration.set(tokens.filter((t) => !isWordCorrect(t.word)).map((t) => errorMark.range(t.from, t.to)));
    // The same marks again change nothing on screen, but the update still
    // had the engine draw the whole window.
    if (sameMarks(view.state.field(spellMarkField), marks)) return;
    view.dispatch({ effects: setSpellMarks.of(marks) });
  }

  /** Checks the lines on screen and marks them at once, the rest of the marks staying as they are. */
  private async markOnScreen(lines: readonly string[], reader: SpellTokenReader): Promise<void> {
    const view = this.view;
    const doc = view.state.doc;
    const { visibleRanges } = view;
    if (visibleRanges.length === 0) return;
    const first = doc.lineAt(visibleRanges[0].from);
    const last = doc.lineAt(visibleRanges[visibleRanges.length - 1].to);
    let tokens: readonly Token[];
    if (reader.line >= last.number) tokens = reader.tokens.filter((t) => t.from >= first.from && t.to <= last.to);
    else {
      // Fences and maths are followed from the start, the words read only on screen.
      const onScreen = new SpellTokenReader(lines);
      onScreen.read(last.number, first.number - 1);
      tokens = onScreen.tokens;
    }
    await checkWords(tokens.map((t) => t.word));
    if (this.stale(doc)) return;
    const current = view.state.field(spellMarkField);
    const marks = current.update({
      filter: (from, to) => to <= first.from || from >= last.to,
      filterFrom: first.from,
      filterTo: last.to,
      add: tokens.filter((t) => !isWordCorrect(t.word)).map((t) => errorMark.range(t.from, t.to)),
    });
    if (!sameMarks(current, marks)) view.dispatch({ effects: setSpellMarks.of(marks) });
  }
}

/**
 * Whether two sets of marks cover the same words. (`RangeSet.eq` answers
 * whether they look the same as decorations, and took a set with more marks
 * for the same as one with fewer: a word misspelled anew went unmarked.)
 */
function sameMarks(a: DecorationSet, b: DecorationSet): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  const x = a.iter();
  const y = b.iter();
  for (; x.value !== null; x.next(), y.next()) if (x.from !== y.from || x.to !== y.to) return false;
  return true;
}

// How long one slice of reading a long text may hold the page.
const spellSliceMs = 8;
// Lines read between looks at the clock.
const linesPerLook = 100;

function readSlice(reader: SpellTokenReader): void {
  const end = performance.now() + spellSliceMs;
  do reader.read(reader.line + linesPerLook);
  while (!reader.done && performance.now() < end);
}

/** A task of its own, after whatever the engine has waiting (a frame to draw). */
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export const spellCheckPlugin = ViewPlugin.fromClass(SpellCheckRun);

/** What the editor's spelling slot holds while spelling is on. */
export function spellCheckExtension(): Extension {
  return [spellMarkField, spellCheckPlugin];
}

/** The word under a document position for the context menu, or null. */
export function wordAt(view: EditorView, pos: number): Token | null {
  const line = view.state.doc.lineAt(pos);
  return wordAtText(line.text, line.from, pos);
}
