import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import type { MarkdownEditor } from "../../editor";
import { useTranslator } from "../../i18n";
import { useMenuInsideWindow } from "../../menuPlacement";
import { recentFileLabel } from "../recentFiles";
import type { MenuActions } from "./menuActions";
import { comboFor, formatCombo, type ShortcutCombos } from "./shortcuts";

export interface MenusProps {
  actions: MenuActions;
  documentPath: string | null;
  isDirty: boolean;
  /** Whether the document has any text; Save As needs some. */
  hasText: boolean;
  slideCount: number;
  /** An export (PDF, HTML or PowerPoint) is running. */
  exporting: boolean;
  printing: boolean;
  recentFiles: readonly string[];
  combos?: ShortcutCombos;
  editorRef: { readonly current: MarkdownEditor | null };
  onOpenFind(): void;
  /** The guarded exit. */
  onExit(): void;
  /** Copy with Assets; the entry stays disabled while this is missing. */
  onCopyWithAssets?: () => void;
}

type MenuName = "file" | "edit";

// The entries of one menu (not of its submenus) that can take the focus.
function entriesOf(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)')].filter(
    (el) => el.closest('[role="menu"]') === menu,
  );
}

/**
 * Up and Down move between the entries of the menu the key came from, Home
 * and End to its first and last; answers whether the key was one of them.
 */
function moveInMenu(e: ReactKeyboardEvent<HTMLElement>): boolean {
  const menu = (e.target as HTMLElement).closest<HTMLElement>('[role="menu"]');
  if (!menu) return false;
  const entries = entriesOf(menu);
  if (entries.length === 0) return false;
  const at = entries.indexOf(e.target as HTMLElement);
  const to = { ArrowDown: at + 1, ArrowUp: at < 0 ? entries.length - 1 : at - 1, Home: 0, End: entries.length - 1 }[e.key];
  if (to === undefined) return false;
  entries[(to + entries.length) % entries.length].focus();
  return true;
}
type SubmenuName = "recent" | "import" | "export";

interface EntryProps {
  label: string;
  shortcut?: string;
  disabled?: boolean;
  title?: string;
  onRun?: () => unknown;
  close(): void;
}

function MenuEntry({ label, shortcut, disabled, title, onRun, close }: EntryProps) {
  return (
    <button
      type="button"
      role="menuitem"
      className="btn-group-menu-item"
      disabled={disabled || !onRun}
      title={title}
      // The entry under the pointer is the one the keyboard is at.
      onMouseEnter={(e) => e.currentTarget.focus()}
      onClick={() => {
        close();
        void onRun?.();
      }}
    >
      <span className="btn-group-menu-label">{label}</span>
      {shortcut ? <span className="btn-group-menu-item--shortcut">{shortcut}</span> : null}
    </button>
  );
}

function Separator() {
  return <div className="btn-group-menu-separator" role="separator" />;
}

function SubmenuEntry(props: {
  name: SubmenuName;
  label: string;
  disabled?: boolean;
  open: SubmenuName | null;
  setOpen(name: SubmenuName | null): void;
  children: ReactNode;
}) {
  const { name, open, setOpen, disabled } = props;
  // A disabled entry still shows its submenu on hover, so its busy labels can be read.
  const shown = open === name;
  const entryRef = useRef<HTMLButtonElement>(null);
  const subRef = useRef<HTMLDivElement>(null);
  // Opened from the keyboard, the submenu takes it at its first entry.
  const [byKey, setByKey] = useState(false);
  useMenuInsideWindow(subRef, { kind: "submenu" }, [shown, props.children]);
  useEffect(() => {
    if (shown && byKey && subRef.current) entriesOf(subRef.current)[0]?.focus();
  }, [shown, byKey]);
  return (
    <div
      className="btn-group-submenu-host"
      onMouseEnter={() => setOpen(name)}
      onMouseLeave={() => open === name && setOpen(null)}
    >
      <button
        ref={entryRef}
        type="button"
        role="menuitem"
        aria-haspopup="menu"
        aria-expanded={shown}
        className="btn-group-menu-item"
        disabled={disabled}
        onMouseEnter={(e) => e.currentTarget.focus()}
        onClick={() => setOpen(shown ? null : name)}
        onKeyDown={(e) => {
          if (e.key === "ArrowRight" || e.key === "Enter" || e.key === " ") {
            // Enter would also click, which toggles it shut again.
            e.preventDefault();
            e.stopPropagation();
            setByKey(true);
            setOpen(name);
          }
        }}
      >
        <span className="btn-group-menu-label">{props.label}</span>
        <span className="btn-group-menu-arrow">›</span>
      </button>
      {shown && (
        <div
          ref={subRef}
          className="btn-group-menu btn-group-menu--sub"
          role="menu"
          onKeyDown={(e) => {
            if (e.key !== "ArrowLeft" && e.key !== "Escape") return;
            // Back to the entry that opened it; the menu stays open.
            e.preventDefault();
            e.stopPropagation();
            setByKey(false);
            setOpen(null);
            entryRef.current?.focus();
          }}
        >
          {props.children}
        </div>
      )}
    </div>
  );
}

