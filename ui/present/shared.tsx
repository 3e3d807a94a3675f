// Pieces the single-screen, presenter and audience views have in common.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactElement, type RefObject, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { Slide } from "../deck";
import { giveFocusBack } from "../editor/focusBack";
import { useTranslator } from "../i18n";
import { designWidth, SlideFrame } from "../render";
import type { Theme } from "../themes";
import type { BlankMode } from "./protocol";

export const wheelPauseMs = 300;
export const timerTickMs = 1000;
export const defaultLaserColor = "#ff2020";

/** Elapsed time as m:ss with two-digit minutes, or h:mm:ss from one hour on. */
export function formatElapsed(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const secs = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${two(minutes)}:${two(secs)}` : `${two(minutes)}:${two(secs)}`;
}

/** A slide laid out at design size and shown at `scale`, from the top-left corner. */
export function ScaledSlide({ scale, slideH, children }: { scale: number; slideH: number; children?: ReactNode }) {
  const style: CSSProperties = {
    width: 960,
    height: slideH,
    transform: `scale(${scale})`,
    transformOrigin: "top left",
  };
  return <div style={style}>{children}</div>;
}

/** A slide of the deck at `scale`, numbered as the `position`-th of `count`. */
export const ShownSlide = memo(function ShownSlide(props: {
  slide: Slide;
  theme: Theme;
  position: number;
  count: number;
  docTitle: string;
  docDate: string;
  scale: number;
  slideH: number;
  onNavigateTo?(slideIndex: number): void;
}) {
  return (
    <ScaledSlide scale={props.scale} slideH={props.slideH}>
      <SlideFrame
        slide={props.slide}
        theme={props.theme}
        slideNumber={props.position + 1}
        totalSlides={props.count}
        docTitle={props.docTitle}
        docDate={props.docDate}
        hideOverflowBadge
        onNavigateTo={props.onNavigateTo}
      />
    </ScaledSlide>
  );
});

// --- the slides around the shown one ------------------------------------------------

/**
 * Calls `run` once the frame that shows the current state has been drawn:
 * after the next animation frame, in a task of its own.
 */
function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  const later = () => {
    frame = null;
    timer = setTimeout(run, 0);
  };
  if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(later);
  else later();
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}

// Out of sight, with no size and no pointer: the slides kept ready are laid
// out and keep their pictures, but nothing of them is drawn.
const readyCss = "position:fixed;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:layout style";

const shownStyle: CSSProperties = { display: "contents" };

/**
 * Whether a slide is drawn only while it is shown: a player taken out of
 * the page stops, so a slide with one starts afresh each time it comes; and
 * the engine keeps working on a picture drawn out of sight (a core's worth,
 * measured, for a deck of photographs). Decoding such pictures ahead made
 * each step cost more processor time, not less (both windows decode them),
 * so a slide with pictures is drawn, its pictures decoded, when it comes.
 */
function drawnOnlyWhenShown(slide: Slide): boolean {
  return slide.elements.some((el) => el.type === "video" || el.type === "image") || slide.backgroundImage !== undefined;
}

/**
 * The shown slide and the ones before and after it, each drawn once into a
 * box of its own that moves between the view's frame (`shown`, put where the
 * slide goes) and a place out of sight at the end of the page, so a step
 * shows a slide whose diagrams, maths and layout are done. A box is in the
 * page before its slide is drawn into it, so the slide is measured as it
 * will be shown. The neighbours follow a step
 * only after its frame is on the screen, so a step never waits for them.
 * `ready` holds the drawing itself and goes anywhere in the view.
 */
export function useSlideStack(props: {
  slides: readonly Slide[];
  currentIndex: number;
  theme: Theme;
  docTitle: string;
  docDate: string;
  scale: number;
  slideH: number;
  onNavigateTo?(slideIndex: number): void;
}): { shown: ReactElement; ready: ReactElement } {
  const { slides, currentIndex } = props;
  const [around, setAround] = useState(currentIndex);
  useEffect(() => afterNextPaint(() => setAround(currentIndex)), [currentIndex]);
  const shownRef = useRef<HTMLDivElement>(null);
  const [place] = useState(() => {
    const el = document.createElement("div");
    el.className = "pres-ready";
    el.setAttribute("aria-hidden", "true");
    el.style.cssText = readyCss;
    return el;
  });
  if (!place.isConnected) document.body.append(place);
  useEffect(() => {
    if (!place.isConnected) document.body.append(place);
    return () => place.remove();
  }, [place]);
  const [boxes] = useState(() => new Map<number, HTMLDivElement>());

  const positions = [currentIndex];
  for (const p of [around - 1, around, around + 1])
    if (p >= 0 && p < slides.length && !positions.includes(p) && !drawnOnlyWhenShown(slides[p])) positions.push(p);
  const inRange = positions.filter((p) => p >= 0 && p < slides.length);
  const boxOf = (p: number) => {
    let box = boxes.get(p);
    if (!box) {
      box = document.createElement("div");
      box.style.cssText = "position:absolute;left:0;top:0";
      box.dataset.readySlide = String(p);
      place.append(box);
      boxes.set(p, box);
    }
    return box;
  };

  // Each box in its place before the frame is drawn; boxes no longer drawn go.
  useLayoutEffect(() => {
    const shown = shownRef.current;
    if (!shown) return;
    for (const [p, box] of boxes) {
      if (!inRange.includes(p)) {
        box.remove();
        boxes.delete(p);
      } else if (p === currentIndex) {
        if (box.parentNode !== shown) shown.replaceChildren(box);
        box.removeAttribute("style");
        delete box.dataset.readySlide;
      } else if (box.parentNode !== place) {
        box.style.cssText = "position:absolute;left:0;top:0";
        box.dataset.readySlide = String(p);
        place.append(box);
      }
    }
  });

  return {
    shown: <div className="pres-shown" ref={shownRef} style={shownStyle} />,
    ready: (
      <>
        {inRange.map((p) =>
          createPortal(
            <ShownSlide
              slide={slides[p]}
              theme={props.theme}
              position={p}
              count={slides.length}
              docTitle={props.docTitle}
              docDate={props.docDate}
              scale={props.scale}
              slideH={props.slideH}
              onNavigateTo={props.onNavigateTo}
            />,
            boxOf(p),
            String(p),
          ),
        )}
      </>
    ),
  };
}

const fadeStyle: CSSProperties = {
  position: "absolute",
  inset: 0,
  background: "#000",
  pointerEvents: "none",
  animation: "pres-fadeout 0.3s ease forwards",
};

/** Black that fades out over a slide as it comes in; give it the slide's position as key. */
export function SlideFade() {
  return <div className="pres-fade" style={fadeStyle} />;
}

const hexColor = /^#[0-9a-fA-F]{6}$/;

/** The laser pointer at fractions `x`, `y` of its positioned container. */
export function LaserDot({ x, y, color }: { x: number; y: number; color: string }) {
  const style: CSSProperties = { left: `${x * 100}%`, top: `${y * 100}%`, background: color };
  // The glow takes alpha digits after the colour; a colour in another form
  // keeps the style sheet's own glow.
  if (hexColor.test(color)) style.boxShadow = `0 0 6px 2px ${color}b3, 0 0 16px 5px ${color}4d`;
  return <div className="pres-laser-dot" style={style} />;
}

/** Whole seconds since the view was shown, ticking every second while `running`. */
export function useElapsedSeconds(running: boolean): number {
  const startedAt = useRef(Date.now());
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => setElapsed(Math.floor((Date.now() - startedAt.current) / 1000)), timerTickMs);
    return () => clearInterval(id);
  }, [running]);
  return elapsed;
}

/** Lets one wheel turn through per pause; turns inside the pause are dropped. */
export function createWheelGate(pauseMs = wheelPauseMs): (now: number) => boolean {
  let last = Number.NEGATIVE_INFINITY;
  return (now) => {
    if (now - last < pauseMs) return false;
    last = now;
    return true;
  };
}

export type PresentationKeyAction =
  | "next"
  | "previous"
  | "first"
  | "last"
  | "notes"
  | "black"
  | "white"
  | "laser"
  | "exit"
  | "enter"
  | "digit";

const keyActions: Record<string, PresentationKeyAction> = {
  ArrowRight: "next",
  ArrowDown: "next",
  " ": "next",
  PageDown: "next",
  ArrowLeft: "previous",
  ArrowUp: "previous",
  PageUp: "previous",
  Home: "first",
  End: "last",
  n: "notes",
  N: "notes",
  b: "black",
  B: "black",
  w: "white",
  W: "white",
  l: "laser",
  L: "laser",
  Escape: "exit",
  Enter: "enter",
};

/** What a key does in a presentation view, or null for keys that pass on. */
export function presentationKeyAction(key: string): PresentationKeyAction | null {
  if (/^[0-9]$/.test(key)) return "digit";
  return Object.prototype.hasOwnProperty.call(keyActions, key) ? keyActions[key] : null;
}

/** The blank mode after pressing the key for `wanted`: pressing it again uncovers. */
export function toggleBlank<T extends string>(current: T | null, wanted: T): T | null {
  return current === wanted ? null : wanted;
}

/** The position the number entry's text leads to, or null when it holds no number. */
export function jumpPosition(text: string, count: number): number | null {
  if (!/^\d+$/.test(text.trim()) || count <= 0) return null;
  const n = Number.parseInt(text.trim(), 10);
  return Math.max(0, Math.min(n - 1, count - 1));
}

/** The pointer's place over `rect` as fractions 0..1. */
export function pointerFraction(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }) {
  const clamp = (v: number) => (Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : 0);
  return { x: clamp((clientX - rect.left) / rect.width), y: clamp((clientY - rect.top) / rect.height) };
}

/** Keys typed into a text field belong to the field. */
export function isTextInputTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target.isContentEditable) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(target.type);
}

export function hasSpeakerNotes(slide: Slide | undefined): boolean {
  return !!slide && slide.speakerNotes.trim() !== "";
}

/** The position of the slide whose own `index` is `slideIndex`, or -1. */
export function positionOfSlide(slides: readonly Slide[], slideIndex: number): number {
  return slides.findIndex((s) => s.index === slideIndex);
}

/**
 * The number entry of the HUD. Opened from the counter it selects its text,
 * so typing replaces the number; opened by a digit key it puts the caret
 * after that digit, so the following digits add to it.
 */
export function JumpInput(props: {
  className: string;
  text: string;
  selectOnOpen: boolean;
  onChange(text: string): void;
  onJump(): void;
  onClose(): void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  const opened = useRef(false);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return (
    <input
      ref={ref}
      className={props.className}
      type="text"
      inputMode="numeric"
      value={props.text}
      onFocus={(e) => {
        const input = e.currentTarget;
        if (opened.current || props.selectOnOpen) input.select();
        else input.setSelectionRange(input.value.length, input.value.length);
        opened.current = true;
      }}
      onChange={(e) => props.onChange(e.currentTarget.value.replace(/\D+/g, ""))}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          e.stopPropagation();
          props.onJump();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          props.onClose();
        }
      }}
      onBlur={() => props.onClose()}
      onClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
    />
  );
}

/** The number entry while it is open. */
export interface JumpState {
  text: string;
  selectOnOpen: boolean;
}

/** What the keys and the wheel of a presentation view act on. */
export interface PresentationControls {
  count: number;
  next(): void;
  previous(): void;
  go(position: number): void;
  toggleNotes(): void;
  blank(mode: BlankMode): void;
  toggleLaser(): void;
  exit(): void;
  /** The number entry is open, so Enter jumps. */
  jumping: boolean;
  jump(): void;
  openJump(digit: string): void;
  /** Every key outside a text field, before its own action. */
  onAnyKey?(): void;
  /** Every wheel turn that is let through. */
  onWheelTurn?(): void;
}

/**
 * The window's keys (in the capture phase, ahead of the editor underneath)
 * and wheel for a presentation view. `controls` is asked anew at every event,
 * so it always acts on the view's newest state.
 */
export function usePresentationInput(controls: () => PresentationControls): void {
  const latest = useRef(controls);
  latest.current = controls;
  // Listening from the commit that draws the view, not from a later effect:
  // the engine hands input to the page ahead of other work, so a key pressed
  // as soon as the view shows could otherwise reach no listener.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextInputTarget(e.target)) return;
      const c = latest.current();
      c.onAnyKey?.();
      const action = presentationKeyAction(e.key);
      if (!action || (action === "enter" && !c.jumping)) return;
      e.preventDefault();
      e.stopPropagation();
      switch (action) {
        case "next":
          return c.next();
        case "previous":
          return c.previous();
        case "first":
          return c.go(0);
        case "last":
          return c.go(Math.max(0, c.count - 1));
        case "notes":
          return c.toggleNotes();
        case "black":
        case "white":
          return c.blank(action);
        case "laser":
          return c.toggleLaser();
        case "exit":
          return c.exit();
        case "enter":
          return c.jump();
        case "digit":
          return c.openJump(e.key);
      }
    };
    const gate = createWheelGate();
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (!gate(Date.now())) return;
      const c = latest.current();
      c.onWheelTurn?.();
      if (e.deltaY > 0) c.next();
      else c.previous();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("wheel", onWheel);
    };
  }, []);
}

/**
 * Takes the keyboard for a presentation view as soon as it is drawn, so keys
 * never go on to the editor beneath, and hands it back on the way out to
 * whatever had it before, when that is still there.
 */
export function useViewFocus(root: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const before = document.activeElement;
    root.current?.focus();
    return () => {
      // The editor's own cursor stays where it was: the end of a
      // presentation decides the current slide, not the focus coming back.
      if (before instanceof HTMLElement && before !== document.body && before.isConnected) giveFocusBack(before);
    };
  }, [root]);
}

/**
 * Follows the width of the element given the answered ref, as a scale of the
 * slide's design width. `present` says whether the element is drawn.
 */
export function useDesignScale<T extends HTMLElement = HTMLDivElement>(present: boolean, initial = 1) {
  const ref = useRef<T>(null);
  const [scale, setScale] = useState(initial);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const width = el.getBoundingClientRect().width;
      if (width > 0) setScale(width / designWidth);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [present]);
  return [ref, scale] as const;
}

/**
 * Previous, the counter (or the number entry while it is open) and next, as
 * the single-screen and presenter views show them; `prefix` is the view's
 * class block ("pres-hud", "pres-presenter").
 */
export function SlideStepper(props: {
  prefix: string;
  currentIndex: number;
  count: number;
  jump: JumpState | null;
  setJump(update: (j: JumpState | null) => JumpState | null): void;
  onJump(): void;
  onPrevious(): void;
  onNext(): void;
}) {
  const t = useTranslator();
  const { prefix, currentIndex, count, jump, setJump } = props;
  return (
    <>
      <button
        type="button"
        className={`${prefix}__btn`}
        title={t("presentation.previousSlide")}
        disabled={currentIndex <= 0}
        onClick={props.onPrevious}
      >
        ‹
      </button>
      {jump ? (
        <JumpInput
          className={`${prefix}__jump-input`}
          text={jump.text}
          selectOnOpen={jump.selectOnOpen}
          onChange={(text) => setJump((j) => (j ? { ...j, text } : j))}
          onJump={props.onJump}
          onClose={() => setJump(() => null)}
        />
      ) : (
        <span
          className={`${prefix}__counter`}
          title={t("presentation.jumpToSlide")}
          onClick={() => setJump(() => ({ text: String(currentIndex + 1), selectOnOpen: true }))}
        >
          {currentIndex + 1} / {count}
        </span>
      )}
      <button
        type="button"
        className={`${prefix}__btn`}
        title={t("presentation.nextSlide")}
        disabled={currentIndex >= count - 1}
        onClick={props.onNext}
      >
        ›
      </button>
    </>
  );
}

/**
 * A link on the shown slide leads to the slide it names, found in the list
 * as it is when the link is followed.
 */
export function useSlideLinks(slides: readonly Slide[], onNavigate: (position: number) => void) {
  const latest = useRef({ slides, onNavigate });
  latest.current = { slides, onNavigate };
  // One callback for the view's life: the slides drawn with it are not drawn again for a new one.
  return useCallback((slideIndex: number) => {
    const position = positionOfSlide(latest.current.slides, slideIndex);
    if (position >= 0) latest.current.onNavigate(position);
  }, []);
}

/**
 * What the single-screen and presenter views do alike: stepping, the number
 * entry, blank screens and the laser, and the controls the keys and the wheel
 * act on (the view adds its own notes toggle). `onLaserOff` hears the laser
 * being turned off.
 */
export function useViewControls(options: {
  count: number;
  currentIndex: number;
  onNavigate(position: number): void;
  onExit(): void;
  onLaserOff?(): void;
}) {
  const { count, currentIndex, onNavigate } = options;
  const [laserOn, setLaserOn] = useState(false);
  const [blank, setBlank] = useState<BlankMode | null>(null);
  const [jump, setJump] = useState<JumpState | null>(null);
  const [laserPos, setLaserPos] = useState<{ x: number; y: number } | null>(null);

  const next = () => {
    if (currentIndex < count - 1) onNavigate(currentIndex + 1);
  };
  const previous = () => {
    if (currentIndex > 0) onNavigate(currentIndex - 1);
  };
  // Turning the laser off forgets where it was.
  const toggleLaser = () => {
    if (laserOn) {
      setLaserPos(null);
      options.onLaserOff?.();
    }
    setLaserOn(!laserOn);
  };
  const doJump = () => {
    if (jump) {
      const target = jumpPosition(jump.text, count);
      if (target !== null) onNavigate(target);
    }
    setJump(null);
  };
  const controls: Omit<PresentationControls, "toggleNotes"> = {
    count,
    next,
    previous,
    go: onNavigate,
    blank: (mode) => setBlank((b) => toggleBlank(b, mode)),
    toggleLaser,
    exit: options.onExit,
    jumping: jump !== null,
    jump: doJump,
    openJump: (digit) => setJump({ text: digit, selectOnOpen: false }),
  };
  // What the HUD's stepper takes, as each view hands it on.
  const stepper = { currentIndex, count, jump, setJump, onJump: doJump, onPrevious: previous, onNext: next };
  return { laserOn, laserPos, setLaserPos, blank, next, previous, toggleLaser, stepper, controls };
}

/** A HUD button that shows whether what it switches is on. */
export function HudToggle(props: { prefix: string; active: boolean; title: string; onClick(): void; children: ReactNode }) {
  const { prefix } = props;
  return (
    <button
      type="button"
      className={`${prefix}__btn${props.active ? ` ${prefix}__btn--active` : ""}`}
      title={props.title}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function LaserToggle({ prefix, on, onToggle }: { prefix: string; on: boolean; onToggle(): void }) {
  const t = useTranslator();
  return (
    <HudToggle prefix={prefix} active={on} title={t("presentation.toggleLaser")} onClick={onToggle}>
      {t("presentation.laserButton")}
    </HudToggle>
  );
}

export function HudTimer({ prefix, seconds }: { prefix: string; seconds: number }) {
  const t = useTranslator();
  return (
    <span className={`${prefix}__timer`} title={t("presentation.elapsedTime")}>
      {formatElapsed(seconds)}
    </span>
  );
}

export function ExitButton({ prefix, label, onExit }: { prefix: string; label: string; onExit(): void }) {
  const t = useTranslator();
  return (
    <button type="button" className={`${prefix}__btn ${prefix}__btn--exit`} title={t("presentation.exitPresentation")} onClick={onExit}>
      {label}
    </button>
  );
}
