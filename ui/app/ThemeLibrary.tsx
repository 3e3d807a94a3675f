import "./themeLibrary.css";

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslator } from "../i18n";
import { invoke } from "../shell";
import { Modal } from "./Modal";
import { ModalCloseButton } from "./toolbar/ModalCloseButton";
import { CloseIcon } from "./toolbar/icons";
import {
  downloadVerifiedTheme,
  findCatalogueEntry,
  InstallError,
  loadCatalogue,
  sortEntries,
  themeFileUrl,
  themeRepositoryUrl,
  type Fetch,
  type ThemeIndexEntry,
  type ThemeSwatchColors,
} from "./themeLibrary";

const browserFetch: Fetch = (input, init) => fetch(input, init);

export function ThemeSwatch({ color, bordered }: { color: string; bordered?: boolean }) {
  return <span className={bordered ? "theme-swatch theme-swatch-bordered" : "theme-swatch"} style={{ background: color }} />;
}

function Swatches({ colors }: { colors: ThemeSwatchColors }) {
  return (
    <span className="theme-swatches">
      {colors.primary && <ThemeSwatch color={colors.primary} />}
      {colors.background && <ThemeSwatch color={colors.background} bordered />}
      {colors.accent && <ThemeSwatch color={colors.accent} />}
      {colors.text && <ThemeSwatch color={colors.text} />}
      {colors.section_bg && <ThemeSwatch color={colors.section_bg} />}
    </span>
  );
}

const dialogTexts = {
  missingHash: "Cannot install: theme is missing its integrity hash",
  downloadFailed: "Download failed",
  integrityFailed: "Integrity check failed — file may have been tampered with",
};

type Catalogue = { status: "loading" } | { status: "error" } | { status: "ready"; entries: ThemeIndexEntry[] };

export interface ThemeLibraryModalProps {
  installedIds: readonly string[];
  onThemesChanged(): void | Promise<void>;
  onClose(): void;
  /** For tests; the page's own fetch otherwise. */
  fetcher?: Fetch;
  locale?: string;
}

