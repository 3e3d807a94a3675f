import "./present.css";

import { useCallback, useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import type { Slide } from "../deck";
import { useTranslator } from "../i18n";
import { designSize, designWidth, SlideFrame, type AspectRatio } from "../render";
import type { Theme } from "../themes";
import type { BlankMode } from "./protocol";
import {
  defaultLaserColor,
  formatElapsed,
  hasSpeakerNotes,
  jumpPosition,
  LaserDot,
  pointerFraction,
  positionOfSlide,
  ScaledSlide,
  SlideStepper,
  toggleBlank,
  useDesignScale,
  useElapsedSeconds,
  usePresentationInput,
  type JumpState,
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

const fadeStyle: CSSProperties = {
  position: "absolute",
  inset: 0,
  background: "#000",
  pointerEvents: "none",
  animation: "pres-fadeout 0.3s ease forwards",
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
  const [laserOn, setLaserOn] = useState(false);
  const [blank, setBlank] = useState<BlankMode | null>(null);
  const [jump, setJump] = useState<JumpState | null>(null);
  const [laserPos, setLaserPos] = useState<{ x: number; y: number } | null>(null);
  const [frameRef, scale] = useDesignScale(slide !== undefined, initialScale(aspectRatio));
  const elapsed = useElapsedSeconds(showTimer);

  const rootRef = useRef<HTMLDivElement>(null);
  const hudTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Slide links read the list as it is when they are followed.
  const latest = useRef({ slides, onNavigate });
  latest.current = { slides, onNavigate };

  const showHud = useCallback(() => {
    setHudVisible(true);
    if (hudTimer.current) clearTimeout(hudTimer.current);
    hudTimer.current = setTimeout(() => {
      hudTimer.current = null;
      setHudVisible(false);
    }, hudHideDelayMs);
  }, []);

  const next = () => {
    if (currentIndex < count - 1) onNavigate(currentIndex + 1);
  };
  const previous = () => {
    if (currentIndex > 0) onNavigate(currentIndex - 1);
  };
  // Turning the laser off forgets where it was.
  const toggleLaser = () => {
    if (laserOn) setLaserPos(null);
    setLaserOn(!laserOn);
  };
  const doJump = () => {
    if (jump) {
      const target = jumpPosition(jump.text, count);
      if (target !== null) onNavigate(target);
    }
    setJump(null);
  };

  useViewFocus(rootRef);
  useEffect(() => {
    showHud();
    return () => {
      if (hudTimer.current) clearTimeout(hudTimer.current);
    };
  }, [showHud]);

  usePresentationInput(() => ({
    count,
    next,
    previous,
    go: onNavigate,
    toggleNotes: () => {
      if (slideHasNotes) setNotesShown((v) => !v);
    },
    blank: (mode) => setBlank((b) => toggleBlank(b, mode)),
    toggleLaser,
    exit: onExit,
    jumping: jump !== null,
    jump: doJump,
    openJump: (digit) => setJump({ text: digit, selectOnOpen: false }),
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
          <ScaledSlide scale={scale} slideH={slideH}>
            <SlideFrame
              slide={slide}
              theme={theme}
              slideNumber={currentIndex + 1}
              totalSlides={count}
              docTitle={docTitle}
              docDate={docDate}
              hideOverflowBadge
              onNavigateTo={(slideIndex) => {
                const position = positionOfSlide(latest.current.slides, slideIndex);
                if (position >= 0) latest.current.onNavigate(position);
              }}
            />
          </ScaledSlide>
          <div key={currentIndex} className="pres-fade" style={fadeStyle} />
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
        <SlideStepper
          prefix="pres-hud"
          currentIndex={currentIndex}
          count={count}
          jump={jump}
          setJump={setJump}
          onJump={doJump}
          onPrevious={previous}
          onNext={next}
        />
        {showTimer && (
          <span className="pres-hud__timer" title={t("presentation.elapsedTime")}>
            {formatElapsed(elapsed)}
          </span>
        )}
        {slideHasNotes && (
          <button
            type="button"
            className={`pres-hud__btn${notesShown ? " pres-hud__btn--active" : ""}`}
            title={t("presentation.toggleSpeakerNotes")}
            onClick={() => setNotesShown(!notesShown)}
          >
            {t("presentation.notesButton")}
          </button>
        )}
        <button
          type="button"
          className={`pres-hud__btn${laserOn ? " pres-hud__btn--active" : ""}`}
          title={t("presentation.toggleLaser")}
          onClick={toggleLaser}
        >
          {t("presentation.laserButton")}
        </button>
        <button
          type="button"
          className="pres-hud__btn pres-hud__btn--exit"
          title={t("presentation.exitPresentation")}
          onClick={onExit}
        >
          {t("presentation.exitButtonEsc")}
        </button>
      </div>
    </div>
  );
}
