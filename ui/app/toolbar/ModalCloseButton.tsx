import { useTranslator } from "../../i18n";
import { CloseIcon } from "./icons";

/** The small cross in a modal's header. */
export function ModalCloseButton({ onClick }: { onClick: () => void }) {
  const t = useTranslator();
  return (
    <button type="button" className="modal-close-button" title={t("common.close")} aria-label={t("common.close")} onClick={onClick}>
      <CloseIcon size={12} />
    </button>
  );
}
