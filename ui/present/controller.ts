import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createVisibleSlides, type Slide } from "../deck";
import type { AspectRatio } from "../render";
import type { Settings } from "../settings";
import {
  availableMonitors,
  createWindow,
  currentWindow,
  emit,
  emitTo,
  getWindow,
  invoke,
  listen,
  type Monitor,
} from "../shell";
import type { Theme } from "../themes";
import {
  chooseExternalMonitor,
  audienceGeometry,
  opensAudienceWindow,
  type AudienceGeometry,
  readPresentationMode,
  resolveMode,
} from "./monitors";
import {
  audienceEvents,
  audienceLabel,
  audienceReadyTimeoutMs,
  audienceUrl,
  audienceWindowTitle,
  presentEvents,
  readDeltaY,
  readIndex,
  readKey,
  readWindowLabel,
  windowDestroyedEvent,
  type PresentInitPayload,
} from "./protocol";
import { positionOfSlide } from "./shared";
import { followAudienceMonitor } from "./audienceMonitor";

export type PresentationSettings = Pick<
  Settings,
  "presentationMode" | "presenterShowNextSlide" | "presenterShowTimer" | "presenterNotesFontSize" | "laserColor"
>;

/** What both presentation views in the main window are given. */
export interface PresentationViewProps {
  slides: readonly Slide[];
  currentIndex: number;
  theme: Theme;
  docTitle: string;
  docDate: string;
  aspectRatio: AspectRatio;
  laserColor: string;
  showTimer: boolean;
  onNavigate(position: number): void;
  onExit(): void;
}

export type NotesFontSize = "sm" | "md" | "lg";

/** The presenter view's properties: the shared ones and its own settings. */
export interface PresenterViewProps extends PresentationViewProps {
  showNextSlide: boolean;
  notesFontSize: NotesFontSize;
}

export interface PresentationControllerOptions {
  /** Every slide of the deck with media resolved, hidden ones included. */
  slides: readonly Slide[];
  /** The editor's current slide, a position among all slides. */
  currentSlide: number;
  theme: Theme;
  aspectRatio: AspectRatio;
  docTitle: string;
  docDate: string;
  settings: PresentationSettings;
  /**
   * A presentation was ended by `exitPresentation` on the slide at this
   * position among all slides: the editor's current slide moves there.
   */
  onEnd(position: number): void;
}

/** Whether to start from the current slide: a flag, or a click whose Alt key says so. */
export type PresentArg = boolean | { altKey?: boolean } | null | undefined;

/**
 * The presented position, held apart from the application view's state: a
 * slide change draws the presentation and nothing of the view it covers.
 */
export interface PresentIndexStore {
  get(): number;
  set(position: number): void;
  subscribe(listener: () => void): () => void;
}

