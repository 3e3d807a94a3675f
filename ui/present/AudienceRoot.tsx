import "./present.css";

import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { Slide } from "../deck";
import { LocaleProvider, useTranslator } from "../i18n";
import { designSize, registerBundledFonts, registerRemoteFont } from "../render";
import { loadSettings } from "../settings";
import { convertFileSrc, currentWindow, emit, emitTo, invoke, listen } from "../shell";
import { defaultTheme, type Theme } from "../themes";
import {
  audienceEvents,
  mainLabel,
  presentEvents,
  readBlankMode,
  readIndex,
  readLaser,
  type BlankMode,
  type PresentInitPayload,
} from "./protocol";
import { defaultLaserColor, LaserDot, positionOfSlide, SlideFade, useDesignScale, useSlideStack } from "./shared";

/** The full-screen audience window's view, in the locale of the stored settings. */
export function AudienceRoot() {
  const locale = useMemo(() => loadSettings().locale, []);
  return (
    <LocaleProvider locale={locale}>
      <AudienceApp />
    </LocaleProvider>
  );
}

// Only the snapshot's shape matters here; the main window built it.
function readInit(payload: unknown): PresentInitPayload | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Partial<PresentInitPayload>;
  if (!Array.isArray(p.slides) || typeof p.theme !== "object" || p.theme === null) return null;
  const ar = p.aspectRatio;
  const aspectRatio = ar && ar.w > 0 && ar.h > 0 ? ar : { w: 16, h: 9 };
  return {
    slides: p.slides,
    theme: p.theme,
    index: readIndex(p) ?? 0,
    aspectRatio,
    docTitle: typeof p.docTitle === "string" ? p.docTitle : "",
    docDate: typeof p.docDate === "string" ? p.docDate : "",
  };
}

const noSlides: readonly Slide[] = [];

// Input goes back to the main window, which decides; a lost send is harmless.
function toMain(event: string, payload: unknown) {
  void emitTo(mainLabel, event, payload).catch(() => {});
}

function useThemeFonts(theme: Theme | undefined) {
  useEffect(() => {
    if (!theme) return;
    if (theme.bundledFonts && theme.bundledFonts.length > 0) registerBundledFonts(theme.bundledFonts);
    for (const font of theme.remoteFonts ?? []) {
      invoke<string>("download_and_cache_font", { url: font.url, sha256: font.sha256 }).then(
        (localPath) => registerRemoteFont(font.family, localPath, font.weight, font.style, font.sha256, convertFileSrc),
        (e) => console.warn(`[wexa] remote font "${font.family}" failed: ${e instanceof Error ? e.message : String(e)}`),
      );
    }
  }, [theme]);
}

/**
 * Shows what the main window sends: the deck's snapshot, the position, the
 * laser and blank screens. It holds no document of its own and never moves
 * by itself; keys, wheel turns and slide links go back to the main window.
 */
export function AudienceApp() {
  const t = useTranslator();
  const [init, setInit] = useState<PresentInitPayload | null>(null);
  const [position, setPosition] = useState(0);
  const [laser, setLaser] = useState<{ x: number; y: number; color: string } | null>(null);
  const [blank, setBlank] = useState<BlankMode | null>(null);

  // Every listener is in place before the main window hears that we are ready.
  useEffect(() => {
    const stops = [
      listen(presentEvents.init, (e) => {
        const payload = readInit(e.payload);
        if (!payload) return;
        setInit(payload);
        setPosition(payload.index);
      }),
      listen(presentEvents.navigate, (e) => {
        const index = readIndex(e.payload);
        if (index !== null) setPosition(index);
      }),
      listen(presentEvents.exit, () => {
        void currentWindow()
          .close()
          .catch(() => {});
      }),
      listen(presentEvents.laser, (e) => setLaser(readLaser(e.payload, defaultLaserColor))),
      listen(presentEvents.blank, (e) => setBlank(readBlankMode(e.payload))),
    ];
    void emit(presentEvents.ready, null).catch(() => {});
    return () => {
      for (const stop of stops) stop();
    };
  }, []);

  useThemeFonts(init?.theme);

  const initialised = init !== null;
  useEffect(() => {
    if (!initialised) return;
    const onKey = (e: KeyboardEvent) => toMain(audienceEvents.key, { key: e.key });
    const onWheel = (e: WheelEvent) => toMain(audienceEvents.wheel, { deltaY: e.deltaY });
    window.addEventListener("keydown", onKey);
    window.addEventListener("wheel", onWheel, { passive: true });
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("wheel", onWheel);
    };
  }, [initialised]);

  const [boxRef, scale] = useDesignScale(initialised);
  const shownSlides = init?.slides ?? noSlides;
  const slidesRef = useRef(shownSlides);
  slidesRef.current = shownSlides;
  // A link on the slide asks the main window to go to the slide it names.
  const followLink = useCallback((slideIndex: number) => {
    const target = positionOfSlide(slidesRef.current, slideIndex);
    if (target >= 0) toMain(audienceEvents.navigate, { index: target });
  }, []);
  const stack = useSlideStack({
    slides: shownSlides,
    currentIndex: position,
    theme: init?.theme ?? defaultTheme,
    docTitle: init?.docTitle ?? "",
    docDate: init?.docDate ?? "",
    scale,
    slideH: designSize(init?.aspectRatio ?? { w: 16, h: 9 }).height,
    onNavigateTo: followLink,
  });

  const rootStyle: CSSProperties = {
    position: "fixed",
    inset: 0,
    background: "#000",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
  };

  if (!init) {
    return (
      <div className="audience-root audience-root--connecting" style={rootStyle}>
        <span style={{ color: "#2a2a2a", fontSize: 13 }}>{t("app.connecting")}</span>
      </div>
    );
  }

  const { slides, aspectRatio } = init;
  const slide = slides[position] as Slide | undefined;
  const boxStyle: CSSProperties = {
    position: "relative",
    width: `min(100vw, calc(100vh * ${aspectRatio.w} / ${aspectRatio.h}))`,
    aspectRatio: `${aspectRatio.w} / ${aspectRatio.h}`,
    overflow: "hidden",
  };

  return (
    <div className="audience-root" style={rootStyle}>
      {blank && (
        <div
          className="audience-blank"
          style={{ position: "absolute", inset: 0, zIndex: 10, background: blank === "white" ? "#fff" : "#000" }}
        />
      )}
      <div className="audience-slide" style={boxStyle}>
        <div ref={boxRef} style={{ position: "absolute", inset: 0 }}>
          {slide && (
            <>
              {stack.shown}
              <SlideFade key={position} />
              {laser && <LaserDot x={laser.x} y={laser.y} color={laser.color} />}
            </>
          )}
          {stack.ready}
        </div>
      </div>
    </div>
  );
}
