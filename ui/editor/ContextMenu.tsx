// One panel of the editor's context menu. The top panel brings a backdrop
// that closes the menu; every panel has the keyboard while it holds the
// focus (arrows and Tab move, Right and Enter open a submenu, Left goes back
// out of one, Escape closes). Submenu panels open beside their row and close
// 150 ms after the mouse leaves them.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslator } from "../i18n/react";
import { besideEntry, fitAxis, menuMaxHeight } from "../menuPlacement";
import type { MenuEntry } from "./contextMenuEntries";

export const contextMenuWidth = 205;
export const submenuCloseDelayMs = 150;

/**
 * Where a panel goes in page pixels: shifted left and up so that it stays a
 * margin inside the page; one taller than the page starts at the margin and
 * scrolls.
 */
export function placeMenu(x: number, y: number, height: number, pageW: number, pageH: number): { left: number; top: number } {
  return {
    left: fitAxis(x, contextMenuWidth, pageW),
    top: fitAxis(y, Math.min(height, menuMaxHeight(pageH)), pageH),
  };
}

/** The left edge of a submenu beside a panel at `panelLeft`: right of it when there is room, else left, else where it fits. */
export function placeSubmenu(panelLeft: number, pageW: number): number {
  return besideEntry(panelLeft, panelLeft + contextMenuWidth, contextMenuWidth, pageW, 2);
}

export interface ContextMenuProps {
  x: number;
  y: number;
  onClose: () => void;
  entries: MenuEntry[];
  onPanelEnter?: () => void;
  onPanelLeave?: () => void;
  /** A submenu opened from the keyboard takes the focus. */
  autoFocus?: boolean;
  /** Left in a submenu: close it and go back to its row. */
  onBack?: () => void;
}

const focusable = (e: MenuEntry) => (e.kind === "item" && !e.disabled) || e.kind === "submenu";

// Keys that stay with their entry when entries are added above it (the
// suggestions arriving), so the focus does not slide onto another entry.
function entryKeys(entries: MenuEntry[]): string[] {
  const seen = new Map<string, number>();
  return entries.map((e) => {
    const base = `${e.kind}:${"label" in e ? e.label : ""}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}:${n}`;
  });
}

export function ContextMenu({ x, y, onClose, entries, onPanelEnter, onPanelLeave, autoFocus, onBack }: ContextMenuProps) {
  const t = useTranslator();
  const isTop = onPanelEnter === undefined;
  const panelRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef<Array<HTMLDivElement | null>>([]);
  const [top, setTop] = useState(y);
  const left = placeMenu(x, y, 0, window.innerWidth, window.innerHeight).left;
  const [open, setOpen] = useState<{ index: number; x: number; y: number; byKeyboard: boolean } | null>(null);
  // Until the user moves in the menu, the focus follows its first entry
  // (which changes when the suggestions arrive); after that it stays put.
  const moved = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelClose = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const closeSoon = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setOpen(null);
    }, submenuCloseDelayMs);
  };
  useEffect(() => cancelClose, []);

  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    setTop(placeMenu(x, y, panel.offsetHeight, window.innerWidth, window.innerHeight).top);
  }, [x, y, entries]);

  const keys = entryKeys(entries);
  const firstKey = keys[entries.findIndex(focusable)];
  useEffect(() => {
    if (!(isTop || autoFocus) || moved.current) return;
    const first = entries.findIndex(focusable);
    if (first >= 0) rowRefs.current[first]?.focus();
    // Only a change of the first entry moves the focus, not every new list.
  }, [isTop, autoFocus, firstKey]);

  const openSubmenu = (index: number, byKeyboard = false) => {
    cancelClose();
    const row = rowRefs.current[index];
    const offset = row ? row.offsetTop : 0;
    setOpen({ index, x: placeSubmenu(left, window.innerWidth), y: top + offset, byKeyboard });
  };
  const backToRow = () => {
    if (!open) return;
    const row = rowRefs.current[open.index];
    setOpen(null);
    row?.focus();
  };

  const run = (entry: MenuEntry) => {
    if (entry.kind !== "item" || entry.disabled) return;
    onClose();
    entry.action();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    moved.current = true;
    const order = entries.map((en, i) => (focusable(en) ? i : -1)).filter((i) => i >= 0);
    const current = rowRefs.current.findIndex((r) => r === document.activeElement);
    const step = (by: 1 | -1) => {
      if (order.length === 0) return;
      const at = order.indexOf(current);
      const next = at < 0 ? (by === 1 ? 0 : order.length - 1) : (at + by + order.length) % order.length;
      rowRefs.current[order[next]]?.focus();
    };
    let handled = true;
    if (e.key === "Escape") onClose();
    else if (e.key === "ArrowDown" || (e.key === "Tab" && !e.shiftKey)) step(1);
    else if (e.key === "ArrowUp" || (e.key === "Tab" && e.shiftKey)) step(-1);
    else if (e.key === "Home") rowRefs.current[order[0]]?.focus();
    else if (e.key === "End") rowRefs.current[order[order.length - 1]]?.focus();
    else if (e.key === "ArrowLeft" && onBack) onBack();
    else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const style: CSSProperties = { left, top, maxHeight: menuMaxHeight(window.innerHeight), overflowY: "auto" };
  return (
    <>
      {isTop && <div className="context-menu-backdrop" onMouseDown={onClose} onContextMenu={(e) => e.preventDefault()} />}
      <div
        ref={panelRef}
        className="context-menu"
        role="menu"
        aria-label={t("editor.contextMenuAriaLabel")}
        style={style}
        onKeyDown={onKeyDown}
        onMouseEnter={onPanelEnter}
        onMouseLeave={onPanelLeave}
        onContextMenu={(e) => e.preventDefault()}
      >
        {entries.map((entry, i) => {
          if (entry.kind === "divider") return <div key={keys[i]} className="context-menu-divider" role="separator" />;
          if (entry.kind === "header") return <div key={keys[i]} className="context-menu-header">{entry.label}</div>;
          const isSub = entry.kind === "submenu";
          const disabled = entry.kind === "item" && entry.disabled;
          return (
            <div
              key={keys[i]}
              ref={(el) => {
                rowRefs.current[i] = el;
              }}
              className={`context-menu-row${disabled ? " disabled" : ""}${open?.index === i ? " open" : ""}`}
              role="menuitem"
              aria-disabled={disabled || undefined}
              aria-haspopup={isSub || undefined}
              tabIndex={disabled ? undefined : -1}
              onMouseDown={(e) => {
                e.preventDefault();
                if (!isSub) run(entry);
              }}
              onMouseEnter={() => (isSub ? openSubmenu(i) : open && closeSoon())}
              onMouseLeave={() => isSub && closeSoon()}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " " || (isSub && e.key === "ArrowRight")) {
                  e.preventDefault();
                  e.stopPropagation();
                  moved.current = true;
                  if (isSub) openSubmenu(i, true);
                  else run(entry);
                }
              }}
            >
              <span>{entry.label}</span>
              {isSub ? (
                <span className="context-menu-arrow">▶</span>
              ) : (
                entry.shortcut && <span className="context-menu-shortcut">{entry.shortcut}</span>
              )}
            </div>
          );
        })}
      </div>
      {open && entries[open.index]?.kind === "submenu" && (
        <ContextMenu
          x={open.x}
          y={open.y}
          onClose={onClose}
          entries={(entries[open.index] as Extract<MenuEntry, { kind: "submenu" }>).entries}
          onPanelEnter={cancelClose}
          onPanelLeave={closeSoon}
          autoFocus={open.byKeyboard}
          onBack={backToRow}
        />
      )}
    </>
  );
}