/**
 * A menu of the bar: its button, and below it the entries while it is open.
 * An open menu has the keyboard, at its first entry: keys typed meanwhile
 * went to the editor behind it (the engine leaves the focus where it was
 * when a button is clicked).
 */
function TopMenu(props: {
  name: MenuName;
  label: string;
  open: MenuName | null;
  toggle(name: MenuName): void;
  close(): void;
  children: ReactNode;
}) {
  const { name, label } = props;
  const shown = props.open === name;
  const menuRef = useRef<HTMLDivElement>(null);
  useMenuInsideWindow(menuRef, { kind: "dropdown" }, [shown]);
  useEffect(() => {
    if (!shown || !menuRef.current) return;
    // Where the keyboard was, to give it back when the menu closes.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    entriesOf(menuRef.current)[0]?.focus();
    return () => {
      // Unless a press elsewhere (or a dialog the entry opened) took it.
      const now = document.activeElement;
      if (before?.isConnected && (now === null || now === document.body)) before.focus({ preventScroll: true });
    };
  }, [shown]);
  return (
    <div className="btn-group-anchor">
      <button type="button" className="btn" aria-haspopup="menu" aria-expanded={shown} onClick={() => props.toggle(name)}>
        {label}
      </button>
      {shown && (
        <div
          ref={menuRef}
          className="btn-group-menu"
          role="menu"
          aria-label={label}
          onKeyDown={(e) => {
            if (moveInMenu(e)) {
              e.preventDefault();
              e.stopPropagation();
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              props.close();
            }
          }}
        >
          {props.children}
        </div>
      )}
    </div>
  );
}

