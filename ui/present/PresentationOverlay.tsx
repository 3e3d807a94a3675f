import "./present.css";

import { useCallback, useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import type { Slide } from "../deck";
import { useTranslator } from "../i18n";
import { designSize, designWidth, type AspectRatio } from "../render";
import type { Theme } from "../themes";
import {
  defaultLaserColor,
  ExitButton,
  hasSpeakerNotes,
  HudTimer,
  HudToggle,
  LaserDot,
  LaserToggle,
  pointerFraction,
  SlideFade,
  SlideStepper,
  useDesignScale,
  useElapsedSeconds,
  usePresentationInput,
  useSlideLinks,
  useSlideStack,
  useViewControls,
  useViewFocus,
} from "./shared";

export const overlayHudHeight = 40;
export const overlayNotesHeight = 160;
export const hudHideDelayMs = 3000;
/** Clicks left of this share of the slide area go back. */
export const clickBackShare = 0.3;

export interface PresentationOverlayProps {
  slides: readonly Slide[];
  currentIndex: number;
  theme: Theme;
  docTitle: string;
  docDate: string;
  aspectRatio?: AspectRatio;
  laserColor?: string;
  showTimer?: boolean;
  onNavigate(position: number): void;
  onExit(): void;
}

/** Whether a click `offsetX` pixels into an area `width` wide goes to the previous slide. */
export function clickGoesBack(offsetX: number, width: number): boolean {
  return offsetX < width * clickBackShare;
}

function initialScale(aspect: AspectRatio): number {
  if (typeof window === "undefined") return 1;
  const width = Math.min(window.innerWidth, ((window.innerHeight - overlayHudHeight) * aspect.w) / aspect.h);
  return width > 0 ? width / designWidth : 1;
}

const liveRegionStyle: CSSProperties = {
  position: "absolute",
  width: 1,
  height: 1,
  margin: -1,
  padding: 0,
  overflow: "hidden",
  clip: "rect(0 0 0 0)",
  whiteSpace: "nowrap",
  border: 0,
};

/** The deck full-window in the main window, with its heads-up display. */
export function PresentationOverlay({
  slides,
  currentIndex,
  theme,
  docTitle,
  docDate,
  aspectRatio = { w: 16, h: 9 },
  laserColor = defaultLaserColor,
  showTimer = false,
  onNavigate,
  onExit,
}: PresentationOverlayProps) {
  const t = useTranslator();
  const count = slides.length;
  const slide = slides[currentIndex] as Slide | undefined;
  const slideHasNotes = hasSpeakerNotes(slide);
  const slideH = designSize(aspectRatio).height;

  const [notesShown, setNotesShown] = useState(false);
  const [hudVisible, setHudVisible] = useState(true);
  const { laserOn, laserPos, setLaserPos, blank, next, previous, toggleLaser, stepper, controls } =
    useViewControls({ count, currentIndex, onNavigate, onExit });
  const [frameRef, scale] = useDesignScale(slide !== undefined, initialScale(aspectRatio));
  const elapsed = useElapsedSeconds(showTimer);

  const rootRef = useRef<HTMLDivElement>(null);
  const hudTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const followLink = useSlideLinks(slides, onNavigate);
  const stack = useSlideStack({ slides, currentIndex, theme, docTitle, docDate, scale, slideH, onNavigateTo: followLink });

  const showHud = useCallback(() => {
    setHudVisible(true);
    if (hudTimer.current) clearTimeout(hudTimer.current);
    hudTimer.current = setTimeout(() => {
      hudTimer.current = null;
      setHudVisible(false);
    }, hudHideDelayMs);
  }, []);

  useViewFocus(rootRef);
  useEffect(() => {
    showHud();
    return () => {
      if (hudTimer.current) clearTimeout(hudTimer.current);
    };
  }, [showHud]);

  usePresentationInput(() => ({
    ...controls,
    toggleNotes: () => {
      if (slideHasNotes) setNotesShown((v) => !v);
    },
    onAnyKey: showHud,
    onWheelTurn: showHud,
  }));

  if (!slide) return null;

  const notesVisible = notesShown && slideHasNotes;
  const rootStyle = {
    outline: "none",
    "--pres-notes-h": notesVisible ? `${overlayNotesHeight}px` : "0px",
    "--pres-hud-h": `${overlayHudHeight}px`,
    "--pres-ar-w": String(aspectRatio.w),
    "--pres-ar-h": String(aspectRatio.h),
  } as CSSProperties;

  const onAreaClick = (e: ReactMouseEvent<HTMLDivElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    if (clickGoesBack(e.clientX - rect.left, rect.width)) previous();
    else next();
  };
  const onFrameMove = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (!laserOn) return;
    setLaserPos(pointerFraction(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect()));
  };

  return (
    <div className="pres-overlay" ref={rootRef} tabIndex={-1} style={rootStyle} onMouseMove={showHud}>
      <div
        className="pres-slide-area"
        style={{ cursor: laserOn ? "crosshair" : hudVisible ? "default" : "none" }}
        onClick={onAreaClick}
      >
        <div className="pres-slide-frame" ref={frameRef} onMouseMove={onFrameMove}>
          {stack.shown}
          {stack.ready}
          <SlideFade key={currentIndex} />
          {laserOn && laserPos && <LaserDot x={laserPos.x} y={laserPos.y} color={laserColor} />}
        </div>
      </div>

      <div aria-live="polite" aria-atomic="true" style={liveRegionStyle}>
        {t("presentation.slideAnnounce", { current: currentIndex + 1, total: count })}
      </div>

      {notesVisible && (
        <div className="pres-notes">
          <div className="pres-notes__label">{t("presentation.speakerNotes")}</div>
          <p className="pres-notes__text">{slide.speakerNotes}</p>
        </div>
      )}

      {blank && (
        <div
          className="pres-blank"
          style={{ position: "absolute", inset: 0, zIndex: 5, background: blank === "black" ? "#000" : "#fff" }}
        />
      )}

      <div className="pres-hud" style={{ opacity: hudVisible ? 1 : 0 }}>
        <SlideStepper prefix="pres-hud" {...stepper} />
        {showTimer && <HudTimer prefix="pres-hud" seconds={elapsed} />}
        {slideHasNotes && (
          <HudToggle
            prefix="pres-hud"
            active={notesShown}
            title={t("presentation.toggleSpeakerNotes")}
            onClick={() => setNotesShown(!notesShown)}
          >
            {t("presentation.notesButton")}
          </HudToggle>
        )}
        <LaserToggle prefix="pres-hud" on={laserOn} onToggle={toggleLaser} />
        <ExitButton prefix="pres-hud" label={t("presentation.exitButtonEsc")} onExit={onExit} />
      </div>
    </div>
  );
}
