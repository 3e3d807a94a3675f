import "./present.css";

import { useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import type { Slide } from "../deck";
import { useTranslator } from "../i18n";
import { designSize } from "../render";
import { emitTo } from "../shell";
import type { PresenterViewProps } from "./controller";
import { audienceLabel, presentEvents, type PresentLaserPayload } from "./protocol";
import {
  defaultLaserColor,
  ExitButton,
  hasSpeakerNotes,
  HudTimer,
  LaserDot,
  LaserToggle,
  pointerFraction,
  ShownSlide,
  SlideStepper,
  useDesignScale,
  useElapsedSeconds,
  usePresentationInput,
  useSlideLinks,
  useSlideStack,
  useViewControls,
  useViewFocus,
} from "./shared";

export const presenterHudHeight = 56;
export const presenterRightWidthDefault = 280;
export const presenterRightWidthMin = 180;
export const presenterRightWidthMax = 600;
export const presenterWidthStorageKey = "wexa:presenter-right-w";

/** The right column's width from its stored text: a decimal number, clamped; 280 when there is none. */
export function readRightWidth(stored: string | null): number {
  const n = stored === null ? Number.NaN : Number.parseInt(stored, 10);
  if (!Number.isFinite(n)) return presenterRightWidthDefault;
  return Math.max(presenterRightWidthMin, Math.min(presenterRightWidthMax, n));
}

/** The width while dragging the handle: leftwards widens the column. */
export function draggedRightWidth(startWidth: number, startX: number, x: number): number {
  return Math.max(presenterRightWidthMin, Math.min(presenterRightWidthMax, startWidth + (startX - x)));
}

function storedRightWidth(): number {
  try {
    return readRightWidth(window.localStorage.getItem(presenterWidthStorageKey));
  } catch {
    return presenterRightWidthDefault;
  }
}

// The audience window may be gone or still loading; the presenter carries on.
function toAudience(event: string, payload: unknown) {
  void emitTo(audienceLabel, event, payload).catch(() => {});
}

const laserOff: PresentLaserPayload = { x: 0, y: 0, active: false };

/**
 * The speaker's console in the main window while the audience window shows
 * the deck: current and next slide, notes, timer, laser and blank screens,
 * each mirrored to the audience window by event.
 */
export function PresenterView({
  slides,
  currentIndex,
  theme,
  docTitle,
  docDate,
  aspectRatio,
  showNextSlide,
  showTimer,
  notesFontSize,
  laserColor = defaultLaserColor,
  onNavigate,
  onExit,
}: PresenterViewProps) {
  const t = useTranslator();
  const count = slides.length;
  const slide = slides[currentIndex] as Slide | undefined;
  const nextSlide = slides[currentIndex + 1] as Slide | undefined;
  const slideH = designSize(aspectRatio).height;

  const [rightWidth, setRightWidth] = useState(storedRightWidth);
  const [notesVisible, setNotesVisible] = useState(true);
  const { laserOn, laserPos, setLaserPos, blank, toggleLaser, stepper, controls } =
    useViewControls({ count, currentIndex, onNavigate, onExit, onLaserOff: () => toAudience(presentEvents.laser, laserOff) });
  const elapsed = useElapsedSeconds(showTimer);
  const [currentRef, currentScale] = useDesignScale(slide !== undefined);
  const [nextRef, nextScale] = useDesignScale(showNextSlide && nextSlide !== undefined);

  const rootRef = useRef<HTMLDivElement>(null);
  const followLink = useSlideLinks(slides, onNavigate);
  const stack = useSlideStack({ slides, currentIndex, theme, docTitle, docDate, scale: currentScale, slideH, onNavigateTo: followLink });

  // Shown: the audience window starts uncovered and without a laser; its
  // first slide came with the presentation's snapshot.
  useViewFocus(rootRef);
  useEffect(() => {
    toAudience(presentEvents.laser, laserOff);
  }, []);

  const shownIndex = useRef(currentIndex);
  useEffect(() => {
    if (shownIndex.current === currentIndex) return;
    shownIndex.current = currentIndex;
    toAudience(presentEvents.navigate, { index: currentIndex });
  }, [currentIndex]);

  useEffect(() => {
    toAudience(presentEvents.blank, { mode: blank });
  }, [blank]);

  usePresentationInput(() => ({ ...controls, toggleNotes: () => setNotesVisible((v) => !v) }));

  // Dragging the handle; the listeners live only while the button is down.
  const dragEnd = useRef<(() => void) | null>(null);
  useEffect(() => () => dragEnd.current?.(), []);
  const onHandleDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = rightWidth;
    let width = startWidth;
    const body = document.body.style;
    body.cursor = "col-resize";
    body.userSelect = "none";
    const onMove = (m: MouseEvent) => {
      width = draggedRightWidth(startWidth, startX, m.clientX);
      setRightWidth(width);
    };
    const stop = () => {
      body.cursor = "";
      body.userSelect = "";
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      dragEnd.current = null;
    };
    const onUp = () => {
      stop();
      try {
        window.localStorage.setItem(presenterWidthStorageKey, String(width));
      } catch {
        /* storage full or refused: the width lasts for this view only */
      }
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    dragEnd.current = stop;
  };

  if (!slide) return null;

  const onFrameMove = (e: ReactMouseEvent<HTMLDivElement>) => {
    const pos = pointerFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
    setLaserPos(pos);
    if (laserOn) toAudience(presentEvents.laser, { ...pos, active: true, color: laserColor });
  };

  const rootStyle = {
    outline: "none",
    "--pres-ar-w": String(aspectRatio.w),
    "--pres-ar-h": String(aspectRatio.h),
    "--presenter-right-w": `${rightWidth}px`,
    "--presenter-hud-h": `${presenterHudHeight}px`,
  } as CSSProperties;

  const coverStyle: CSSProperties = {
    position: "absolute",
    inset: 0,
    zIndex: 5,
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    background: blank === "white" ? "rgba(255,255,255,0.75)" : "rgba(0,0,0,0.75)",
    color: blank === "white" ? "#444" : "#aaa",
    fontSize: 13,
    fontWeight: 500,
  };
  const hasNotes = hasSpeakerNotes(slide);

  return (
    <div className="pres-presenter" ref={rootRef} tabIndex={-1} style={rootStyle}>
      <div className="pres-presenter__main">
        <div className="pres-presenter__current">
          <div
            className="pres-presenter__current-frame"
            ref={currentRef}
            style={laserOn ? { cursor: "crosshair" } : undefined}
            onMouseMove={onFrameMove}
          >
            {stack.shown}
            {stack.ready}
            {laserOn && laserPos && <LaserDot x={laserPos.x} y={laserPos.y} color={laserColor} />}
            {blank && (
              <div className="pres-presenter__blank" style={coverStyle}>
                {t("presentation.audienceBlank")}
              </div>
            )}
          </div>
        </div>
        <div className="pres-presenter__resize-handle" onMouseDown={onHandleDown} />
        <div className="pres-presenter__right">
          {showNextSlide && (
            <div className="pres-presenter__next">
              <div className="pres-presenter__next-label">
                {nextSlide ? t("presentation.next") : t("presentation.endOfPresentation")}
              </div>
              {nextSlide && (
                <div className="pres-presenter__next-frame" ref={nextRef}>
                  <ShownSlide
                    slide={nextSlide}
                    theme={theme}
                    position={currentIndex + 1}
                    count={count}
                    docTitle={docTitle}
                    docDate={docDate}
                    scale={nextScale}
                    slideH={slideH}
                  />
                </div>
              )}
            </div>
          )}
          <div className="pres-presenter__notes">
            <div className="pres-presenter__notes-label">
              <span>{t("presentation.speakerNotes")}</span>
              <button
                type="button"
                className={`pres-presenter__btn pres-presenter__notes-toggle${notesVisible ? "" : " pres-presenter__btn--active"}`}
                title={t("presentation.toggleNotesShort")}
                onClick={() => setNotesVisible((v) => !v)}
              >
                {notesVisible ? t("common.hide") : t("common.show")}
              </button>
            </div>
            {notesVisible &&
              (hasNotes ? (
                <p className={`pres-presenter__notes-text pres-presenter__notes-text--${notesFontSize}`}>
                  {slide.speakerNotes}
                </p>
              ) : (
                <div className="pres-presenter__notes-empty">{t("presentation.noNotesForSlide")}</div>
              ))}
          </div>
        </div>
      </div>

      <div className="pres-presenter__hud">
        <div className="pres-presenter__hud-group">
          <SlideStepper prefix="pres-presenter" {...stepper} />
        </div>
        {showTimer && (
          <>
            <div className="pres-presenter__hud-divider" />
            <HudTimer prefix="pres-presenter" seconds={elapsed} />
          </>
        )}
        <div className="pres-presenter__hud-divider" />
        <LaserToggle prefix="pres-presenter" on={laserOn} onToggle={toggleLaser} />
        <div className="pres-presenter__hud-divider" />
        <ExitButton prefix="pres-presenter" label={t("presentation.exitButtonWord")} onExit={onExit} />
      </div>
    </div>
  );
}
