import "./toolbar.css";

import { useRef, useState, type MouseEvent } from "react";
import { useTranslator } from "../../i18n";
import { currentWindow } from "../../shell";
import { fileName } from "../paths";
import { CloseIcon, FocusIcon, InspectorIcon, MaximiseIcon, MinimiseIcon, SettingsIcon } from "./icons";
import { Menus, type MenusProps } from "./Menus";
import { comboFor, formatCombo } from "./shortcuts";

export interface ToolbarProps extends MenusProps {
  focusMode: boolean;
  inspectorVisible: boolean;
  /** Renames the file to the typed name (without extension); the view decides the new path. */
  onRename(name: string): void;
  /** Alt+click on the present button. */
  onPresentFromCurrent(): void;
  onToggleFocusMode(): void;
}

/** The file name in the middle of the toolbar; a double click turns it into a rename field. */
export function DocumentTitle(props: { path: string | null; isDirty: boolean; onRename(name: string): void }) {
  const t = useTranslator();
  const [editing, setEditing] = useState<string | null>(null);
  // Enter closes the field, and the blur that follows must not rename a second time.
  const open = useRef(false);
  const name = props.path ? fileName(props.path) : t("app.untitledFilename");
  const start = () => {
    if (!props.path) return;
    open.current = true;
    setEditing(name.replace(/\.(md|markdown)$/i, ""));
  };
  const finish = (commit: boolean, typed: string) => {
    if (!open.current) return;
    open.current = false;
    setEditing(null);
    if (commit) props.onRename(typed);
  };
  if (editing === null) {
    return (
      <span className="toolbar-doctitle" onDoubleClick={start}>
        {name}
        {props.isDirty ? " *" : ""}
      </span>
    );
  }
  return (
    <input
      className="toolbar-doctitle toolbar-doctitle--editing"
      autoFocus
      value={editing}
      onChange={(e) => setEditing(e.target.value)}
      onBlur={(e) => finish(true, e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true, e.currentTarget.value);
        else if (e.key === "Escape") finish(false, "");
      }}
    />
  );
}

/** A window operation on the press of the main button, so the window reacts before the button is let go. */
function onPress(run: () => unknown) {
  return (e: MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    try {
      void Promise.resolve(run()).catch((err) => console.error("[wexa] window operation failed:", err));
    } catch (err) {
      console.error("[wexa] window operation failed:", err);
    }
  };
}

/** The toolbar of the frameless main window. */
export function Toolbar(props: ToolbarProps) {
  const t = useTranslator();
  const { actions } = props;
  const focusCombo = formatCombo(comboFor(props.combos, "focusMode"));

  return (
    <div className="toolbar">
      <Menus {...props} />
      <div
        className="toolbar-drag-region"
        data-wexa-drag-region=""
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) onPress(() => currentWindow().startDragging())(e);
        }}
      />
      <div className="toolbar-title">
        <DocumentTitle path={props.documentPath} isDirty={props.isDirty} onRename={props.onRename} />
      </div>
      <button
        type="button"
        className="btn btn-primary app-present-button"
        title={t("app.presentButtonTitle")}
        disabled={props.slideCount === 0}
        onClick={(e) => {
          if (e.altKey) props.onPresentFromCurrent();
          else void actions.present();
        }}
      >
        {t("app.presentButton")}
      </button>
      <button
        type="button"
        className={props.focusMode ? "wm-btn wm-btn--on" : "wm-btn"}
        aria-pressed={props.focusMode}
        title={
          props.focusMode ? t("app.exitFocusMode", { combo: focusCombo }) : t("app.enterFocusMode", { combo: focusCombo })
        }
        onClick={props.onToggleFocusMode}
      >
        <FocusIcon />
      </button>
      <button
        type="button"
        className={props.inspectorVisible ? "wm-btn wm-btn--active" : "wm-btn"}
        aria-pressed={props.inspectorVisible}
        title={t("app.toggleInspector")}
        disabled={!actions.toggleInspector}
        onClick={() => void actions.toggleInspector?.()}
      >
        <InspectorIcon />
      </button>
      <button
        type="button"
        className="wm-btn"
        title={t("app.settingsButtonTitle")}
        disabled={!actions.openSettings}
        onClick={() => void actions.openSettings?.()}
      >
        <SettingsIcon />
      </button>
      <WindowControls onClose={props.onExit} />
    </div>
  );
}

/** Minimise, maximise or restore, and close; close goes through the view's guarded exit. */
export function WindowControls({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  return (
    <div className="wm-controls">
      <button type="button" className="wm-btn" title={t("app.minimise")} onMouseDown={onPress(() => currentWindow().minimize())}>
        <MinimiseIcon />
      </button>
      <button
        type="button"
        className="wm-btn"
        title={t("app.maximiseRestore")}
        onMouseDown={onPress(() => currentWindow().toggleMaximize())}
      >
        <MaximiseIcon />
      </button>
      <button type="button" className="wm-btn wm-btn--close" title={t("app.windowClose")} onMouseDown={onPress(onClose)}>
        <CloseIcon />
      </button>
    </div>
  );
}
