// The strip's callbacks bound to the open document: each operation rewrites
// the document text, marks it unsaved and moves the current slide.
import { openFileDialog, type FileDialogOptions } from "../../shell";
import {
  backgroundReference,
  clearSlideBackground,
  countSlides,
  deleteSlide,
  duplicateSlide,
  moveSlide,
  setSlideBackground,
  toggleSlideHidden,
  type SlideEdit,
} from "./operations";
import type { SlideStripCallbacks } from "./SlidesPanel";

export interface SlideActionDeps {
  /** The whole document text, front matter included. */
  getText(): string;
  /** Replaces the document text and marks it unsaved. */
  setText(text: string): void;
  setCurrentSlide(position: number): void;
  scrollEditorToSlide(position: number): void;
  getDocumentPath(): string | null;
  /** A short notice (cleared after 6000 ms). */
  showNotice(text: string): void;
  translate(key: string): string;
  /** Stores a picked image for the deck; null when it failed (it has shown its own notice). */
  copyMediaToAssets(
    srcPath: string,
    docPath: string,
    onWarn: (message: string) => void,
  ): Promise<string | null> | string | null;
  /** The open-file dialog; the shell's unless a test gives another. */
  openFile?(options: FileDialogOptions): Promise<unknown>;
}

export interface SlideActions extends Omit<SlideStripCallbacks, "onSelect"> {
  onSelect(position: number): void;
  /** The `hideSlide` shortcut: toggles the current slide's hidden mark. */
  hideCurrentSlide(currentSlide: number): void;
}

// The editor scrolls once the new text has reached it.
const editorScrollDelayMs = 50;

export const backgroundImageExtensions = ["png", "jpg", "jpeg", "webp", "gif", "svg"];

export function createSlideActions(deps: SlideActionDeps): SlideActions {
  const apply = (edit: SlideEdit | null) => {
    if (!edit) return;
    deps.setText(edit.text);
    const target = edit.currentSlide;
    if (target === undefined) return;
    deps.setCurrentSlide(target);
    setTimeout(() => deps.scrollEditorToSlide(target), editorScrollDelayMs);
  };
  const openFile = deps.openFile ?? ((options: FileDialogOptions) => openFileDialog(options));

  return {
    onSelect(position) {
      deps.setCurrentSlide(position);
      deps.scrollEditorToSlide(position);
    },
    onReorder: (from, to) => apply(moveSlide(deps.getText(), from, to)),
    onDuplicate: (position) => apply(duplicateSlide(deps.getText(), position)),
    onDelete: (position) => apply(deleteSlide(deps.getText(), position)),
    onToggleHidden: (position) => apply(toggleSlideHidden(deps.getText(), position)),
    onClearBackground: (position) => apply(clearSlideBackground(deps.getText(), position)),
    onSetBackground(position) {
      void (async () => {
        const docPath = deps.getDocumentPath();
        if (!docPath) {
          deps.showNotice(deps.translate("editor.saveFirstDropMedia"));
          return;
        }
        let chosen: unknown;
        try {
          chosen = await openFile({ filters: [{ name: "Images", extensions: backgroundImageExtensions }] });
        } catch (e) {
          console.error("[wexa] open dialog failed:", e);
          return;
        }
        if (typeof chosen !== "string" || chosen === "") return;
        let reference: string | null;
        try {
          reference = await deps.copyMediaToAssets(chosen, docPath, deps.showNotice);
        } catch (e) {
          console.error("[wexa] storing the background image failed:", e);
          return;
        }
        if (!reference) return;
        // The text is read again: it may have changed while the dialog was open.
        apply(setSlideBackground(deps.getText(), position, backgroundReference(reference)));
      })();
    },
    hideCurrentSlide(currentSlide) {
      const text = deps.getText();
      if (countSlides(text) === 0) return;
      apply(toggleSlideHidden(text, currentSlide));
    },
  };
}
