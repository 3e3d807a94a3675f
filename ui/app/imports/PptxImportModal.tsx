import "./imports.css";

import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../i18n";
import {
  failureMessage,
  importPptx,
  isCancelled,
  isPasswordFailure,
  markdownTarget,
  proposedMarkdownPath,
  type PptxImportResult,
  type PptxImportStage,
  type PptxJobProgress,
} from "../../import";
import { openFileDialog, saveFileDialog } from "../../shell";
import { Modal, modalDefaultAttribute } from "../Modal";
import { useStillOpen } from "./stillOpen";
import { fileName } from "../paths";
import { mayWriteTarget } from "../replaceGuard";

export interface PptxImportModalProps {
  /** The Markdown and the path it was saved to; the view closes the dialog and opens it. */
  onImported(markdown: string, savedPath: string): void;
  onClose(): void;
  /** The import itself, replaceable in tests. */
  runImport?: typeof importPptx;
  /** Asked before ".md" added to the typed name would replace a file of that name. */
  confirmReplace?(path: string): Promise<boolean>;
}

type Step =
  | { step: "select" }
  | { step: "processing"; stage: PptxImportStage; progress?: PptxJobProgress }
  | { step: "done"; result: PptxImportResult; target: string }
  | { step: "error"; message: string };

const stageKeys: Record<PptxImportStage, string> = {
  reading: "modals.importPptxReadingFile",
  parsing: "modals.importPptxParsingSlides",
  generating: "modals.importPptxGeneratingMarkdown",
  saving: "modals.importPptxSavingFile",
};

function progressText(t: ReturnType<typeof useTranslator>, p: PptxJobProgress): string {
  if (p.stage === "reading") {
    const mb = (n: number) => (n / (1024 * 1024)).toFixed(1);
    return t("modals.importPptxReadProgress", { done: mb(p.bytesRead), total: mb(p.bytes) });
  }
  return `${t("modals.importPptxSlideProgress", { done: p.slidesDone, count: p.slides })} · ${t("modals.importPptxPictureProgress", { count: p.picturesDone })}`;
}

const willKeys = [1, 2, 3, 4, 5].map((n) => `modals.importPptxWill${n}`);
const wontKeys = [1, 2, 3, 4, 5].map((n) => `modals.importPptxWont${n}`);

