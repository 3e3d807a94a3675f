import "./settings.css";

import { useEffect, useRef, useState, type ReactNode } from "react";
import { getCustomWords, onCustomWordsChange, removeCustomWord, spellLanguages } from "../../editor";
import { uiLanguageOptions, useTranslator } from "../../i18n";
import {
  canSelfUpdate,
  checkForUpdate,
  editorFonts,
  laserColors,
  restartApp,
  zoomForUiScale,
  type Settings,
  type UpdateHandle,
} from "../../settings";
import { APP_VERSION as appVersion } from "../../version";
import { Modal, modalDefaultAttribute } from "../Modal";
import { ModalCloseButton } from "../toolbar/ModalCloseButton";
import { openSourceCredits } from "./credits";

export type UpdateState =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "up-to-date" }
  | { state: "error" }
  | { state: "available"; version: string }
  | { state: "downloading"; version: string; pct: number | null }
  | { state: "done"; version: string };

export interface SettingsDialogProps {
  settings: Settings;
  onChange(next: Settings): void;
  availableUpdate: string | null;
  /** A version when a check found one, null when it found nothing. */
  onUpdateChecked(version: string | null): void;
  themes: readonly { id: string; name: string }[];
  isDirty: boolean;
  scrollToUpdates: boolean;
  isFontAvailable(family: string): boolean;
  onClose(): void;
  /** The page's confirmation box; a parameter so tests can answer it. */
  confirm?: (message: string) => boolean;
}

const autosaveChoices = [
  { label: "15 sec", value: 15 },
  { label: "30 sec", value: 30 },
  { label: "1 min", value: 60 },
  { label: "5 min", value: 300 },
];
const scalePercents = [70, 80, 90, 100, 110, 120, 130, 140, 150];

/**
 * The scale list's entries and the one shown for a stored `uiScale`: the
 * percentage the window is zoomed by, in the list among the offered steps
 * when it is none of them (a stored 1.25 reads "125%", not the first entry).
 */
export function scaleChoices(uiScale: unknown): { percents: number[]; shown: number } {
  const shown = Math.round(zoomForUiScale(uiScale) * 100);
  const percents = scalePercents.includes(shown) ? scalePercents : [...scalePercents, shown].sort((a, b) => a - b);
  return { percents, shown };
}

function Section({ title, children, sectionRef }: { title: string; children: ReactNode; sectionRef?: React.Ref<HTMLElement> }) {
  return (
    <section className="settings-section" ref={sectionRef}>
      <h3 className="settings-heading">{title}</h3>
      {children}
    </section>
  );
}

function Row({ label, description, children }: { label: string; description?: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-label">{label}</div>
        {description && <div className="settings-description">{description}</div>}
      </div>
      <div className="settings-control">{children}</div>
    </div>
  );
}

