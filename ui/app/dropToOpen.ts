// A deck file dragged onto the window is opened, as from the recent files.
// Pictures and videos are the editor's: a drag of only those shows nothing here.
import { onFileDrag, type FileDragEvent } from "../shell";
import type { Store } from "./store";

export const deckPathPattern = /\.(md|markdown)$/i;

/** Follows file drags: the overlay while a deck is dragged, and the open on drop. */
export function listenDropToOpen(
  store: Store<{ dropOverlayShown: boolean }>,
  open: (path: string) => Promise<void>,
  subscribe: (handler: (event: FileDragEvent) => void) => () => void = onFileDrag,
): () => void {
  let carriesDeck = false;
  return subscribe((event) => {
    switch (event.type) {
      case "enter":
        carriesDeck = event.paths.some((p) => deckPathPattern.test(p));
        return;
      case "over":
        if (carriesDeck) store.set({ dropOverlayShown: true });
        return;
      case "leave":
        carriesDeck = false;
        store.set({ dropOverlayShown: false });
        return;
      case "drop": {
        carriesDeck = false;
        store.set({ dropOverlayShown: false });
        const deck = event.paths.find((p) => deckPathPattern.test(p));
        if (deck) void open(deck);
        return;
      }
    }
  });
}