export function PptxImportModal({ onImported, onClose, runImport = importPptx, confirmReplace }: PptxImportModalProps) {
  const t = useTranslator();
  const [pptxPath, setPptxPath] = useState<string | null>(null);
  const [state, setState] = useState<Step>({ step: "select" });
  const [warningsOpen, setWarningsOpen] = useState(false);
  const open = useStillOpen();
  const show = (next: Step) => {
    if (open.current) setState(next);
  };
  // Stages and progress only ever change a dialog that is still importing:
  // told late (a frame asked for just before the end), they would put the
  // finished dialog back on its last step for good.
  const showProgress = (stage: PptxImportStage, progress: PptxJobProgress | undefined) => {
    if (open.current) setState((now) => (now.step === "processing" ? { step: "processing", stage, progress } : now));
  };
  // The running import; closing the dialog in any way cancels it.
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);

  const browse = async () => {
    const chosen: unknown = await openFileDialog({ filters: [{ name: "PowerPoint", extensions: ["pptx"] }] });
    if (typeof chosen === "string" && chosen !== "" && open.current) setPptxPath(chosen);
  };

  const start = async () => {
    if (!pptxPath) return;
    const chosen: unknown = await saveFileDialog({
      filters: [{ name: "Markdown", extensions: ["md"] }],
      defaultPath: proposedMarkdownPath(pptxPath),
    });
    if (typeof chosen !== "string" || chosen === "") return;
    const target = markdownTarget(chosen);
    // Asked before anything is written: the pictures go in first.
    if (!(await mayWriteTarget(chosen, target, confirmReplace)) || !open.current) return;
    setWarningsOpen(false);
    show({ step: "processing", stage: "reading" });
    const controller = new AbortController();
    running.current = controller;
    let stage: PptxImportStage = "reading";
    let progress: PptxJobProgress | undefined;
    // Progress arrives many times a second; the dialog draws at most one
    // frame's worth of it.
    let drawn = false;
    const draw = () => {
      if (drawn || controller.signal.aborted) return;
      drawn = true;
      requestAnimationFrame(() => {
        drawn = false;
        if (!controller.signal.aborted) showProgress(stage, progress);
      });
    };
    try {
      const result = await runImport(
        pptxPath,
        target,
        (next) => {
          stage = next;
          if (!controller.signal.aborted) showProgress(stage, progress);
        },
        {
          signal: controller.signal,
          onProgress: (p) => {
            progress = p;
            draw();
          },
        },
      );
      if (controller.signal.aborted) return;
      show({ step: "done", result, target });
    } catch (e) {
      const message = failureMessage(e);
      if (isCancelled(message) || controller.signal.aborted) return;
      show({ step: "error", message });
    } finally {
      if (running.current === controller) running.current = null;
    }
  };

  const cancelImport = () => {
    running.current?.abort();
    onClose();
  };

  return (
    <Modal
      onClose={onClose}
      width={460}
      maxWidth="94vw"
      ariaLabel={t("modals.importPptxTitle")}
      cardStyle={{ padding: "20px 24px 24px", maxHeight: "90vh", overflowY: "auto" }}
    >
      {state.step === "select" && (
        <div className="import-column">
          <h2 className="import-title">{t("modals.importPptxTitle")}</h2>
          <p className="import-description">{t("modals.importPptxDescription")}</p>
          <label className="import-pptx-label">{t("modals.importPptxFileLabel")}</label>
          <div className="import-pptx-file-row">
            <button
              type="button"
              className={pptxPath ? "import-pptx-file" : "import-pptx-file import-pptx-file--empty"}
              title={pptxPath ?? undefined}
              onClick={() => void browse()}
            >
              {pptxPath ? fileName(pptxPath) : t("modals.importPptxNoFileSelected")}
            </button>
            <button type="button" className="btn" {...{ [modalDefaultAttribute]: "" }} onClick={() => void browse()}>
              {t("modals.importPptxBrowse")}
            </button>
          </div>
          <div className="import-pptx-lists">
            <div>
              <div className="import-pptx-list-title">{t("modals.importPptxWillImport")}</div>
              <ul className="import-pptx-list">
                {willKeys.map((k) => (
                  <li key={k}>
                    <span className="import-pptx-yes">✓</span> {t(k)}
                  </li>
                ))}
              </ul>
            </div>
            <div>
              <div className="import-pptx-list-title">{t("modals.importPptxWontImport")}</div>
              <ul className="import-pptx-list">
                {wontKeys.map((k) => (
                  <li key={k}>
                    <span className="import-pptx-no">✗</span> {t(k)}
                  </li>
                ))}
              </ul>
            </div>
          </div>
          <div className="modal-buttons">
            <button type="button" className="btn" onClick={onClose}>
              {t("common.cancel")}
            </button>
            <button type="button" className="btn btn-primary" disabled={!pptxPath} onClick={() => void start()}>
              {t("modals.importPptxContinue")}
            </button>
          </div>
        </div>
      )}

      {state.step === "processing" && (
        <div className="import-column import-pptx-processing">
          <h2 className="import-title">{t("modals.importPptxImporting")}</h2>
          <div className="import-spinner" role="progressbar" aria-label={t("modals.importPptxImporting")} />
          <div className="import-pptx-status">{t(stageKeys[state.stage])}</div>
          {state.progress && <div className="import-pptx-progress">{progressText(t, state.progress)}</div>}
          <div className="modal-buttons">
            <button type="button" className="btn" autoFocus onClick={cancelImport}>
              {t("common.cancel")}
            </button>
          </div>
        </div>
      )}

      {state.step === "done" && (
        <div className="import-column">
          <h2 className="import-title">{t("modals.importPptxComplete")}</h2>
          <p className="import-description">{t("modals.importPptxSlidesImported", { count: state.result.slideCount })}</p>
          {state.result.warnings.length > 0 && (
            <>
              <button
                type="button"
                className="import-pptx-warnings-toggle"
                aria-expanded={warningsOpen}
                onClick={() => setWarningsOpen((o) => !o)}
              >
                <span>{t("modals.importPptxItemsSkipped", { count: state.result.warnings.length })}</span>
                <span aria-hidden="true">{warningsOpen ? "▲" : "▼"}</span>
              </button>
              {warningsOpen && (
                <div className="import-pptx-warnings">
                  {state.result.warnings.map((w, i) => (
                    <div key={i}>{w}</div>
                  ))}
                </div>
              )}
            </>
          )}
          <div className="import-pptx-saved">
            <span className="import-pptx-saved-label">{t("modals.importPptxSavedToLabel")}</span>{" "}
            <span className="import-pptx-saved-path">{state.target}</span>
          </div>
          <div className="modal-buttons">
            <button type="button" className="btn" onClick={onClose}>
              {t("common.close")}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              autoFocus
              onClick={() => onImported(state.result.markdown, state.target)}
            >
              {t("modals.importPptxOpenInEditor")}
            </button>
          </div>
        </div>
      )}

      {state.step === "error" && (
        <div className="import-column">
          <h2 className="import-title">{t("modals.importPptxFailed")}</h2>
          <div className="import-pptx-error">
            {isPasswordFailure(state.message) ? t("modals.importPptxPasswordProtected") : state.message}
          </div>
          <div className="modal-buttons">
            <button type="button" className="btn" autoFocus onClick={() => setState({ step: "select" })}>
              {t("common.back")}
            </button>
            <button type="button" className="btn" onClick={onClose}>
              {t("common.close")}
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}
