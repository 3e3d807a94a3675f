// Files dropped onto the editor from the file manager: pictures and videos
// are stored with the deck and a line referencing each goes where they were
// dropped. The shell reports the drag; the page only ever sees the paths.
import type { EditorView } from "@codemirror/view";
import { useEffect, useRef, useState, type RefObject } from "react";
import type { Translator } from "../i18n";
import { dragPositionInPage, onFileDrag, type FileDragEvent } from "../shell";
import type { CommandTarget } from "./formatting";
import { insertDroppedMedia, isMediaPath } from "./media";
import { insertAt, liveTarget } from "./paste";

/** Deck files go to the application view, which opens them instead. */
const deckPattern = /\.(md|markdown)$/i;

export interface DropContext {
  filePath(): string | null;
  warn(message: string): void;
  translate: Translator;
}

/** The media paths of a drop, each once, in their first order. */
export function droppedMediaPaths(paths: readonly string[]): string[] {
  return [...new Set(paths.filter(isMediaPath))];
}

/**
 * Stores the dropped media and inserts their lines at `at` (the end of the
 * document when null), in the order of the paths. Paths that failed leave
 * no line; when every one failed nothing is inserted.
 */
export async function dropIntoEditor(
  target: CommandTarget,
  paths: readonly string[],
  at: number | null,
  context: DropContext,
): Promise<void> {
  const media = droppedMediaPaths(paths);
  if (media.length === 0) return;
  const position = at ?? target.state.doc.length;
  const docPath = context.filePath();
  if (!docPath) {
    context.warn(context.translate("editor.saveFirstDropMedia"));
    return;
  }
  const lines = await Promise.all(media.map((p) => insertDroppedMedia(p, docPath, context.warn, context.translate)));
  const text = lines.filter((line): line is string => line !== null).join("\n");
  if (text === "") return;
  insertAt(target, position, position, text);
}

function inside(rect: DOMRect, x: number, y: number): boolean {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

/** Follows file drags over the window; answers whether the drop overlay is shown. */
export function useMediaDrop(
  containerRef: RefObject<HTMLElement | null>,
  viewRef: RefObject<EditorView | null>,
  filePathRef: RefObject<string | null | undefined>,
  onWarnRef: RefObject<((message: string) => void) | undefined>,
  translate: Translator,
): boolean {
  const [overlay, setOverlay] = useState(false);
  const translateRef = useRef(translate);
  translateRef.current = translate;
  useEffect(() => {
    let carriesMedia = false;
    const overHost = (position: { x: number; y: number }): boolean => {
      const host = containerRef.current;
      if (!host) return false;
      const { x, y } = dragPositionInPage(position);
      return inside(host.getBoundingClientRect(), x, y);
    };
    const handle = (event: FileDragEvent) => {
      switch (event.type) {
        case "enter":
          carriesMedia = event.paths.some(isMediaPath);
          return;
        case "over":
          if (carriesMedia) setOverlay(overHost(event.position));
          return;
        case "leave":
          carriesMedia = false;
          setOverlay(false);
          return;
        case "drop": {
          carriesMedia = false;
          setOverlay(false);
          const view = viewRef.current;
          if (!view || !overHost(event.position)) return;
          // A deck dropped with its pictures is opened by the application
          // view; storing the pictures in the deck it replaces helps nobody.
          if (event.paths.some((p) => deckPattern.test(p))) return;
          if (droppedMediaPaths(event.paths).length === 0) return;
          const { x, y } = dragPositionInPage(event.position);
          const at = view.posAtCoords({ x, y });
          void dropIntoEditor(liveTarget(view, viewRef), event.paths, at, {
            filePath: () => filePathRef.current ?? null,
            warn: (message) => onWarnRef.current?.(message),
            translate: (key, values) => translateRef.current(key, values),
          });
          return;
        }
      }
    };
    return onFileDrag(handle);
  }, [containerRef, viewRef, filePathRef, onWarnRef]);
  return overlay;
}
