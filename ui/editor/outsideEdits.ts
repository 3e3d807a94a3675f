// Edits made outside the text (the inspector's theme, colours, fonts, logo,
// header, footer and document fields, the aspect ratio) go into the editor's
// own undo history, so one Ctrl+Z takes back the last change whatever panel
// it was made in. The history keeps an effect that names the state before
// and after; undoing or redoing it hands that state back to the view.
import { invertedEffects, isolateHistory } from "@codemirror/commands";
import { StateEffect, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { commonPrefix, commonSuffix } from "../deck/parse";
import { externalChange } from "./setup";

/**
 * One edit made outside the text. `after` may be replaced while the edit is
 * the newest one (a header typed key by key is one step), so the history
 * keeps this record itself rather than a copy.
 */
export interface OutsideEditRecord {
  before: unknown;
  after: unknown;
}

interface OutsideEditValue {
  record: OutsideEditRecord;
  /** Which side of the record the transaction carrying this effect brings back. */
  brings: "before" | "after";
}

const outsideEdit = StateEffect.define<OutsideEditValue>();

/** Lets the history undo and redo outside edits along with the text. */
export const outsideEditHistory: Extension = invertedEffects.of((tr) => {
  const inverted: StateEffect<unknown>[] = [];
  for (const e of tr.effects) {
    if (e.is(outsideEdit)) {
      inverted.push(outsideEdit.of({ record: e.value.record, brings: e.value.brings === "after" ? "before" : "after" }));
    }
  }
  return inverted;
});

/** Edits of one group this close together are one undo step. */
export const outsideEditJoinMs = 1000;

interface Newest {
  group: string;
  record: OutsideEditRecord;
  state: EditorState;
  at: number;
}

const newestByView = new WeakMap<EditorView, Newest>();

/**
 * Records an edit made outside the text as an undo step of its own. `text`
 * is what the editor shows once the edit is made: when the edit changed the
 * shown text (the front matter, when it is shown), that change is made in
 * the same step, so one undo takes back both. An edit of the same `group`
 * right after the last one, with nothing done in the editor between, joins it.
 */
export function recordOutsideEdit(
  view: EditorView,
  record: OutsideEditRecord,
  text: string,
  group?: string,
  now: number = Date.now(),
): void {
  const doc = view.state.doc;
  const current = doc.toString();
  const newest = newestByView.get(view);
  if (
    group !== undefined &&
    newest?.group === group &&
    newest.state === view.state &&
    now - newest.at < outsideEditJoinMs &&
    current === text
  ) {
    newest.record.after = record.after;
    newest.at = now;
    return;
  }
  // Only the part that differs is replaced, so the positions the history
  // holds for earlier edits stay where they were.
  const max = Math.min(current.length, text.length);
  const from = commonPrefix(current, text, max);
  const end = commonSuffix(current, text, max - from);
  view.dispatch({
    changes: current === text ? undefined : { from, to: current.length - end, insert: text.slice(from, text.length - end) },
    effects: outsideEdit.of({ record, brings: "after" }),
    annotations: [externalChange.of(true), isolateHistory.of("full")],
  });
  if (group !== undefined) newestByView.set(view, { group, record, state: view.state, at: now });
  else newestByView.delete(view);
}

/** The states that an undo or redo in `tr` brings back, in order. */
export function restoredOutsideStates(tr: Transaction): unknown[] {
  if (!tr.isUserEvent("undo") && !tr.isUserEvent("redo")) return [];
  const states: unknown[] = [];
  for (const e of tr.effects) {
    if (e.is(outsideEdit)) states.push(e.value.brings === "after" ? e.value.record.after : e.value.record.before);
  }
  return states;
}
