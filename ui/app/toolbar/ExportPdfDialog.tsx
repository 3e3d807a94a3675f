import { useState } from "react";
import type { Slide } from "../../deck";
// From their own modules, not the exports' index, which would bring the
// raster and PowerPoint writers into the window's first code.
import type { ExportLayoutOptions, SlidesPerPage } from "../../export/geometry";
import {
  choosePerPage,
  handoutAvailable,
  hasSpeakerNotes,
  initialExportPdfChoice,
  pdfExportOptions,
  type ExportPdfChoice,
} from "../../export/orchestration";
import { useTranslator } from "../../i18n";
import { Modal } from "../Modal";

const perPageChoices: readonly SlidesPerPage[] = [1, 2, 4, 6];

export interface ExportPdfDialogProps {
  /** The visible slides, the ones the export will hold. */
  slides: readonly Slide[];
  /** The setting `pdfPageSize`. */
  pageSize: string;
  /** Runs the PDF export; the dialog has closed by then. */
  onExport(options: ExportLayoutOptions): void;
  onClose(): void;
}

/** Mount it when `exportPdf` runs: every opening starts at one slide per page with notes off. */
export function ExportPdfDialog(props: ExportPdfDialogProps) {
  const t = useTranslator();
  const [choice, setChoice] = useState<ExportPdfChoice>(() => ({ ...initialExportPdfChoice }));
  const notesOffered = handoutAvailable(choice, props.slides);
  const noneNote = choice.perPage === 1 && !hasSpeakerNotes(props.slides) ? t("app.includeSpeakerNotesNone") : "";

  return (
    <Modal
      onClose={props.onClose}
      width={360}
      maxWidth="90vw"
      ariaLabel={t("app.exportPdfTitle")}
      cardStyle={{ padding: "24px 28px" }}
    >
      <h2 className="modal-title">{t("app.exportPdfTitle")}</h2>
      <div className="export-pdf-label">{t("app.slidesPerPage")}</div>
      <div className="export-pdf-per-page">
        {perPageChoices.map((n) => (
          <button
            key={n}
            type="button"
            className={choice.perPage === n ? "btn btn-primary" : "btn"}
            aria-pressed={choice.perPage === n}
            onClick={() => setChoice((c) => choosePerPage(c, n))}
          >
            {n}
          </button>
        ))}
      </div>
      <label className={notesOffered ? "export-pdf-notes" : "export-pdf-notes export-pdf-notes--disabled"}>
        <input
          type="checkbox"
          checked={choice.handout && notesOffered}
          disabled={!notesOffered}
          onChange={(e) => {
            const handout = e.currentTarget.checked;
            setChoice((c) => ({ ...c, handout }));
          }}
        />
        {t("app.includeSpeakerNotes", { noneNote })}
      </label>
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={props.onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            const options = pdfExportOptions(
              { ...choice, handout: choice.handout && notesOffered },
              props.slides,
              props.pageSize,
            );
            props.onClose();
            props.onExport(options);
          }}
        >
          {t("app.exportAction")}
        </button>
      </div>
    </Modal>
  );
}
