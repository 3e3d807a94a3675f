import "./inspector.css";

import { useState, type ReactNode } from "react";
import { useTranslator } from "../i18n";
import { fieldText, shortPath, shownValueLength } from "./display";
import { DocumentSection } from "./DocumentSection";
import { FontsSection } from "./FontsSection";
import { FormatSection } from "./FormatSection";
import { ColoursSection, ThemeSection } from "./ThemeSections";
import { sectionIds, type DocumentFieldKey, type InspectorProps, type SectionId } from "./types";

const sectionLabels: Record<SectionId, string> = {
  format: "inspector.sectionFormat",
  theme: "inspector.sectionTheme",
  colours: "inspector.sectionColours",
  fonts: "inspector.sectionFonts",
  document: "inspector.sectionDocument",
};

/** The right-hand panel: document facts and fields, formatting, theme and its overrides. */
export function Inspector(props: InspectorProps) {
  const t = useTranslator();
  const [open, setOpen] = useState<ReadonlySet<SectionId>>(() => new Set<SectionId>(["format"]));
  const allOpen = sectionIds.every((id) => open.has(id));
  const toggle = (id: SectionId) =>
    setOpen((was) => {
      const next = new Set(was);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const body: Record<SectionId, () => ReactNode> = {
    format: () => <FormatSection onFormat={props.onFormat} />,
    theme: () => (
      <ThemeSection theme={props.theme} allThemes={props.allThemes} onThemeSelect={props.onThemeSelect} onOpenLibrary={props.onOpenLibrary} />
    ),
    colours: () => <ColoursSection theme={props.theme} onThemeChange={props.onThemeChange} />,
    fonts: () => <FontsSection theme={props.theme} onThemeChange={props.onThemeChange} />,
    document: () => <DocumentSection theme={props.theme} onThemeChange={props.onThemeChange} />,
  };

  return (
    <div className="inspector">
      <div className="panel-header inspector-header">
        <span>{t("inspector.inspectorTitle")}</span>
        <button
          type="button"
          className="inspector-collapse-all"
          title={allOpen ? t("inspector.collapseAllSections") : t("inspector.expandAllSections")}
          onClick={() => setOpen(allOpen ? new Set() : new Set(sectionIds))}
        >
          {allOpen ? "▲▲" : "▼▼"}
        </button>
      </div>
      <div className="inspector-scroll">
        <DocumentBlock {...props} />
        {sectionIds.map((id) => (
          <div key={id} className="inspector-section" data-section={id}>
            <button type="button" className="inspector-section-head" aria-expanded={open.has(id)} onClick={() => toggle(id)}>
              <span>{t(sectionLabels[id])}</span>
              <span aria-hidden="true">{open.has(id) ? "▲" : "▼"}</span>
            </button>
            {open.has(id) && <div className="inspector-section-body">{body[id]()}</div>}
          </div>
        ))}
      </div>
    </div>
  );
}

function DocumentBlock({ filePath, slideCount, frontmatter, frontMatterLocked, onMetaChange }: InspectorProps) {
  const t = useTranslator();
  const file = filePath ? shortPath(filePath) : "—";
  return (
    <div className="inspector-document">
      <div className="inspector-fact">
        <span className="inspector-label">{t("inspector.fileLabel")}</span>
        <span className="inspector-fact-value" title={file}>
          {file}
        </span>
      </div>
      <div className="inspector-fact">
        <span className="inspector-label">{t("inspector.slidesLabel")}</span>
        <span className="inspector-fact-value">{slideCount === 0 ? "—" : slideCount}</span>
      </div>
      {frontMatterLocked && (
        <p className="inspector-field-note" role="note">
          {t("inspector.frontMatterUnreadable")}
        </p>
      )}
      {(["title", "author", "date"] as const).map((key) => (
        <DocumentField key={key} fieldKey={key} value={frontmatter[key]} locked={frontMatterLocked === true} onCommit={onMetaChange} />
      ))}
    </div>
  );
}

const fieldKeys: Record<DocumentFieldKey, { label: string; placeholder: string }> = {
  title: { label: "inspector.titleLabel", placeholder: "inspector.titlePlaceholder" },
  author: { label: "inspector.authorLabel", placeholder: "inspector.authorPlaceholder" },
  date: { label: "inspector.dateLabel", placeholder: "inspector.datePlaceholder" },
};

/**
 * One front matter field. It follows the front matter while it has no focus
 * and keeps what is being typed while it has; leaving it reports the text,
 * unless nothing was changed (a rewrite would mark the deck unsaved).
 */
function DocumentField(props: {
  fieldKey: DocumentFieldKey;
  value: unknown;
  locked: boolean;
  onCommit: InspectorProps["onMetaChange"];
}) {
  const t = useTranslator();
  const whole = fieldText(props.value);
  // A value of megabytes put into an input held the page for a fifth of a
  // second; its start is shown, and it takes no input, so no edit can write
  // the cut text back over the deck's own.
  const cut = whole.length > shownValueLength;
  const shown = cut ? `${whole.slice(0, shownValueLength)}…` : whole;
  const [editing, setEditing] = useState<{ start: string; text: string } | null>(null);
  const keys = fieldKeys[props.fieldKey];
  const why = cut ? t("inspector.valueTooLong", { count: whole.length.toLocaleString() }) : undefined;
  return (
    <>
      <label className="inspector-field">
        <span className="inspector-label">{t(keys.label)}</span>
        <input
          type="text"
          className="inspector-field-input"
          placeholder={t(keys.placeholder)}
          disabled={props.locked}
          readOnly={cut}
          title={why}
          value={editing && !props.locked && !cut ? editing.text : shown}
          onFocus={() => setEditing({ start: shown, text: shown })}
          onChange={(e) => {
            const text = e.target.value;
            setEditing((was) => ({ start: was ? was.start : shown, text }));
          }}
          onBlur={(e) => {
            const text = e.currentTarget.value;
            const start = editing ? editing.start : shown;
            setEditing(null);
            if (text !== start && !props.locked && !cut) props.onCommit(props.fieldKey, text);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
        />
      </label>
      {why && !props.locked && (
        <p className="inspector-field-note" role="note">
          {why}
        </p>
      )}
    </>
  );
}
