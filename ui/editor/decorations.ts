import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { dividerLines, focusSegment, markLinesField } from "./slides";

const dividerMark = Decoration.line({ class: "cm-slide-divider" });
const dimmedMark = Decoration.line({ class: "cm-slide-dimmed" });

// Only the dividers on screen are decorated: a set of every divider of a
// long deck, built and compared again on every key, costs the whole deck.
function dividerDecorations(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const ranges = view.visibleRanges;
  // The lines past the screen are not looked at.
  const lines = dividerLines(view.state, ranges.length > 0 ? ranges[ranges.length - 1].to : -1);
  let k = 0;
  for (const { from, to } of ranges) {
    while (k < lines.length && lines[k].from < from) k++;
    for (; k < lines.length && lines[k].from <= to; k++) builder.add(lines[k].from, lines[k].from, dividerMark);
  }
  return builder.finish();
}

/** Decorations of the lines on screen, built again by `build` after the updates `stale` names. */
function onScreenDecorations(build: (view: EditorView) => DecorationSet, stale: (update: ViewUpdate) => boolean) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (stale(update)) this.decorations = build(update.view);
      }
    },
    { decorations: (p) => p.decorations },
  );
}

const dividerPlugin = onScreenDecorations(dividerDecorations, (u) => u.docChanged || u.viewportChanged);

/** Marks the lines that separate slides. */
export const slideDividers: Extension = [
  markLinesField,
  dividerPlugin,
  EditorView.baseTheme({ ".cm-slide-divider": { borderBottom: "1px solid var(--border, #888)" } }),
];

// Only the lines on screen are decorated: a deck of hundreds of slides would
// otherwise get a decoration per line on every cursor move.
function dimmedDecorations(view: EditorView): DecorationSet {
  const segment = focusSegment(view.state);
  const builder = new RangeSetBuilder<Decoration>();
  if (!segment) return builder.finish();
  const doc = view.state.doc;
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      const outside = line.to < segment.from || line.from > segment.to;
      if (outside && line.from > last) builder.add(line.from, line.from, dimmedMark);
      last = line.from;
      if (line.to >= doc.length) break;
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const focusModePlugin = onScreenDecorations(dimmedDecorations, (u) => u.docChanged || u.selectionSet || u.viewportChanged);

/** Dims every line outside the slide that holds the cursor. */
export const focusModeExtension: Extension = [
  markLinesField,
  focusModePlugin,
  EditorView.baseTheme({ ".cm-slide-dimmed": { opacity: "0.28", transition: "opacity 0.15s" } }),
];