function Switch({ on, label, onToggle, keyboardStart }: { on: boolean; label: string; onToggle(): void; keyboardStart?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={on ? "settings-switch on" : "settings-switch"}
      onClick={onToggle}
      {...(keyboardStart ? { [modalDefaultAttribute]: "" } : {})}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}

function Choices<T extends string | number>({ options, value, onPick }: { options: { label: string; value: T }[]; value: T; onPick(v: T): void }) {
  return (
    <div className="settings-choices" role="group">
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === value ? "settings-choice selected" : "settings-choice"}
          aria-pressed={o.value === value}
          onClick={() => onPick(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

// One collator for every comparison: localeCompare sets one up per call,
// which made sorting 20,000 words take seconds.
const wordOrder = new Intl.Collator();
const sortedWords = () => getCustomWords().sort(wordOrder.compare);

// The learned words draw only the rows in view (and a few either side), as
// the list may hold tens of thousands. Rows have a fixed height, so a row's
// place follows from its index.
const wordRowHeight = 22;
const wordListHeight = 160;
const wordOverscan = 8;

function LearnedWordList(props: { words: string[]; removeLabel: string; onRemove(word: string): void }) {
  const [scrollTop, setScrollTop] = useState(0);
  const { words } = props;
  const first = Math.max(0, Math.floor(scrollTop / wordRowHeight) - wordOverscan);
  const last = Math.min(words.length, Math.ceil((scrollTop + wordListHeight) / wordRowHeight) + wordOverscan);
  return (
    <div
      className="settings-words"
      style={{ maxHeight: wordListHeight }}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <ul style={{ height: words.length * wordRowHeight }}>
        {words.slice(first, last).map((w, i) => (
          <li key={w} style={{ top: (first + i) * wordRowHeight, height: wordRowHeight }}>
            <span>{w}</span>
            <button type="button" title={props.removeLabel} aria-label={props.removeLabel} onClick={() => props.onRemove(w)}>
              ×
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** How long the dictionary list waits after an arrow key before the language shown is applied. */
export const spellLanguageSettleMs = 600;

const browseKeys = new Set(["ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

/**
 * The dictionary language list. Each language applied loads a dictionary of
 * megabytes, so walking the list with the arrow keys applies only the
 * language the user stops at (after a pause, on Enter, on leaving the list
 * or when the dialog closes); a language picked from the open list applies
 * at once.
 */
function SpellLanguageSelect(props: { label: string; value: string; onCommit(code: string): void }) {
  const [shown, setShown] = useState(props.value);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const browsing = useRef(false);
  const commitRef = useRef(props.onCommit);
  commitRef.current = props.onCommit;
  const flush = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const code = pending.current;
    pending.current = null;
    if (code !== null) commitRef.current(code);
  };
  useEffect(() => {
    if (pending.current === null) setShown(props.value);
  }, [props.value]);
  useEffect(() => flush, []);
  return (
    <select
      aria-label={props.label}
      value={shown}
      onKeyDown={(e) => {
        browsing.current = browseKeys.has(e.key);
        if (e.key === "Enter") flush();
      }}
      onChange={(e) => {
        const code = e.target.value;
        setShown(code);
        pending.current = code;
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = null;
        if (browsing.current) timer.current = setTimeout(flush, spellLanguageSettleMs);
        else flush();
        browsing.current = false;
      }}
      onBlur={flush}
    >
      {spellLanguages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.label}
        </option>
      ))}
    </select>
  );
}

export function SettingsDialog(props: SettingsDialogProps) {
  const t = useTranslator();
  const { settings } = props;
  const set = <K extends keyof Settings>(key: K, value: Settings[K]) => props.onChange({ ...settings, [key]: value });

  const [selfUpdate, setSelfUpdate] = useState(true);
  const [update, setUpdate] = useState<UpdateState>(
    props.availableUpdate ? { state: "available", version: props.availableUpdate } : { state: "idle" },
  );
  const handle = useRef<UpdateHandle | null>(null);
  const [showCredits, setShowCredits] = useState(false);
  const [wordsOpen, setWordsOpen] = useState(false);
  const [words, setWords] = useState<string[]>(sortedWords);
  const updatesRef = useRef<HTMLElement>(null);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const setUpdateLive = (s: UpdateState) => live.current && setUpdate(s);

  const scales = scaleChoices(settings.uiScale);
  const fonts = editorFonts.filter((f) => f.bundled || f.value === "system" || props.isFontAvailable(f.family));
  const fontFamily = (editorFonts.find((f) => f.value === settings.editorFont) ?? editorFonts[0]).family;

  useEffect(() => {
    void canSelfUpdate().then(
      (can) => live.current && setSelfUpdate(can),
      () => {},
    );
    if (props.scrollToUpdates) updatesRef.current?.scrollIntoView?.({ behavior: "smooth", block: "start" });
    // A stored font that is not installed here would silently fall back.
    if (!fonts.some((f) => f.value === settings.editorFont)) set("editorFont", "ibm-plex-mono");
    return onCustomWordsChange(() => live.current && setWords(sortedWords()));
  }, []);

  const checkNow = async () => {
    setUpdate({ state: "checking" });
    try {
      const found = await checkForUpdate();
      handle.current = found;
      setUpdateLive(found ? { state: "available", version: found.version } : { state: "up-to-date" });
      props.onUpdateChecked(found ? found.version : null);
    } catch (e) {
      console.error("[updater] check failed:", e);
      setUpdateLive({ state: "error" });
    }
  };

  const updateNow = async () => {
    let found = handle.current;
    if (!found) {
      setUpdate({ state: "checking" });
      try {
        found = await checkForUpdate();
      } catch (e) {
        console.error("[updater] re-fetch failed:", e);
        setUpdateLive({ state: "error" });
        return;
      }
      if (!found) {
        setUpdateLive({ state: "up-to-date" });
        return;
      }
      handle.current = found;
    }
    const version = found.version;
    setUpdateLive({ state: "downloading", version, pct: null });
    let knownTotal: number | undefined;
    try {
      await found.install((downloaded, total) => {
        if (knownTotal === undefined && total) knownTotal = total;
        setUpdateLive({ state: "downloading", version, pct: knownTotal ? Math.round((downloaded / knownTotal) * 100) : null });
      });
      setUpdateLive({ state: "done", version });
    } catch (e) {
      console.error("[updater] install failed:", e);
      setUpdateLive({ state: "error" });
    }
  };

  const restartNow = () => {
    const ask = props.confirm ?? ((m: string) => window.confirm(m));
    if (props.isDirty && !ask(t("settings.restartConfirm"))) return;
    void restartApp();
  };

  const updateRow = () => {
    switch (update.state) {
      case "checking":
        return (
          <button type="button" className="btn" disabled>
            {t("settings.checking")}
          </button>
        );
      case "available":
        return (
          <>
            <span className="settings-update-text">{t("settings.updateAvailable", { version: update.version })}</span>
            <button type="button" className="btn btn-primary" onClick={() => void updateNow()}>
              {t("settings.updateNow")}
            </button>
          </>
        );
      case "downloading":
        return (
          <>
            <span className="settings-update-text">
              {t("settings.downloading", { version: update.version, pct: update.pct === null ? "…" : ` — ${update.pct}%` })}
            </span>
            {update.pct !== null && (
              <span className="settings-update-bar">
                <span style={{ width: `${update.pct}%` }} />
              </span>
            )}
          </>
        );
      case "done":
        return (
          <>
            <span className="settings-update-text">{t("settings.updateInstalled", { version: update.version })}</span>
            <button type="button" className="btn btn-primary" onClick={restartNow}>
              {t("settings.restartNow")}
            </button>
          </>
        );
      default:
        return (
          <>
            {update.state === "up-to-date" && <span className="settings-update-text">{t("settings.upToDate", { version: appVersion })}</span>}
            {update.state === "error" && <span className="settings-update-error">{t("settings.updateCheckError")}</span>}
            <button type="button" className="btn" onClick={() => void checkNow()}>
              {t("settings.checkNow")}
            </button>
          </>
        );
    }
  };

  return (
    <Modal onClose={props.onClose} width={480} ariaLabel={t("modals.settingsTitle")} cardStyle={{ maxHeight: "85vh", overflowY: "auto", padding: "20px 24px 24px" }}>
      <div className="settings-dialog">
        <div className="settings-head">
          <h2 className="modal-title">{t("modals.settingsTitle")}</h2>
          <ModalCloseButton onClick={props.onClose} />
        </div>

        <Section title={t("settings.sectionAppearance")}>
          <Row label={t("settings.appTheme")}>
            <Choices
              options={[
                { label: t("settings.themeAuto"), value: "auto" },
                { label: t("settings.themeDark"), value: "dark" },
                { label: t("settings.themeLight"), value: "light" },
              ]}
              value={settings.uiTheme}
              onPick={(v) => set("uiTheme", v)}
            />
          </Row>
          {settings.uiTheme === "auto" && <div className="settings-description settings-below">{t("settings.themeAutoDescription")}</div>}
          <Row label={t("settings.displayLanguage")}>
            <select aria-label={t("settings.displayLanguage")} value={settings.locale} onChange={(e) => set("locale", e.target.value)}>
              {uiLanguageOptions.map((o) => (
                <option key={o.code} value={o.code}>
                  {o.code === "auto" ? t("settings.languageAuto") : o.label}
                </option>
              ))}
            </select>
          </Row>
          <Row label={t("settings.interfaceScale")}>
            <select
              aria-label={t("settings.interfaceScale")}
              value={scales.shown}
              onChange={(e) => set("uiScale", Number(e.target.value) / 100)}
            >
              {scales.percents.map((n) => (
                <option key={n} value={n}>{`${n}%`}</option>
              ))}
            </select>
          </Row>
          <Row label={t("settings.editorFont")}>
            <select
              aria-label={t("settings.editorFont")}
              style={{ fontFamily }}
              value={settings.editorFont}
              onChange={(e) => set("editorFont", e.target.value)}
            >
              {fonts.map((f) => (
                <option key={f.value} value={f.value}>
                  {f.label}
                </option>
              ))}
            </select>
          </Row>
          <Row label={t("settings.showFrontmatter")} description={t("settings.showFrontmatterDescription")}>
            <Switch on={settings.showFrontmatter} label={t("settings.showFrontmatter")} onToggle={() => set("showFrontmatter", !settings.showFrontmatter)} />
          </Row>
          <Row label={t("settings.wordWrap")} description={t("settings.wordWrapDescription")}>
            <Switch on={settings.editorWordWrap} label={t("settings.wordWrap")} onToggle={() => set("editorWordWrap", !settings.editorWordWrap)} />
          </Row>
          <Row label={t("settings.defaultTheme")} description={t("settings.defaultThemeDescription")}>
            <select aria-label={t("settings.defaultTheme")} value={settings.defaultThemeId} onChange={(e) => set("defaultThemeId", e.target.value)}>
              {props.themes.map((theme) => (
                <option key={theme.id} value={theme.id}>
                  {theme.name}
                </option>
              ))}
            </select>
          </Row>
        </Section>

        <Section title={t("settings.sectionLanguageSpelling")}>
          <Row label={t("settings.checkSpelling")} description={t("settings.checkSpellingDescription")}>
            <Switch on={settings.spellCheckEnabled} label={t("settings.checkSpelling")} onToggle={() => set("spellCheckEnabled", !settings.spellCheckEnabled)} />
          </Row>
          {settings.spellCheckEnabled && (
            <>
              <Row label={t("settings.dictionaryLanguage")}>
                <SpellLanguageSelect
                  label={t("settings.dictionaryLanguage")}
                  value={settings.spellCheckLanguage}
                  onCommit={(code) => set("spellCheckLanguage", code)}
                />
              </Row>
              <Row label={t("settings.learnedWords", { count: words.length })}>
                {words.length > 0 ? (
                  <button type="button" className="btn" onClick={() => setWordsOpen((o) => !o)}>
                    {wordsOpen ? t("common.hide") : t("settings.learnedWordsManage")}
                  </button>
                ) : (
                  <span className="settings-description">{t("settings.learnedWordsNone")}</span>
                )}
              </Row>
              {wordsOpen && words.length > 0 && (
                <LearnedWordList
                  words={words}
                  removeLabel={t("settings.removeFromDictionary")}
                  onRemove={(w) => {
                    removeCustomWord(w);
                    setWords(sortedWords());
                  }}
                />
              )}
            </>
          )}
        </Section>

        <Section title={t("settings.sectionSaving")}>
          <Row label={t("settings.autosave")} description={t("settings.autosaveDescription")}>
            <Switch on={settings.autosave} label={t("settings.autosave")} onToggle={() => set("autosave", !settings.autosave)} />
          </Row>
          {settings.autosave && (
            <Row label={t("settings.saveEvery")}>
              <Choices options={autosaveChoices} value={settings.autosaveIntervalSeconds} onPick={(v) => set("autosaveIntervalSeconds", v)} />
            </Row>
          )}
        </Section>

        <Section title={t("settings.sectionWorkspace")}>
          <Row label={t("settings.confirmBeforeClosing")} description={t("settings.confirmBeforeClosingDescription")}>
            <Switch on={settings.confirmOnClose} label={t("settings.confirmBeforeClosing")} onToggle={() => set("confirmOnClose", !settings.confirmOnClose)} />
          </Row>
          <Row label={t("settings.onStartup")} description={t("settings.onStartupDescription")}>
            <Choices
              options={[
                { label: t("settings.startupBlank"), value: "blank" },
                { label: t("settings.startupReopenLast"), value: "reopenLast" },
              ]}
              value={settings.startupBehavior}
              onPick={(v) => set("startupBehavior", v)}
            />
          </Row>
          <Row label={t("settings.pdfPageSize")} description={t("settings.pdfPageSizeDescription")}>
            <Choices
              options={[
                { label: t("settings.pageSizeA4"), value: "a4" },
                { label: t("settings.pageSizeLetter"), value: "letter" },
                { label: t("settings.pageSizeSlide"), value: "slide" },
              ]}
              value={settings.pdfPageSize}
              onPick={(v) => set("pdfPageSize", v)}
            />
          </Row>
        </Section>

        <Section title={t("settings.sectionPresentation")}>
          <Row label={t("settings.displayMode")}>
            <Choices
              options={[
                { label: t("settings.displayModeAuto"), value: "auto" },
                { label: t("settings.displayModeSingle"), value: "single" },
                { label: t("settings.displayModeDual"), value: "dual" },
                { label: t("settings.displayModeMirror"), value: "mirror" },
              ]}
              value={settings.presentationMode}
              onPick={(v) => set("presentationMode", v)}
            />
          </Row>
          {/* Under the row, not squeezed beside its four buttons: the text is two sentences long. */}
          <div className="settings-description settings-below">{t("settings.displayModeDescription")}</div>
          <Row label={t("settings.laserPointerColour")}>
            <div className="settings-swatches">
              {laserColors.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  title={c.label}
                  aria-label={c.label}
                  aria-pressed={settings.laserColor === c.value}
                  className={settings.laserColor === c.value ? "settings-swatch selected" : "settings-swatch"}
                  style={{ background: c.value }}
                  onClick={() => set("laserColor", c.value)}
                />
              ))}
            </div>
          </Row>
          {settings.presentationMode === "dual" && (
            <>
              <Row label={t("settings.showNextSlidePreview")}>
                <Switch
                  on={settings.presenterShowNextSlide}
                  label={t("settings.showNextSlidePreview")}
                  onToggle={() => set("presenterShowNextSlide", !settings.presenterShowNextSlide)}
                />
              </Row>
              <Row label={t("settings.showElapsedTimer")}>
                <Switch on={settings.presenterShowTimer} label={t("settings.showElapsedTimer")} onToggle={() => set("presenterShowTimer", !settings.presenterShowTimer)} />
              </Row>
              <Row label={t("settings.notesFontSize")}>
                <Choices
                  options={[
                    { label: t("settings.fontSizeSmall"), value: "sm" },
                    { label: t("settings.fontSizeMedium"), value: "md" },
                    { label: t("settings.fontSizeLarge"), value: "lg" },
                  ]}
                  value={settings.presenterNotesFontSize}
                  onPick={(v) => set("presenterNotesFontSize", v)}
                />
              </Row>
            </>
          )}
        </Section>

        <Section title={t("settings.sectionUpdates")} sectionRef={updatesRef}>
          {selfUpdate ? (
            <>
              <Row label={t("settings.checkForUpdates")} description={t("settings.checkForUpdatesDescription")}>
                <Switch
                  on={settings.checkForUpdates}
                  label={t("settings.checkForUpdates")}
                  onToggle={() => set("checkForUpdates", !settings.checkForUpdates)}
                  keyboardStart={props.scrollToUpdates}
                />
              </Row>
              <div className="settings-update-row">{updateRow()}</div>
            </>
          ) : (
            <div className="settings-description">{t("settings.updatesManagedByDistro")}</div>
          )}
        </Section>

        <Section title={t("settings.sectionAbout")}>
          <div className="settings-about">
            <div>
              <div className="settings-product">Wexa</div>
              <div className="settings-description">{t("settings.aboutLicense")}</div>
            </div>
            <div className="settings-about-right">
              <button type="button" className="btn" onClick={() => setShowCredits((s) => !s)}>
                {showCredits ? t("settings.hideLicenses") : t("settings.showLicenses")}
              </button>
              <span className="settings-version">v{appVersion}</span>
            </div>
          </div>
          {showCredits && (
            <div className="settings-credits">
              {openSourceCredits.map((c) => (
                <div key={c.name} className="settings-credit">
                  <div>
                    <div className="settings-credit-name">{c.name}</div>
                    <div className="settings-credit-copyright">{c.copyright}</div>
                  </div>
                  <span className="settings-credit-license">{c.license}</span>
                </div>
              ))}
            </div>
          )}
        </Section>
      </div>
    </Modal>
  );
}
