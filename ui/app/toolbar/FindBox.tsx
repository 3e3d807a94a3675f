import "./toolbar.css";

import { useEffect, useRef, useState } from "react";
import type { MarkdownEditor } from "../../editor";
import { useTranslator } from "../../i18n";
import { slideQueryText, slideTarget } from "./findQuery";

/** How long after selecting a slide the editor scrolls to it, once the view has taken the new slide. */
export const slideJumpDelayMs = 50;

export type FindMode = "text" | "slide";

export interface FindBoxProps {
  /** Keep the box mounted and switch this: mode and query outlive a close. */
  open: boolean;
  /** Slides as the strip counts them, hidden ones included. */
  slideCount: number;
  editorRef: { readonly current: MarkdownEditor | null };
  /** Makes the slide at this position current. */
  onSelectSlide(index: number): void;
  onClose(): void;
  /** Raised to bring the focus back to the query while the box is open. */
  focusRequest?: number;
}

/** The floating find box: text search through the editor, or a jump to a slide number. */
export function FindBox(props: FindBoxProps) {
  const t = useTranslator();
  const [mode, setMode] = useState<FindMode>("text");
  const [query, setQuery] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!props.open) return;
    const timer = setTimeout(() => inputRef.current?.select(), 0);
    return () => clearTimeout(timer);
  }, [props.open, props.focusRequest]);

  // Escape closes the box wherever the focus is while it shows (a menu that
  // opened it may have left the focus elsewhere), unless something else
  // already took the key or a dialog is open.
  const closeRef = useRef<() => void>(() => {});
  useEffect(() => {
    if (!props.open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.querySelector("[aria-modal=true]")) return;
      e.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [props.open]);

  if (!props.open) return null;

  const editor = () => props.editorRef.current;
  const close = () => {
    props.onClose();
    editor()?.focus();
  };
  closeRef.current = close;
  const find = (direction: 1 | -1) => editor()?.findNext(query, direction);
  const jump = () => {
    const index = slideTarget(query, props.slideCount);
    if (index === null) return;
    props.onSelectSlide(index);
    const handle = props.editorRef;
    setTimeout(() => handle.current?.scrollToSlide(index), slideJumpDelayMs);
    close();
  };
  const chooseMode = (next: FindMode) => {
    setMode(next);
    if (next === "slide") setQuery((q) => slideQueryText(q));
  };

  return (
    <>
      <div className="find-box-layer" onMouseDown={close} />
      <div className="find-box" role="dialog" aria-label={t("editor.findDialogTitle")}>
        <div className="find-box-header">
          <span className="find-box-title">{t("editor.findDialogTitle")}</span>
          <button type="button" className="btn find-box-close" onClick={close}>
            {t("common.close")}
          </button>
        </div>
        <div className="find-box-modes">
          <label>
            <input type="radio" name="find-mode" checked={mode === "text"} onChange={() => chooseMode("text")} />
            {t("editor.findModeText")}
          </label>
          <label>
            <input type="radio" name="find-mode" checked={mode === "slide"} onChange={() => chooseMode("slide")} />
            {t("editor.findModeSlide")}
          </label>
        </div>
        <input
          ref={inputRef}
          className="find-box-input text-field"
          value={query}
          inputMode={mode === "slide" ? "numeric" : undefined}
          placeholder={
            mode === "text"
              ? t("editor.findPlaceholderText")
              : t("editor.findPlaceholderSlide", { total: props.slideCount })
          }
          onChange={(e) => setQuery(mode === "slide" ? slideQueryText(e.target.value) : e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              if (mode === "slide") jump();
              else find(e.shiftKey ? -1 : 1);
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              close();
            }
          }}
        />
        <div className="find-box-buttons">
          {mode === "text" ? (
            <>
              <button type="button" className="btn" onClick={() => find(-1)}>
                {t("editor.findPrevious")}
              </button>
              <button type="button" className="btn btn-primary" onClick={() => find(1)}>
                {t("editor.findNext")}
              </button>
            </>
          ) : (
            <button type="button" className="btn btn-primary" onClick={jump}>
              {t("common.ok")}
            </button>
          )}
        </div>
      </div>
    </>
  );
}
