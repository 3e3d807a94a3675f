// The menu a right click on a thumbnail opens.
import { useEffect, useRef } from "react";
import { useTranslator } from "../../i18n";
import { useMenuInsideWindow } from "../../menuPlacement";

export type SlideMenuAction =
  | "moveUp"
  | "moveDown"
  | "duplicate"
  | "toggleHidden"
  | "setBackground"
  | "clearBackground"
  | "delete";

export interface SlideMenuEntry {
  action: SlideMenuAction;
  /** Translation key of the entry's text. */
  label: string;
  disabled: boolean;
  /** A separator stands before this entry. */
  separated?: boolean;
}

export interface SlideMenuState {
  position: number;
  slideCount: number;
  hidden: boolean;
  hasBackground: boolean;
}

/** The menu's entries for one slide, in order. */
export function slideMenuEntries({ position, slideCount, hidden, hasBackground }: SlideMenuState): SlideMenuEntry[] {
  return [
    { action: "moveUp", label: "layout.moveUp", disabled: position === 0 },
    { action: "moveDown", label: "layout.moveDown", disabled: position >= slideCount - 1 },
    { action: "duplicate", label: "layout.duplicateSlide", disabled: false },
    { action: "toggleHidden", label: hidden ? "layout.showSlide" : "layout.hideSlide", disabled: false },
    { action: "setBackground", label: "layout.setSlideBackground", disabled: false, separated: true },
    { action: "clearBackground", label: "layout.clearSlideBackground", disabled: !hasBackground },
    { action: "delete", label: "layout.deleteSlide", disabled: slideCount <= 1, separated: true },
  ];
}

export interface SlideContextMenuProps extends SlideMenuState {
  x: number;
  y: number;
  onChoose(action: SlideMenuAction): void;
  onClose(): void;
  /** The list whose scrolling closes the menu. */
  scrollHost?: HTMLElement | null;
}

export function SlideContextMenu(props: SlideContextMenuProps) {
  const t = useTranslator();
  const menuRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const { scrollHost } = props;
  // Opened near the window's bottom or right edge, it moves up or left.
  useMenuInsideWindow(menuRef, { kind: "at", x: props.x, y: props.y }, [props.x, props.y, props.slideCount, props.hidden, props.hasBackground]);

  useEffect(() => {
    const close = () => closeRef.current();
    const onPress = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    // Opened by the pointer, the menu still takes the keys: the first entry
    // that can be chosen holds the focus, so Return chooses it.
    // It goes back where it was when the menu closes.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    menuRef.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("resize", close);
    window.addEventListener("keydown", onKey);
    scrollHost?.addEventListener("scroll", close);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("keydown", onKey);
      scrollHost?.removeEventListener("scroll", close);
      const active = document.activeElement;
      if (before?.isConnected && (active === null || active === document.body || menuRef.current?.contains(active))) {
        before.focus({ preventScroll: true });
      }
    };
  }, [scrollHost]);

  return (
    <div
      ref={menuRef}
      className="slide-context-menu"
      role="menu"
      aria-label={t("layout.slideOptionsAriaLabel")}
      style={{ left: props.x, top: props.y }}
      onContextMenu={(e) => e.preventDefault()}
      onKeyDown={moveFocus}
    >
      {slideMenuEntries(props).map((entry) => (
        <MenuItem key={entry.action} entry={entry} text={t(entry.label)} onChoose={props.onChoose} />
      ))}
    </div>
  );
}

// Up and Down step through the entries that can be chosen, round at the ends;
// Home and End go to the first and the last.
function moveFocus(e: React.KeyboardEvent<HTMLDivElement>) {
  const items = [...e.currentTarget.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  const target =
    e.key === "ArrowDown" ? items[(at + 1) % items.length]
    : e.key === "ArrowUp" ? items[(at - 1 + items.length) % items.length]
    : e.key === "Home" ? items[0]
    : e.key === "End" ? items[items.length - 1]
    : null;
  if (!target) return;
  e.preventDefault();
  e.stopPropagation();
  target.focus();
}

function MenuItem({ entry, text, onChoose }: { entry: SlideMenuEntry; text: string; onChoose(a: SlideMenuAction): void }) {
  return (
    <>
      {entry.separated && <div className="slide-context-menu-separator" role="separator" />}
      <button
        type="button"
        role="menuitem"
        className="slide-context-menu-item"
        data-action={entry.action}
        disabled={entry.disabled}
        onClick={() => onChoose(entry.action)}
      >
        {text}
      </button>
    </>
  );
}
