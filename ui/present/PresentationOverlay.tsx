import "./present.css";

import { useCallback, useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import type { Slide } from "../deck";
import { useTranslator } from "../i18n";
import { designSize, designWidth, SlideFrame, type AspectRatio } from "../render";
import type { Theme } from "../themes";
import type { BlankMode } from "./protocol";
import {
  createWheelGate,
  defaultLaserColor,
  formatElapsed,
  hasSpeakerNotes,
  isTextInputTarget,
  JumpInput,
  jumpPosition,
  LaserDot,
  pointerFraction,
  positionOfSlide,
  presentationKeyAction,
  ScaledSlide,
  toggleBlank,
  useElapsedSeconds,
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

interface JumpState {
  text: string;
  selectOnOpen: boolean;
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
  const [scale, setScale] = useState(() => initialScale(aspectRatio));
  const elapsed = useElapsedSeconds(showTimer);

  const rootRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const hudTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The window listeners are installed once and read the newest values here.
  const latest = useRef({ slides, currentIndex, slideHasNotes, jump, laserOn, onNavigate, onExit });
  latest.current = { slides, currentIndex, slideHasNotes, jump, laserOn, onNavigate, onExit };

  const showHud = useCallback(() => {
    setHudVisible(true);
    if (hudTimer.current) clearTimeout(hudTimer.current);
    hudTimer.current = setTimeout(() => {
      hudTimer.current = null;
      setHudVisible(false);
    }, hudHideDelayMs);
  }, []);

  const next = useCallback(() => {
    const { currentIndex: i, slides: s, onNavigate: go } = latest.current;
    if (i < s.length - 1) go(i + 1);
  }, []);
  const previous = useCallback(() => {
    const { currentIndex: i, onNavigate: go } = latest.current;
    if (i > 0) go(i - 1);
  }, []);
  // Turning the laser off forgets where it was.
  const toggleLaser = useCallback(() => {
    const on = latest.current.laserOn;
    if (on) setLaserPos(null);
    setLaserOn(!on);
  }, []);
  const doJump = useCallback(() => {
    const { jump: open, slides: s, onNavigate: go } = latest.current;
    if (open) {
      const target = jumpPosition(open.text, s.length);
      if (target !== null) go(target);
    }
    setJump(null);
  }, []);

  useEffect(() => {
    rootRef.current?.focus();
    showHud();
    return () => {
      if (hudTimer.current) clearTimeout(hudTimer.current);
    };
  }, [showHud]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextInputTarget(e.target)) return;
      showHud();
      const action = presentationKeyAction(e.key);
      if (!action) return;
      const { slides: s, slideHasNotes: notes, jump: open, onNavigate: go, onExit: exit } = latest.current;
      if (action === "enter" && !open) return;
      e.preventDefault();
      e.stopPropagation();
      switch (action) {
        case "next":
          return next();
        case "previous":
          return previous();
        case "first":
          return go(0);
        case "last":
          return go(Math.max(0, s.length - 1));
        case "notes":
          if (notes) setNotesShown((v) => !v);
          return;
        case "black":
          return setBlank((b) => toggleBlank(b, "black"));
        case "white":
          return setBlank((b) => toggleBlank(b, "white"));
        case "laser":
          return toggleLaser();
        case "exit":
          return exit();
        case "enter":
          return doJump();
        case "digit":
          return setJump({ text: e.key, selectOnOpen: false });
      }
    };
    const gate = createWheelGate();
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (!gate(Date.now())) return;
      showHud();
      if (e.deltaY > 0) next();
      else previous();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("wheel", onWheel);
    };
  }, [showHud, next, previous, doJump, toggleLaser]);

  const hasSlide = slide !== undefined;
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const width = frame.getBoundingClientRect().width;
      if (width > 0) setScale(width / designWidth);
    });
    observer.observe(frame);
    return () => observer.disconnect();
  }, [hasSlide]);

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
        <button
          type="button"
          className="pres-hud__btn"
          title={t("presentation.previousSlide")}
          disabled={currentIndex <= 0}
          onClick={previous}
        >
          ‹
        </button>
        {jump ? (
          <JumpInput
            className="pres-hud__jump-input"
            text={jump.text}
            selectOnOpen={jump.selectOnOpen}
            onChange={(text) => setJump((j) => (j ? { ...j, text } : j))}
            onJump={doJump}
            onClose={() => setJump(null)}
          />
        ) : (
          <span
            className="pres-hud__counter"
            title={t("presentation.jumpToSlide")}
            onClick={() => setJump({ text: String(currentIndex + 1), selectOnOpen: true })}
          >
            {currentIndex + 1} / {count}
          </span>
        )}
        <button
          type="button"
          className="pres-hud__btn"
          title={t("presentation.nextSlide")}
          disabled={currentIndex >= count - 1}
          onClick={next}
        >
          ›
        </button>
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
