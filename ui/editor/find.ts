import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { CommandTarget } from "./formatting";

// Lower-casing may change a text's length (a dotted capital I becomes two
// code units), which would put every later match off by one. Such
// characters keep their own case, so offsets in the lowered text stay
// offsets in the document.
function lowerSameLength(text: string): string {
  const lowered = text.toLowerCase();
  if (lowered.length === text.length) return lowered;
  let out = "";
  for (const ch of text) {
    const lc = ch.toLowerCase();
    out += lc.length === ch.length ? lc : ch;
  }
  return out;
}

/**
 * The next (direction 1) or previous (-1) match of `query`, ignoring case,
 * from the selection `from`..`to`, wrapping around; null when there is none.
 */
export function findText(
  text: string,
  query: string,
  from: number,
  to: number,
  direction: 1 | -1 = 1,
): { from: number; to: number } | null {
  const q = lowerSameLength(query.trim());
  if (q === "") return null;
  const hay = lowerSameLength(text);
  let at: number;
  if (direction === 1) {
    at = hay.indexOf(q, to);
    if (at < 0) at = hay.indexOf(q);
  } else {
    at = from > 0 ? hay.lastIndexOf(q, from - 1) : -1;
    if (at < 0) at = hay.lastIndexOf(q);
  }
  return at < 0 ? null : { from: at, to: at + q.length };
}

/**
 * Selects the next match and scrolls it to the middle; no match changes
 * nothing. The focus stays where it is: the find box keeps it while open, so
 * that its Enter goes to the next match instead of typing over this one.
 */
export function findNext(target: CommandTarget, query: string, direction: 1 | -1 = 1): boolean {
  const { state } = target;
  const { from, to } = state.selection.main;
  const match = findText(state.doc.toString(), query, from, to, direction);
  if (!match) return false;
  target.dispatch(
    state.update({
      selection: EditorSelection.single(match.from, match.to),
      effects: EditorView.scrollIntoView(EditorSelection.range(match.from, match.to), { y: "center", yMargin: 12 }),
    }),
  );
  return true;
}
