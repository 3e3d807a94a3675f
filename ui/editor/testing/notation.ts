import { EditorSelection, EditorState, type Extension, type Transaction } from "@codemirror/state";
import type { CommandTarget } from "../formatting";

/**
 * A document with its selection written inline: "one [two] three" selects
 * "two" (anchor at "[", head at "]"), "x|y" puts the cursor between x and y.
 * Without either marker the cursor is at the end.
 */
export function parseDoc(spec: string): { doc: string; anchor: number; head: number } {
  const cursor = spec.indexOf("|");
  if (cursor >= 0) return { doc: spec.slice(0, cursor) + spec.slice(cursor + 1), anchor: cursor, head: cursor };
  const open = spec.indexOf("[");
  const close = spec.indexOf("]", open + 1);
  if (open >= 0 && close > open) {
    const doc = spec.slice(0, open) + spec.slice(open + 1, close) + spec.slice(close + 1);
    return { doc, anchor: open, head: close - 1 };
  }
  return { doc: spec, anchor: spec.length, head: spec.length };
}

export function stateOf(spec: string, extensions: Extension = []): EditorState {
  const { doc, anchor, head } = parseDoc(spec);
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions });
}

export function showDoc(state: EditorState): string {
  const { from, to } = state.selection.main;
  const doc = state.doc.toString();
  if (from === to) return doc.slice(0, from) + "|" + doc.slice(from);
  return doc.slice(0, from) + "[" + doc.slice(from, to) + "]" + doc.slice(to);
}

/** A view stand-in: keeps the state each dispatch produces and counts focus requests. */
export class StateTarget implements CommandTarget {
  focused = 0;
  constructor(public state: EditorState) {}
  dispatch(tr: Transaction): void {
    this.state = tr.state;
  }
  focus(): void {
    this.focused++;
  }
}

export function targetOf(spec: string, extensions: Extension = []): StateTarget {
  return new StateTarget(stateOf(spec, extensions));
}