export function ThemeLibraryModal({ installedIds, onThemesChanged, onClose, fetcher = browserFetch, locale }: ThemeLibraryModalProps) {
  const t = useTranslator();
  const [catalogue, setCatalogue] = useState<Catalogue>({ status: "loading" });
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  // Only the latest load may set the status: a Retry pressed while an older
  // request hangs must not be overwritten when that one ends.
  const attempt = useRef(0);
  const load = useCallback(async () => {
    const mine = ++attempt.current;
    setCatalogue({ status: "loading" });
    let next: Catalogue;
    try {
      const entries = await loadCatalogue(fetcher);
      next = entries === null ? { status: "error" } : { status: "ready", entries: sortEntries(entries, locale) };
    } catch (e) {
      // Whatever fails after the request, the dialog must leave "Loading…".
      console.error("[themes] catalogue failed:", e);
      next = { status: "error" };
    }
    if (!live.current || mine !== attempt.current) return;
    setCatalogue(next);
  }, [fetcher, locale]);
  useEffect(() => void load(), [load]);

  const setRow = (id: string, isBusy: boolean, error?: string) => {
    if (!live.current) return;
    setBusy((b) => ({ ...b, [id]: isBusy }));
    if (error !== undefined) setErrors((e) => ({ ...e, [id]: error }));
  };

  const install = async (entry: ThemeIndexEntry) => {
    setRow(entry.id, true, "");
    try {
      const yaml = await downloadVerifiedTheme(fetcher, themeFileUrl(entry.id, entry.sha256), entry.sha256, dialogTexts, {
        cache: "no-store",
      });
      try {
        await invoke("save_theme", { id: entry.id, yaml });
      } catch {
        throw new InstallError("Install failed");
      }
      await onThemesChanged();
      setRow(entry.id, false);
    } catch (e) {
      setRow(entry.id, false, e instanceof Error ? e.message : "Install failed");
    }
  };

  const remove = async (id: string) => {
    setRow(id, true);
    try {
      await invoke("delete_theme", { id });
      await onThemesChanged();
    } catch (e) {
      console.error("[themes] remove failed:", e);
    }
    setRow(id, false);
  };

  const installed = new Set(installedIds);
  return (
    <Modal onClose={onClose} width={520} ariaLabel={t("inspector.themeLibraryTitle")} cardStyle={{ maxHeight: "80vh" }}>
      <div className="theme-library">
        <div className="theme-library-head">
          <h2 className="theme-library-title">{t("inspector.themeLibraryTitle")}</h2>
          <ModalCloseButton onClick={onClose} />
        </div>
        <div className="theme-library-body">
          {catalogue.status === "loading" && <p className="theme-library-line">{t("inspector.themeLibraryLoading")}</p>}
          {catalogue.status === "error" && (
            <div className="theme-library-line">
              <p>{t("inspector.themeLibraryError")}</p>
              <button type="button" className="btn" onClick={() => void load()}>
                {t("common.retry")}
              </button>
            </div>
          )}
          {catalogue.status === "ready" && catalogue.entries.length === 0 && (
            <p className="theme-library-line">{t("inspector.themeLibraryEmpty")}</p>
          )}
          {catalogue.status === "ready" &&
            catalogue.entries.map((entry) => {
              const isInstalled = installed.has(entry.id);
              const rowBusy = busy[entry.id] === true;
              const error = errors[entry.id] ?? "";
              const state = error ? "error" : isInstalled ? "installed" : "plain";
              return (
                <div key={entry.id} className="theme-library-item" data-state={state}>
                  <div className="theme-library-row">
                    <Swatches colors={entry.colors} />
                    <span className="theme-library-text">
                      <span className="theme-library-name">{entry.name}</span>
                      {entry.description && <span className="theme-library-description">{entry.description}</span>}
                    </span>
                    {isInstalled ? (
                      <button type="button" className="btn" disabled={rowBusy} onClick={() => void remove(entry.id)}>
                        {rowBusy ? t("common.removing") : t("common.remove")}
                      </button>
                    ) : (
                      <button type="button" className="btn btn-primary" disabled={rowBusy} onClick={() => void install(entry)}>
                        {rowBusy ? t("common.installing") : t("common.install")}
                      </button>
                    )}
                  </div>
                  {error && <div className="theme-library-error">{error}</div>}
                </div>
              );
            })}
        </div>
        <div className="theme-library-foot">
          {t("inspector.themeLibraryFrom")} <span className="theme-library-repo">{themeRepositoryUrl.replace(/^https:\/\//, "")}</span>
          {" · "}
          {t("inspector.themeLibraryFooter")}
        </div>
      </div>
    </Modal>
  );
}

type Lookup = { state: "checking" } | { state: "notFound" } | { state: "found"; entry: ThemeIndexEntry };

export interface MissingThemePromptProps {
  themeId: string;
  onInstalled(id: string): void | Promise<void>;
  onDismiss(): void;
  fetcher?: Fetch;
}

export function MissingThemePrompt({ themeId, onInstalled, onDismiss, fetcher = browserFetch }: MissingThemePromptProps) {
  const t = useTranslator();
  const [lookup, setLookup] = useState<Lookup>({ state: "checking" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    let current = true;
    setLookup({ state: "checking" });
    setError("");
    setBusy(false);
    void findCatalogueEntry(fetcher, themeId).then((entry) => {
      if (current) setLookup(entry ? { state: "found", entry } : { state: "notFound" });
    });
    return () => void (current = false);
  }, [themeId, fetcher]);

  const install = async (entry: ThemeIndexEntry) => {
    if (!entry.sha256) {
      setError(t("modals.missingThemeIntegrityError"));
      return;
    }
    setBusy(true);
    setError("");
    try {
      const yaml = await downloadVerifiedTheme(fetcher, themeFileUrl(themeId), entry.sha256, {
        missingHash: t("modals.missingThemeIntegrityError"),
        downloadFailed: t("modals.missingThemeDownloadFailed"),
        integrityFailed: t("modals.missingThemeIntegrityFailed"),
      });
      try {
        await invoke("save_theme", { id: themeId, yaml });
      } catch {
        throw new InstallError(t("modals.missingThemeInstallFailed"));
      }
      await onInstalled(themeId);
    } catch (e) {
      setError(e instanceof Error ? e.message : t("modals.missingThemeInstallFailed"));
      setBusy(false);
    }
  };

  let message;
  if (lookup.state === "checking") {
    message = (
      <>
        {t("modals.missingThemeCheckingPrefix")} <strong>{themeId}</strong>
        {t("modals.missingThemeCheckingSuffix")}
      </>
    );
  } else if (lookup.state === "notFound") {
    message = (
      <>
        {t("modals.missingThemeUsesThemePrefix")} <strong>{themeId}</strong> {t("modals.missingThemeNotInLibrarySuffix")}
      </>
    );
  } else {
    message = (
      <>
        {t("modals.missingThemeUsesThemePrefix")} <strong>{lookup.entry.name}</strong> {t("modals.missingThemeNotInstalledSuffix")}
        {error ? `: ${error}` : "."}
      </>
    );
  }

  return (
    <div className="missing-theme-prompt" role="status">
      <span className="missing-theme-icon" aria-hidden="true">
        ⚠
      </span>
      <span className="missing-theme-message">{message}</span>
      {lookup.state === "found" && (
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void install(lookup.entry)}>
          {busy ? t("common.installing") : error ? t("common.retry") : t("common.install")}
        </button>
      )}
      <button type="button" className="missing-theme-dismiss" title={t("common.dismiss")} aria-label={t("common.dismiss")} onClick={onDismiss}>
        <CloseIcon size={10} />
      </button>
    </div>
  );
}