export function createPresentIndexStore(): PresentIndexStore {
  let position = 0;
  const listeners = new Set<() => void>();
  return {
    get: () => position,
    set(next) {
      if (next === position) return;
      position = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** What a presentation view is given while it shows: all but the position, which it reads itself. */
export type PresentationViewSettings<P extends PresentationViewProps = PresentationViewProps> = Omit<P, "currentIndex">;

export interface PresentationController {
  overlayActive: boolean;
  presenterActive: boolean;
  /** The presented position among the visible slides, clamped to them, as it is now. */
  readonly presentIndex: number;
  /** The presented position as set, for the views to follow (not clamped). */
  indexStore: PresentIndexStore;
  /** The slides presented: the deck's slides without the hidden ones. */
  visibleSlides: readonly Slide[];
  present(arg?: PresentArg): Promise<void>;
  exitPresentation(): Promise<void>;
  setPresentIndex(position: number): void;
  /** Properties for `PresentationOverlay` while `overlayActive`, else null; the position comes from `indexStore`. */
  overlayProps: PresentationViewSettings | null;
  /** Properties for the presenter view while `presenterActive`, else null; the position comes from `indexStore`. */
  presenterProps: PresentationViewSettings<PresenterViewProps> | null;
  /**
   * The audience window has not said it is ready within the limit: the main
   * window says so and offers to try again or to go on on one screen. A
   * ready that comes later still starts the audience view.
   */
  audienceLate: boolean;
  /** Opens the audience window again, at the position shown now. */
  retryAudience(): void;
  /** Closes the audience window and goes on in the single-screen view. */
  continueOnOneScreen(): void;
  /**
   * The audience window's monitor has gone away during the presentation;
   * the window goes back to it when it returns.
   */
  audienceScreenGone: boolean;
}

/** A presented position within `count` visible slides; 0 when there are none. */
export function clampPresentIndex(index: number, count: number): number {
  if (count <= 0 || !Number.isFinite(index)) return 0;
  return Math.max(0, Math.min(Math.trunc(index), count - 1));
}

export function startsFromCurrent(arg: PresentArg): boolean {
  if (typeof arg === "boolean") return arg;
  return typeof arg === "object" && arg !== null && arg.altKey === true;
}

/**
 * The first presented position: 0, or the current slide's place among the
 * visible ones when starting from it (0 when it is hidden).
 */
export function startPosition(
  allSlides: readonly Slide[],
  visible: readonly Slide[],
  currentSlide: number,
  fromCurrent: boolean,
): number {
  if (!fromCurrent) return 0;
  const current = allSlides[currentSlide];
  if (!current || current.hidden) return 0;
  const same = visible.indexOf(current);
  return same >= 0 ? same : Math.max(0, positionOfSlide(visible, current.index));
}

/**
 * The main window's F5 and Shift+F5 (Shift starts from the current slide).
 * Answers whether the key was taken; while the single-screen view is shown
 * the key is left to it.
 */
export function handlePresentShortcut(
  e: Pick<KeyboardEvent, "key" | "shiftKey" | "preventDefault">,
  presentation: Pick<PresentationController, "overlayActive" | "present">,
): boolean {
  if (e.key !== "F5" || presentation.overlayActive) return false;
  e.preventDefault();
  void presentation.present(e.shiftKey);
  return true;
}

function readNotesFontSize(value: unknown): NotesFontSize {
  return value === "sm" || value === "lg" ? value : "md";
}

// Every window and command call of a presentation ignores its failure.
async function quiet<T>(call: () => Promise<T>): Promise<T | undefined> {
  try {
    return await call();
  } catch {
    return undefined;
  }
}

const setMainFullscreen = (on: boolean) => quiet(() => currentWindow().setFullscreen(on));

async function closeAudienceWindow(): Promise<void> {
  const existing = await quiet(() => getWindow(audienceLabel));
  if (existing) await quiet(() => existing.close());
}

/** Puts the audience window full screen at `geometry`, then gives the keys back to the main window. */
async function placeAudienceWindow(geometry: AudienceGeometry): Promise<void> {
  await quiet(() =>
    invoke("setup_audience_window", {
      x: geometry.x,
      y: geometry.y,
      physicalX: geometry.physicalX,
      physicalY: geometry.physicalY,
    }),
  );
  await quiet(() => currentWindow().setFocus());
}

async function monitorsNow(): Promise<{ monitors: Monitor[]; current: Monitor | null }> {
  try {
    const [monitors, current] = await Promise.all([availableMonitors(), currentWindow().currentMonitor()]);
    return { monitors: Array.isArray(monitors) ? monitors : [], current: current ?? null };
  } catch {
    return { monitors: [], current: null };
  }
}

/** The listeners and timer that one start leaves running. */
interface StartSession {
  stopReady(): void;
  stopDestroyed(): void;
  stopMonitors(): void;
  readyTimer: ReturnType<typeof setTimeout> | null;
}

function endSession(session: StartSession | null) {
  if (!session) return;
  if (session.readyTimer) clearTimeout(session.readyTimer);
  session.readyTimer = null;
  session.stopReady();
  session.stopDestroyed();
  session.stopMonitors();
}

/**
 * Starts, shows and ends presentations for the application view: chooses the
 * mode and the audience monitor, opens and feeds the audience window, relays
 * its input, keeps the display awake and moves the editor to the presented
 * slide at the end.
 */
export function usePresentationController(options: PresentationControllerOptions): PresentationController {
  const { slides, theme, aspectRatio, docTitle, docDate, settings } = options;
  const [overlayActive, setOverlayActive] = useState(false);
  const [presenterActive, setPresenterActive] = useState(false);
  const [indexStore] = useState(createPresentIndexStore);
  const [audienceLate, setAudienceLate] = useState(false);
  const [audienceGone, setAudienceGone] = useState(false);

  // Kept from key to key: after a key only the slides it changed are looked at.
  const [visibleOf] = useState(createVisibleSlides);
  const visibleSlides = visibleOf(slides);
  // A view has been drawn: an exit before that leaves the editor where it is.
  const shownRef = useRef(false);
  shownRef.current = overlayActive || presenterActive;

  const generation = useRef(0);
  const exitRef = useRef<() => Promise<void>>(async () => {});
  const exitInProgress = useRef(false);
  const session = useRef<StartSession | null>(null);
  // The position as last set, read by answers that arrive after a wait.
  const indexRef = useRef(0);
  const latest = useRef(options);
  latest.current = options;
  const visibleRef = useRef(visibleSlides);
  visibleRef.current = visibleSlides;

  // The generation whose view was asked for, set in the same update as the
  // view itself, so its commit is seen below even when a view was already up.
  const [shownStart, setShownStart] = useState(0);
  // Removes the key listener of the start under way, if any.
  const startKeys = useRef<(() => void) | null>(null);
  const releaseStartKeys = useCallback(() => {
    startKeys.current?.();
    startKeys.current = null;
  }, []);

  const setPresentIndex = useCallback(
    (position: number) => {
      indexRef.current = position;
      indexStore.set(position);
    },
    [indexStore],
  );

  /** Answers whether a view was asked for: its first commit then takes the keys over. */
  const start = useCallback(
    async (gen: number, opts: PresentationControllerOptions, visible: readonly Slide[]): Promise<boolean> => {
      const { monitors, current } = await monitorsNow();
      // A newer start took over while the monitors were asked for.
      if (gen !== generation.current) return false;
      const external = chooseExternalMonitor(monitors, current);
      const mode = resolveMode(readPresentationMode(opts.settings.presentationMode), external);

      if (opensAudienceWindow(mode, external)) {
        const snapshot = {
          slides: [...visible],
          theme: opts.theme,
          aspectRatio: { ...opts.aspectRatio },
          docTitle: opts.docTitle,
          docDate: opts.docDate,
        };
        const geometry = audienceGeometry(external);
        await closeAudienceWindow();
        if (gen !== generation.current) return false;

        const own: StartSession = { stopReady: () => {}, stopDestroyed: () => {}, stopMonitors: () => {}, readyTimer: null };
        session.current = own;
        // Past the limit the main window says so; the listener stays, so a
        // late audience view still gets the deck.
        own.readyTimer = setTimeout(() => {
          own.readyTimer = null;
          if (gen === generation.current) setAudienceLate(true);
        }, audienceReadyTimeoutMs);
        const stopReady = listen(presentEvents.ready, () => {
          if (own.readyTimer) clearTimeout(own.readyTimer);
          own.readyTimer = null;
          stopReady();
          if (gen === generation.current) setAudienceLate(false);
          // The position now, not the one at the start: the presenter may
          // have moved on while the audience window was loading.
          const payload: PresentInitPayload = {
            ...snapshot,
            index: clampPresentIndex(indexRef.current, snapshot.slides.length),
          };
          void (async () => {
            await quiet(() => emitTo(audienceLabel, presentEvents.init, payload));
            await placeAudienceWindow(geometry);
          })();
        });
        own.stopReady = stopReady;

        try {
          await createWindow(audienceLabel, {
            url: audienceUrl,
            x: geometry.x,
            y: geometry.y,
            width: geometry.width,
            height: geometry.height,
            decorations: false,
            title: audienceWindowTitle,
            resizable: false,
            focus: false,
          });
        } catch {
          endSession(own);
          if (gen !== generation.current) return false;
          setOverlayActive(false);
          setPresenterActive(false);
          await setMainFullscreen(false);
          return false;
        }
        if (gen !== generation.current) return false;

        // Listened to only once this window exists, so the destruction of
        // the window it replaced is not taken for its own.
        const stopDestroyed = listen(windowDestroyedEvent, (e) => {
          if (readWindowLabel(e.payload) !== audienceLabel) return;
          stopDestroyed();
          if (exitInProgress.current || generation.current !== gen) return;
          endSession(own);
          setOverlayActive(false);
          setPresenterActive(false);
          void setMainFullscreen(false);
        });
        own.stopDestroyed = stopDestroyed;
        own.stopMonitors = followAudienceMonitor({
          monitor: external,
          query: monitorsNow,
          onGone: (gone) => {
            if (gen !== generation.current) return;
            setAudienceGone(gone);
            // The window manager puts the audience window on the presenter's
            // screen: the presenter view stays in front of it.
            if (gone) void quiet(() => currentWindow().setFocus());
          },
          place: placeAudienceWindow,
        });

        if (mode === "dual") {
          setOverlayActive(false);
          setPresenterActive(true);
          setShownStart(gen);
          await setMainFullscreen(true);
          return true;
        }
      }

      setPresenterActive(false);
      setOverlayActive(true);
      setShownStart(gen);
      await setMainFullscreen(true);
      return true;
    },
    [],
  );

  const begin = useCallback(
    async (arg: PresentArg, at?: number) => {
      const opts = latest.current;
      const visible = visibleRef.current;
      if (visible.length === 0) return;
      exitInProgress.current = false;
      const gen = ++generation.current;
      releaseStartKeys();
      endSession(session.current);
      session.current = null;
      setAudienceLate(false);
      setAudienceGone(false);
      setPresentIndex(at ?? startPosition(opts.slides, visible, opts.currentSlide, startsFromCurrent(arg)));

      // From the moment a presentation is asked for until its view is
      // committed and listening, no view has the keys: Escape ends the
      // presentation, and every other key is dropped rather than typed into
      // the deck underneath.
      const onStartKey = (e: KeyboardEvent) => {
        if (gen !== generation.current) return;
        e.preventDefault();
        e.stopPropagation();
        if (e.key === "Escape") void exitRef.current();
      };
      window.addEventListener("keydown", onStartKey, true);
      startKeys.current = () => window.removeEventListener("keydown", onStartKey, true);
      let shown = false;
      try {
        shown = await start(gen, opts, visible);
      } finally {
        // A start that shows nothing hands the keys back now; one that does
        // keeps them until its view's commit (see the layout effect below).
        if (!shown && gen === generation.current) releaseStartKeys();
      }
    },
    [setPresentIndex, start, releaseStartKeys],
  );
  const present = useCallback((arg?: PresentArg) => begin(arg), [begin]);

  const retryAudience = useCallback(() => {
    void begin(false, clampPresentIndex(indexRef.current, visibleRef.current.length));
  }, [begin]);

  const continueOnOneScreen = useCallback(() => {
    // The audience window's end is this one's doing, not the user's.
    generation.current++;
    endSession(session.current);
    session.current = null;
    setAudienceLate(false);
    setAudienceGone(false);
    void closeAudienceWindow();
    setPresenterActive(false);
    setOverlayActive(true);
  }, []);

  // The views listen from their own layout effects, which run before this
  // one in the same commit: from here on they have the keys.
  useLayoutEffect(() => {
    if (shownStart !== 0 && shownStart === generation.current) releaseStartKeys();
  }, [shownStart, releaseStartKeys]);

  const exitPresentation = useCallback(async () => {
    if (exitInProgress.current) return;
    exitInProgress.current = true;
    // A start still under way stops at its next step: the exit wins.
    generation.current++;
    releaseStartKeys();
    endSession(session.current);
    session.current = null;
    await quiet(() => emit(presentEvents.exit, null));
    await closeAudienceWindow();
    setOverlayActive(false);
    setPresenterActive(false);
    setAudienceLate(false);
    setAudienceGone(false);
    const visible = visibleRef.current;
    const presented = shownRef.current ? visible[clampPresentIndex(indexRef.current, visible.length)] : undefined;
    if (presented) {
      const position = positionOfSlide(latest.current.slides, presented.index);
      if (position >= 0) latest.current.onEnd(position);
    }
    await setMainFullscreen(false);
    exitInProgress.current = false;
  }, [releaseStartKeys]);

  exitRef.current = exitPresentation;

  // Input from the audience window, while anything is presented.
  const active = overlayActive || presenterActive;
  useEffect(() => {
    if (!active) return;
    const stops = [
      listen(audienceEvents.key, (e) => {
        const key = readKey(e.payload);
        if (key === null) return;
        window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      }),
      listen(audienceEvents.wheel, (e) => {
        const deltaY = readDeltaY(e.payload);
        if (deltaY === null) return;
        window.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true }));
      }),
      listen(audienceEvents.navigate, (e) => {
        const index = readIndex(e.payload);
        if (index !== null) setPresentIndex(index);
      }),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, [active, setPresentIndex]);

  // The mirrored audience window follows the single-screen view; the
  // presenter view sends its own positions.
  const shownCount = visibleSlides.length;
  useEffect(() => {
    if (!overlayActive) return;
    let sent = -1;
    const send = () => {
      const index = clampPresentIndex(indexStore.get(), shownCount);
      if (index === sent) return;
      sent = index;
      void quiet(() => emitTo(audienceLabel, presentEvents.navigate, { index }));
    };
    send();
    return indexStore.subscribe(send);
  }, [overlayActive, shownCount, indexStore]);

  useEffect(() => {
    void quiet(() => invoke("set_wake_lock", { active }));
  }, [active]);

  useEffect(
    () => () => {
      endSession(session.current);
      session.current = null;
      releaseStartKeys();
    },
    [releaseStartKeys],
  );

  const viewProps = useMemo<PresentationViewSettings>(
    () => ({
      slides: visibleSlides,
      theme,
      docTitle,
      docDate,
      aspectRatio,
      laserColor: settings.laserColor,
      showTimer: settings.presenterShowTimer,
      onNavigate: setPresentIndex,
      onExit: () => void exitPresentation(),
    }),
    [visibleSlides, theme, docTitle, docDate, aspectRatio, settings.laserColor, settings.presenterShowTimer, setPresentIndex, exitPresentation],
  );

  return {
    overlayActive,
    presenterActive,
    get presentIndex() {
      return clampPresentIndex(indexStore.get(), visibleRef.current.length);
    },
    indexStore,
    visibleSlides,
    present,
    exitPresentation,
    setPresentIndex,
    audienceLate: audienceLate && (overlayActive || presenterActive),
    retryAudience,
    continueOnOneScreen,
    audienceScreenGone: audienceGone && (overlayActive || presenterActive),
    overlayProps: overlayActive ? viewProps : null,
    presenterProps: presenterActive
      ? {
          ...viewProps,
          showNextSlide: settings.presenterShowNextSlide,
          notesFontSize: readNotesFontSize(settings.presenterNotesFontSize),
        }
      : null,
  };
}

/** The presented position among `count` slides, followed from the store: only its reader draws again. */
export function useShownIndex(store: PresentIndexStore, count: number): number {
  return clampPresentIndex(useSyncExternalStore(store.subscribe, store.get), count);
}
