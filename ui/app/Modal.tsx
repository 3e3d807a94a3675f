import { useEffect, useRef, type CSSProperties, type ReactNode } from "react";

export interface ModalProps {
  onClose: () => void;
  children?: ReactNode;
  width?: number;
  maxWidth?: string;
  dismissOnBackdropClick?: boolean;
  dismissOnEscape?: boolean;
  ariaLabel?: string;
  cardStyle?: CSSProperties;
}

/** The one modal dialog of the application. */
export function Modal({
  onClose,
  children,
  width = 480,
  maxWidth = "92vw",
  dismissOnBackdropClick = true,
  dismissOnEscape = true,
  ariaLabel,
  cardStyle,
}: ModalProps) {
  // Escape always reaches the newest onClose, not the one of the first render.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    if (!dismissOnEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onCloseRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [dismissOnEscape]);

  return (
    <>
      <div
        className="modal-backdrop"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget && dismissOnBackdropClick) onCloseRef.current();
        }}
      />
      <div
        className="modal-card"
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        style={{ width, maxWidth, ...cardStyle }}
      >
        {children}
      </div>
    </>
  );
}
