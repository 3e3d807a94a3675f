import { useEffect, useRef, type ReactNode } from "react";
import { useTranslator } from "../i18n";
import { invoke } from "../shell";
import { Modal, modalDefaultAttribute, useDialogsHeld } from "./Modal";
import { fileName } from "./paths";

const cardPadding = { padding: "24px 28px" };

/** A button of a question, after its Cancel. */
interface Answer {
  label: string;
  className: string;
  onClick: () => void;
}

/**
 * A question about the document: a title, the message, then Cancel and the
 * answers. Escape and the backdrop cancel, and the keyboard starts on Cancel.
 */
function QuestionDialog(props: { title: string; width: number; message: ReactNode; answers: Answer[]; onCancel: () => void }) {
  const t = useTranslator();
  return (
    <Modal onClose={props.onCancel} width={props.width} maxWidth="90vw" ariaLabel={props.title} cardStyle={cardPadding}>
      <h2 className="modal-title">{props.title}</h2>
      <p className="modal-text">{props.message}</p>
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={props.onCancel}>
          {t("common.cancel")}
        </button>
        {props.answers.map((a, i) => (
          <button key={i} type="button" className={a.className} onClick={a.onClick}>
            {a.label}
          </button>
        ))}
      </div>
    </Modal>
  );
}

/** Asks before an action replaces a document with unsaved changes; the keyboard starts on Cancel. */
export function UnsavedChangesDialog(props: {
  path: string | null;
  onCancel: () => void;
  onDiscard: () => void;
  onSave: () => void;
}) {
  const t = useTranslator();
  const name = props.path ? fileName(props.path) : t("app.untitledFilename");
  return (
    <QuestionDialog
      title={t("app.unsavedChangesTitle")}
      width={320}
      message={t("app.unsavedChangesMessage", { name })}
      answers={[
        { label: t("common.discard"), className: "btn btn-danger", onClick: props.onDiscard },
        { label: t("common.save"), className: "btn btn-primary", onClick: props.onSave },
      ]}
      onCancel={props.onCancel}
    />
  );
}

/** Save As added ".md" to the typed name, and a file of that name is there. */
export function ReplaceExistingDialog(props: { path: string; onCancel: () => void; onReplace: () => void }) {
  const t = useTranslator();
  return (
    <QuestionDialog
      title={t("app.replaceExistingTitle")}
      width={340}
      message={t("app.replaceExistingMessage", { name: fileName(props.path) })}
      answers={[{ label: t("common.save"), className: "btn btn-danger", onClick: props.onReplace }]}
      onCancel={props.onCancel}
    />
  );
}

export function ReplaceDocumentDialog(props: { path: string; onCancel: () => void; onOpen: () => void }) {
  const t = useTranslator();
  const message = (
    <>
      {t("app.openFileReplaceWarningPrefix")} <strong>{fileName(props.path)}</strong>{" "}
      {t("app.openFileReplaceWarningSuffix")}
    </>
  );
  return (
    <QuestionDialog
      title={t("app.openFileTitle")}
      width={340}
      message={message}
      answers={[{ label: t("common.open"), className: "btn btn-primary", onClick: props.onOpen }]}
      onCancel={props.onCancel}
    />
  );
}

/** Neither Escape nor the backdrop closes it: the user has to decide. */
export function ExternalChangeDialog(props: {
  dirty: boolean;
  onReload: () => void;
  onSaveAs: () => void;
  onOk: () => void;
}) {
  const t = useTranslator();
  return (
    <Modal
      onClose={() => {}}
      width={340}
      maxWidth="90vw"
      dismissOnBackdropClick={false}
      dismissOnEscape={false}
      ariaLabel={t("app.fileChangedExternally")}
      cardStyle={cardPadding}
    >
      <h2 className="modal-title">{t("app.fileChangedExternally")}</h2>
      <p className="modal-text">
        {props.dirty ? t("app.fileChangedExternallyDirty") : t("app.fileChangedExternallyClean")}
      </p>
      <div className="modal-buttons">
        {props.dirty ? (
          <>
            <button type="button" className="btn" onClick={props.onSaveAs}>
              {t("common.saveAs")}
            </button>
            <button type="button" className="btn btn-primary" onClick={props.onReload}>
              {t("common.reload")}
            </button>
          </>
        ) : (
          <button type="button" className="btn btn-primary" onClick={props.onOk}>
            {t("common.ok")}
          </button>
        )}
      </div>
    </Modal>
  );
}

