// One panel of the editor's context menu. The top panel brings a backdrop
// that closes the menu and the arrow-key focus; submenu panels open beside
// their row and close 150 ms after the mouse leaves them.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslator } from "../i18n/react";
import type { MenuEntry } from "./contextMenuEntries";

export const contextMenuWidth = 205;
export const submenuCloseDelayMs = 150;

/** Where a panel goes in page pixels: shifted left and up so that it stays a margin inside the page. */
export function placeMenu(x: number, y: number, height: number, pageW: number, pageH: number): { left: number; top: number } {
  const margin = 8;
  return {
    left: Math.min(x, pageW - contextMenuWidth - margin),
    top: Math.min(y, pageH - height - margin),
  };
}

/** The left edge of a submenu beside a panel at `panelLeft`: right of it when there is room, else left. */
export function placeSubmenu(panelLeft: number, pageW: number): number {
  const margin = 8;
  const roomRight = pageW - (panelLeft + contextMenuWidth);
  return roomRight >= contextMenuWidth + margin / 2 ? panelLeft + contextMenuWidth + 2 : panelLeft - contextMenuWidth - 2;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  onClose: () => void;
  entries: MenuEntry[];
  onPanelEnter?: () => void;
  onPanelLeave?: () => void;
}

const focusable = (e: MenuEntry) => (e.kind === "item" && !e.disabled) || e.kind === "submenu";

export function ContextMenu({ x, y, onClose, entries, onPanelEnter, onPanelLeave }: ContextMenuProps) {
  const t = useTranslator();
  const isTop = onPanelEnter === undefined;
  const panelRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef<Array<HTMLDivElement | null>>([]);
  const [top, setTop] = useState(y);
  const left = placeMenu(x, y, 0, window.innerWidth, window.innerHeight).left;
  const [open, setOpen] = useState<{ index: number; x: number; y: number } | null>(null);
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

  useEffect(() => {
    if (!isTop) return;
    const first = entries.findIndex(focusable);
    if (first >= 0) rowRefs.current[first]?.focus();
  }, [isTop, entries]);

  const openSubmenu = (index: number) => {
    cancelClose();
    const row = rowRefs.current[index];
    const offset = row ? row.offsetTop : 0;
    setOpen({ index, x: placeSubmenu(left, window.innerWidth), y: top + offset });
  };

  const run = (entry: MenuEntry) => {
    if (entry.kind !== "item" || entry.disabled) return;
    onClose();
    entry.action();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!isTop) return;
    const order = entries.map((en, i) => (focusable(en) ? i : -1)).filter((i) => i >= 0);
    const current = rowRefs.current.findIndex((r) => r === document.activeElement);
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (order.length === 0) return;
      const at = order.indexOf(current);
      const next = e.key === "ArrowDown" ? (at + 1) % order.length : (at - 1 + order.length) % order.length;
      rowRefs.current[order[at < 0 ? 0 : next]]?.focus();
    }
  };

  const style: CSSProperties = { left, top };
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
          if (entry.kind === "divider") return <div key={i} className="context-menu-divider" role="separator" />;
          if (entry.kind === "header") return <div key={i} className="context-menu-header">{entry.label}</div>;
          const isSub = entry.kind === "submenu";
          const disabled = entry.kind === "item" && entry.disabled;
          return (
            <div
              key={i}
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
                  if (isSub) openSubmenu(i);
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
        />
      )}
    </>
  );
}
