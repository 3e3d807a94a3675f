import "./imports.css";

import { useState } from "react";
import { useTranslator } from "../../i18n";
import { fetchMarkdown, toRawFileUrl } from "../../import";
import { errorText } from "../state";
import { Modal, modalDefaultAttribute } from "../Modal";
import { useStillOpen } from "./stillOpen";

export interface UrlImportModalProps {
  /** The fetched text; the view closes the dialog and opens it untitled. */
  onImported(text: string): void;
  onClose(): void;
  /** The fetch, replaceable in tests. */
  fetchText?: (address: string) => Promise<string>;
}

export function UrlImportModal({ onImported, onClose, fetchText = fetchMarkdown }: UrlImportModalProps) {
  const t = useTranslator();
  const [address, setAddress] = useState("");
  const [fetching, setFetching] = useState(false);
  const [error, setError] = useState("");
  const open = useStillOpen();

  const trimmed = address.trim();
  const raw = trimmed ? toRawFileUrl(trimmed) : "";

  const runImport = async () => {
    if (!trimmed || fetching) return;
    setFetching(true);
    setError("");
    try {
      const text = await fetchText(trimmed);
      if (open.current) onImported(text);
    } catch (e) {
      if (!open.current) return;
      setError(errorText(e));
      setFetching(false);
    }
  };

  return (
    <Modal
      onClose={onClose}
      width={480}
      maxWidth="94vw"
      ariaLabel={t("modals.importUrlTitle")}
      cardStyle={{ padding: "20px 24px 24px", display: "flex", flexDirection: "column", gap: 12 }}
    >
      <h2 className="import-title">{t("modals.importUrlTitle")}</h2>
      <p className="import-description">{t("modals.importUrlDescription")}</p>
      <input
        type="url"
        className="text-field"
        {...{ [modalDefaultAttribute]: "" }}
        value={address}
        placeholder={t("modals.importUrlPlaceholder")}
        aria-label={t("modals.importUrlTitle")}
        onChange={(e) => setAddress(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          void runImport();
        }}
      />
      {raw && raw !== trimmed && <div className="import-url-raw">{t("modals.importUrlFetchingRaw", { url: raw })}</div>}
      {error && <div className="import-url-error">{error}</div>}
      <div className="modal-buttons">
        <button type="button" className="btn" disabled={fetching} onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={!trimmed || fetching} onClick={() => void runImport()}>
          {fetching ? t("modals.importUrlFetching") : t("modals.importUrlImport")}
        </button>
      </div>
    </Modal>
  );
}
