// The editor's spell checking: 350 ms after the last edit or change of the
// spelling state, the whole text is tokenized and every misspelled word is
// marked. Only words without a verdict go to the dictionary.
import { RangeSet, StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { checkWords, isSpellCheckReady, isWordCorrect, loadingSpellLanguage } from "./spellCheck";
import { spellTokensOfLines, wordAtText, type Token } from "./spellTokens";
import { subscribeSpellCheck } from "./spellWords";

export const spellCheckDelayMs = 350;

const setSpellMarks = StateEffect.define<DecorationSet>();
const errorMark = Decoration.mark({ class: "cm-spell-error" });

export const spellMarkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update: (marks, tr) => {
    for (const e of tr.effects) if (e.is(setSpellMarks)) return e.value;
    return tr.docChanged ? marks.map(tr.changes) : marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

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
    const doc = this.view.state.doc;
    const lines: string[] = [];
    for (const it = doc.iterLines(); !it.next().done; ) lines.push(it.value);
    const tokens = spellTokensOfLines(lines);
    await checkWords(tokens.map((t) => t.word));
    // A later edit has scheduled its own run; these offsets are stale.
    if (!this.alive || this.view.state.doc !== doc || this.timer !== null) return;
    const marks = Decoration.set(tokens.filter((t) => !isWordCorrect(t.word)).map((t) => errorMark.range(t.from, t.to)));
    // The same marks again change nothing on screen, but the update still
    // had the engine draw the whole window.
    if (RangeSet.eq([this.view.state.field(spellMarkField)], [marks])) return;
    this.view.dispatch({ effects: setSpellMarks.of(marks) });
  }
}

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