/** The File and Edit menus. */
export function Menus(props: MenusProps) {
  const t = useTranslator();
  const [open, setOpen] = useState<MenuName | null>(null);
  const [sub, setSub] = useState<SubmenuName | null>(null);
  const groupRef = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(null);
    setSub(null);
  };
  const toggle = (name: MenuName) => {
    setSub(null);
    setOpen((current) => (current === name ? null : name));
  };

  useEffect(() => {
    if (open === null) return;
    const onPress = (e: MouseEvent) => {
      if (groupRef.current && !groupRef.current.contains(e.target as Node)) {
        setOpen(null);
        setSub(null);
      }
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [open]);

  const { actions } = props;
  const shortcut = (action: "newFile" | "openFile" | "save" | "saveAs") => formatCombo(comboFor(props.combos, action));
  const hasPath = !!props.documentPath;
  const noSlides = props.slideCount === 0;
  const exportDisabled = noSlides || props.exporting;

  const editor = () => props.editorRef.current;
  // The page's own clipboard command has to run once the editor holds the focus.
  const clipboard = (command: "cut" | "copy" | "paste") => () => {
    editor()?.focus();
    setTimeout(() => document.execCommand(command), 0);
  };

  return (
    <div className="btn-group" ref={groupRef}>
      <TopMenu name="file" label={t("app.menuFile")} open={open} toggle={toggle} close={close}>
        <MenuEntry label={t("app.menuNew")} shortcut={shortcut("newFile")} onRun={actions.newFile} close={close} />
        <MenuEntry label={t("app.menuOpen")} shortcut={shortcut("openFile")} onRun={actions.openFile} close={close} />
        <SubmenuEntry name="recent" label={t("app.menuOpenRecent")} open={sub} setOpen={setSub}>
          {props.recentFiles.length === 0 ? (
            <MenuEntry label={t("app.menuNoRecentFiles")} disabled close={close} />
          ) : (
            <>
              {props.recentFiles.map((path) => (
                <MenuEntry
                  key={path}
                  label={recentFileLabel(path, props.recentFiles)}
                  title={path}
                  onRun={() => actions.openRecent(path)}
                  close={close}
                />
              ))}
              <Separator />
              <MenuEntry label={t("app.menuClearMenu")} onRun={actions.clearRecent} close={close} />
            </>
          )}
        </SubmenuEntry>
        <SubmenuEntry name="import" label={t("app.menuImport")} open={sub} setOpen={setSub}>
          <MenuEntry label={t("app.menuImportFromPowerPoint")} onRun={actions.import} close={close} />
          <MenuEntry label={t("app.menuImportFromUrl")} onRun={actions.importUrl} close={close} />
          <MenuEntry label={t("app.menuImportFromMarp")} onRun={actions.importMarp} close={close} />
        </SubmenuEntry>
        <Separator />
        <MenuEntry
          label={t("app.menuSave")}
          shortcut={shortcut("save")}
          disabled={!hasPath || !props.isDirty}
          onRun={actions.save}
          close={close}
        />
        <MenuEntry
          label={t("app.menuSaveAs")}
          shortcut={shortcut("saveAs")}
          disabled={!props.hasText}
          onRun={actions.saveAs}
          close={close}
        />
        <MenuEntry
          label={t("app.menuCopyWithAssets")}
          disabled={!hasPath}
          onRun={props.onCopyWithAssets}
          close={close}
        />
        <Separator />
        <SubmenuEntry name="export" label={t("app.menuExport")} disabled={exportDisabled} open={sub} setOpen={setSub}>
          <MenuEntry
            label={t("app.menuExportPowerpoint")}
            disabled={exportDisabled}
            onRun={actions.export}
            close={close}
          />
          <MenuEntry
            label={props.exporting ? t("app.menuExportingPdf") : t("app.menuExportPdf")}
            disabled={exportDisabled}
            onRun={actions.exportPdf}
            close={close}
          />
          <MenuEntry
            label={props.exporting ? t("app.menuExporting") : t("app.menuExportHtml")}
            disabled={exportDisabled}
            onRun={actions.exportHtml}
            close={close}
          />
        </SubmenuEntry>
        <MenuEntry
          label={props.printing ? t("app.menuPreparingPrint") : t("app.menuPrint")}
          disabled={noSlides || props.exporting || props.printing}
          onRun={actions.print}
          close={close}
        />
        <Separator />
        <MenuEntry label={t("app.menuExit")} onRun={props.onExit} close={close} />
      </TopMenu>
      <TopMenu name="edit" label={t("app.menuEdit")} open={open} toggle={toggle} close={close}>
        <MenuEntry label={t("app.menuUndo")} shortcut={formatCombo("ctrl+z")} onRun={() => editor()?.undo()} close={close} />
        <MenuEntry label={t("app.menuRedo")} shortcut={formatCombo("ctrl+y")} onRun={() => editor()?.redo()} close={close} />
        <Separator />
        <MenuEntry label={t("app.menuCut")} shortcut={formatCombo("ctrl+x")} onRun={clipboard("cut")} close={close} />
        <MenuEntry label={t("app.menuCopy")} shortcut={formatCombo("ctrl+c")} onRun={clipboard("copy")} close={close} />
        <MenuEntry label={t("app.menuPaste")} shortcut={formatCombo("ctrl+v")} onRun={clipboard("paste")} close={close} />
        <Separator />
        <MenuEntry
          label={t("app.menuSelectAll")}
          shortcut={formatCombo("ctrl+a")}
          onRun={() => editor()?.selectAll()}
          close={close}
        />
        <Separator />
        <MenuEntry label={t("editor.findDialogTitle")} shortcut={formatCombo("ctrl+f")} onRun={props.onOpenFind} close={close} />
      </TopMenu>
    </div>
  );
}
