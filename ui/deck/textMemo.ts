// Values worked out from slide texts that change a little at a time: a key
// changes one text, and the values of all the others are found again here,
// even after they moved.

// A text longer than this is not kept: finding a text of megabytes in a map
// reads all of it, on every key typed into it. Callers find such a text by
// its place instead.
const longestKept = 1_000_000;
// Texts typed past are kept until they hold about this many characters.
const keptCharacters = 4_000_000;

export interface TextMemo<V> {
  get(text: string): V | undefined;
  set(text: string, value: V): void;
  /**
   * Called after each pass with how many texts are now in use and, read
   * only when clearing, those texts with their values: the texts typed past
   * go once they outnumber these or hold a few megabytes, so clearing costs
   * a little per key over the keys that filled it.
   */
  settle(inUse: number, current: () => Iterable<readonly [string, V]>): void;
}

export function createTextMemo<V>(): TextMemo<V> {
  let values = new Map<string, V>();
  let added = 0;
  return {
    get: (text) => (text.length > longestKept ? undefined : values.get(text)),
    set(text, value) {
      if (text.length > longestKept) return;
      values.set(text, value);
      added += text.length;
    },
    settle(inUse, current) {
      if (values.size <= 2 * inUse + 64 && added <= keptCharacters) return;
      values = new Map();
      added = 0;
      for (const [t, v] of current()) if (t.length <= longestKept) values.set(t, v);
    },
  };
}