/** A message the program reports, in its own dialog rather than the engine's alert box. */
export function MessageDialog(props: { text: string; onClose: () => void }) {
  const t = useTranslator();
  return (
    <Modal onClose={props.onClose} width={420} maxWidth="90vw" ariaLabel="Wexa" cardStyle={cardPadding}>
      {/* A long path or address breaks where it must instead of running out of the box. */}
      <p className="modal-text" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
        {props.text}
      </p>
      <div className="modal-buttons">
        <button type="button" className="btn btn-primary" onClick={props.onClose}>
          {t("common.ok")}
        </button>
      </div>
    </Modal>
  );
}

export function NotificationBar(props: {
  message: string;
  actions?: { label: string; onClick: () => void }[];
  onDismiss: () => void;
}) {
  const t = useTranslator();
  return (
    <div className="notification-bar" role="status">
      <span className="notification-bar-message">{props.message}</span>
      {(props.actions ?? []).map((a) => (
        <button key={a.label} type="button" className="notification-bar-action" onClick={a.onClick}>
          {a.label}
        </button>
      ))}
      <button type="button" className="notification-bar-dismiss" title={t("common.dismiss")} onClick={props.onDismiss}>
        ×
      </button>
    </div>
  );
}

export function NoticeLine({
  text,
  file = null,
  onFailure,
}: {
  text: string | null;
  /** The file the notice names: offered to open, or to show in its folder. */
  file?: string | null;
  onFailure?: (error: string) => void;
}) {
  const t = useTranslator();
  if (!text) return null;
  const run = (command: string) => () => {
    if (!file) return;
    invoke(command, { path: file }).catch((error: unknown) => onFailure?.(String(error)));
  };
  return (
    <div className={`notice-line${file ? " notice-line--file" : ""}`} role="status">
      {text}
      {file && (
        <span className="notice-line-actions">
          <button type="button" className="notification-bar-action" onClick={run("open_exported_file")}>
            {t("app.noticeOpen")}
          </button>
          <button type="button" className="notification-bar-action" onClick={run("show_in_file_manager")}>
            {t("app.noticeShowInFolder")}
          </button>
        </span>
      )}
    </div>
  );
}

/** What the progress dialog shows of the export or print being prepared. */
export interface ExportProgressView {
  kind: "pptx" | "pdf" | "html" | "print";
  done: number;
  total: number;
  cancelled: boolean;
  cancel(): void;
}

const progressKeys = {
  pptx: "app.progressPptx",
  pdf: "app.progressPdf",
  html: "app.progressHtml",
  print: "app.progressPrint",
} as const;

/**
 * The export or print being prepared, slides done of the total, with its
 * Cancel. While it is up it has the keyboard: nothing typed reaches the deck.
 */
export function ExportProgressDialog({ progress }: { progress: ExportProgressView }) {
  const t = useTranslator();
  const cancelRef = useRef<HTMLButtonElement>(null);
  // Held back while a presentation runs, it leaves the keys to the slides.
  const held = useDialogsHeld();
  // Typing on meanwhile does nothing at all: no select-all of the page, and
  // no space or Enter that would press Cancel unless Cancel was reached on
  // purpose (Tab); Escape cancels through the dialog.
  useEffect(() => {
    if (held) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Tab" || e.key === "Escape") return;
      if ((e.key === "Enter" || e.key === " ") && e.target === cancelRef.current) return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [held]);
  const text = progress.cancelled
    ? t("app.progressCancelling")
    : t(progressKeys[progress.kind], { done: progress.done, total: progress.total });
  return (
    <Modal onClose={progress.cancel} width={380} dismissOnBackdropClick={false} ariaLabel={text} cardStyle={cardPadding}>
      <div className="export-progress">
        <div className="export-progress-text" role="status" aria-live="polite" tabIndex={-1} {...{ [modalDefaultAttribute]: "" }}>
          {text}
        </div>
        <progress className="export-progress-bar" max={Math.max(1, progress.total)} value={progress.done} />
        <div className="export-progress-actions">
          <button ref={cancelRef} type="button" className="btn" disabled={progress.cancelled} onClick={progress.cancel}>
            {t("app.progressCancel")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
