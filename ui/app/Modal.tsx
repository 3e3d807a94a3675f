import { useEffect, useLayoutEffect, useRef, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { giveFocusBack } from "../editor/focusBack";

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

const focusable =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Marks the control a dialog's keyboard starts on, when it is not the first one. */
export const modalDefaultAttribute = "data-modal-default";

function focusablesIn(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>(focusable)];
}

/** The control a dialog opens on: the marked one, else the first, else the card itself. */
function safeDefault(card: HTMLElement): HTMLElement {
  return card.querySelector<HTMLElement>(`[${modalDefaultAttribute}]`) ?? focusablesIn(card)[0] ?? card;
}

// Open dialogs, the newest last: only the newest owns the keyboard.
const openCards: HTMLElement[] = [];
// How many dialog cards are in the page now: the next one is drawn above them.
let stacked = 0;
const isNewest = (card: HTMLElement) => openCards[openCards.length - 1] === card;

// While a presentation covers the window, a dialog would open out of sight
// and take the keys meant for the slides: it waits, and opens when the
// presentation ends. The dialog's own state (what it asks) stays as it is.
let held = false;
let waiting = 0;
const holdListeners = new Set<() => void>();
const subscribeHold = (listener: () => void) => {
  holdListeners.add(listener);
  return () => void holdListeners.delete(listener);
};
const changed = () => holdListeners.forEach((listener) => listener());

/** Holds every dialog back while `on`; the held ones open once it is off. */
export function holdDialogs(on: boolean): void {
  if (held === on) return;
  held = on;
  changed();
}

/**
 * Holds the dialogs back while `on`: from the commit that shows a
 * presentation, and lets them open in the commit that ends it.
 */
export function useDialogHold(on: boolean): void {
  useLayoutEffect(() => {
    holdDialogs(on);
    return () => holdDialogs(false);
  }, [on]);
}

/** Whether dialogs are held back now. */
export function useDialogsHeld(): boolean {
  return useSyncExternalStore(subscribeHold, () => held);
}

/** How many dialogs wait for the hold to end. */
export function useWaitingDialogs(): number {
  return useSyncExternalStore(subscribeHold, () => waiting);
}

/** The one modal dialog of the application. While open it owns the keyboard. */
export function Modal(props: ModalProps) {
  const isHeld = useDialogsHeld();
  useEffect(() => {
    if (!isHeld) return;
    waiting++;
    changed();
    return () => {
      waiting--;
      changed();
    };
  }, [isHeld]);
  return isHeld ? null : <ModalCard {...props} />;
}

function ModalCard({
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
  const cardRef = useRef<HTMLDivElement>(null);
  const backdropRef = useRef<HTMLDivElement>(null);

  // The newest dialog owns the keys, so it is also the one drawn on top,
  // whatever its place in the page: a question raised while another is open
  // (closing the window over an outside change) would otherwise take Return
  // from under the older card.
  useLayoutEffect(() => {
    const layer = stacked++;
    if (layer > 0) {
      backdropRef.current?.style.setProperty("z-index", String(2000 + 2 * layer));
      cardRef.current?.style.setProperty("z-index", String(2001 + 2 * layer));
    }
    return () => void stacked--;
  }, []);

  useEffect(() => {
    if (!dismissOnEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const card = cardRef.current;
      if (card && !isNewest(card)) return;
      e.preventDefault();
      e.stopPropagation();
      onCloseRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [dismissOnEscape]);

  // Focus moves in on open, Tab cycles inside, and focus goes back on close.
  useEffect(() => {
    const card = cardRef.current;
    if (!card) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openCards.push(card);
    safeDefault(card).focus();

    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || !isNewest(card)) return;
      const items = focusablesIn(card);
      e.preventDefault();
      e.stopPropagation();
      if (items.length === 0) {
        card.focus();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
      items[next].focus();
    };
    // Focus that lands behind the dialog (a click, a script) is brought back.
    const onFocusIn = (e: FocusEvent) => {
      if (!isNewest(card) || (e.target instanceof Node && card.contains(e.target))) return;
      safeDefault(card).focus();
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn, true);
      const at = openCards.indexOf(card);
      if (at >= 0) openCards.splice(at, 1);
      // Without preventScroll the engine scrolled the editor to the deck's
      // top; the editor takes it back with its own cursor where it was. A
      // dialog put away for a presentation leaves the focus to it.
      if (before?.isConnected && !held) giveFocusBack(before);
    };
  }, []);

  return (
    <>
      <div
        ref={backdropRef}
        className="modal-backdrop"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget && dismissOnBackdropClick) onCloseRef.current();
        }}
      />
      <div
        ref={cardRef}
        className="modal-card"
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        tabIndex={-1}
        style={{ width, maxWidth, ...cardStyle }}
      >
        {children}
      </div>
    </>
  );
}
