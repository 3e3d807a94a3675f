import "./toolbar.css";

import { Fragment, type ReactNode } from "react";
import { useLoadingDictionary } from "../../editor";
import { formatLocalNumber, useTranslator } from "../../i18n";
import { APP_VERSION } from "../../version";
import { nextAspectRatioLabel } from "./aspectRatio";
import { UpArrowIcon } from "./icons";
import { estimatedMinutes } from "./wordCount";

export interface StatusBarProps {
  /** 1-based position of the current slide. */
  currentSlide: number;
  totalSlides: number;
  wordCount: number;
  isDirty: boolean;
  filePath: string | null;
  externalImageCount: number;
  /** "16:9", "4:3" or "16:10". */
  aspectRatioLabel: string;
  onAspectRatioCycle(): void;
  /** The version of an available update, or null. */
  availableUpdate: string | null;
  onVersionClick(): void;
  /** The settings' locale, "auto" for the system's. */
  locale: string;
}

function joined(fields: ReactNode[]) {
  return fields.map((field, i) => (
    <Fragment key={i}>
      {i > 0 && <span className="status-bar-rule" aria-hidden="true" />}
      {field}
    </Fragment>
  ));
}

export function StatusBar(props: StatusBarProps) {
  const t = useTranslator();
  const minutes = estimatedMinutes(props.wordCount);
  const ratio = props.aspectRatioLabel;

  const left: ReactNode[] = [
    <span className="status-bar-field">
      {props.totalSlides > 0
        ? t("layout.slideCountStatus", { current: props.currentSlide, total: props.totalSlides })
        : t("layout.noSlides")}
    </span>,
    <span className="status-bar-field">{t("layout.estimatedMinutes", { count: minutes })}</span>,
    <span className="status-bar-field">
      {t("layout.wordCount", { count: formatLocalNumber(props.locale, props.wordCount) })}
    </span>,
    <button
      type="button"
      className="status-bar-field status-bar-button"
      title={t("layout.aspectRatioTooltip", { current: ratio, next: nextAspectRatioLabel(ratio) })}
      onClick={props.onAspectRatioCycle}
    >
      {ratio}
    </button>,
  ];
  if (props.externalImageCount > 0) {
    left.push(
      <span
        className="status-bar-field status-bar-dirty"
        title={t("layout.externalImageWarning", { count: props.externalImageCount })}
      >
        {t("layout.externalImageBadge", { count: props.externalImageCount })}
      </span>,
    );
  }

  const right: ReactNode[] = [];
  const loadingDictionary = useLoadingDictionary();
  if (loadingDictionary !== null) {
    right.push(<span className="status-bar-field">{t("layout.loadingDictionary", { language: loadingDictionary })}</span>);
  }
  if (props.filePath || props.isDirty) {
    right.push(
      props.isDirty ? (
        <span className="status-bar-field status-bar-dirty">
          {props.filePath ? t("layout.unsaved") : t("layout.newUnsaved")}
        </span>
      ) : (
        <span className="status-bar-field status-bar-saved">{t("layout.saved")}</span>
      ),
    );
  }
  const version = t("layout.wexaVersion", { version: APP_VERSION });
  right.push(
    props.availableUpdate ? (
      <button
        type="button"
        className="status-bar-field status-bar-button status-bar-update"
        title={t("layout.updateAvailableTooltip", { version: props.availableUpdate })}
        onClick={props.onVersionClick}
      >
        <UpArrowIcon />
        {version}
      </button>
    ) : (
      <span className="status-bar-field">{version}</span>
    ),
  );

  return (
    <div className="status-bar">
      {joined(left)}
      <span className="status-bar-gap" />
      {joined(right)}
    </div>
  );
}
