// A page that draws every slide of one deck, as thumbnails and at full
// size, for checking themes and the renderer by eye and from end-to-end
// tests: gallery.html?deck=<absolute path>&theme=<id>.
import { StrictMode, useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "../../boot/ErrorBoundary";
import { loadTypesetter, parseDeck, type Deck, type Slide } from "../../deck";
import { convertFileSrc, invoke } from "../../shell";
import {
  builtInThemes,
  effectiveTheme,
  isDisplayableLogoUrl,
  sanitizeThemeOverrides,
  themeLogoSource,
  type Theme,
} from "../../themes";
import { registerBundledFonts, registerRemoteFont } from "../fonts";
import { imageMimeType, parentDir } from "../mediaPaths";
import { useResolvedSlides } from "../mediaPreload";
import { designSize, parseAspectRatio, SlideFrame } from "../SlideFrame";
import "./gallery.css";

const thumbnailScale = 0.25;
const noSlides: Slide[] = [];

function text(value: unknown): string {
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}

function useDeck(path: string): { deck: Deck | null; error: string } {
  const [state, setState] = useState<{ deck: Deck | null; error: string }>({ deck: null, error: "" });
  useEffect(() => {
    if (!path) {
      setState({ deck: null, error: "No deck: add ?deck=<absolute path> to the address." });
      return;
    }
    // The deck reader typesets inline maths as it reads.
    Promise.all([invoke<string>("read_file", { path }), loadTypesetter().catch(() => null)]).then(
      ([content]) => setState({ deck: parseDeck(content), error: "" }),
      (error) => setState({ deck: null, error: String(error) }),
    );
  }, [path]);
  return state;
}

function useLogo(source: string | undefined): string | undefined {
  const [logo, setLogo] = useState<string | undefined>(undefined);
  useEffect(() => {
    if (!source) return setLogo(undefined);
    if (isDisplayableLogoUrl(source)) return setLogo(source);
    let current = true;
    invoke<string>("read_file_b64", { path: source }).then(
      (data) => current && setLogo(`data:${imageMimeType(source)};base64,${data}`),
      () => current && setLogo(undefined),
    );
    return () => {
      current = false;
    };
  }, [source]);
  return logo;
}

function useThemeFonts(theme: Theme): void {
  useEffect(() => {
    if (theme.bundledFonts && theme.bundledFonts.length > 0) registerBundledFonts(theme.bundledFonts);
    for (const font of theme.remoteFonts ?? []) {
      invoke<string>("download_and_cache_font", { url: font.url, sha256: font.sha256 }).then(
        (path) => registerRemoteFont(font.family, path, font.weight, font.style, font.sha256, convertFileSrc),
        (error) => console.warn(`[wexa] remote font "${font.family}" failed: ${error}`),
      );
    }
  }, [theme.id]);
}

interface ShownSlideProps {
  slide: Slide;
  position: number;
  total: number;
  theme: Theme;
  deck: Deck;
  scale: number;
}

function ShownSlide({ slide, position, total, theme, deck, scale }: ShownSlideProps) {
  const size = designSize(parseAspectRatio(deck.frontmatter.aspect_ratio));
  const [diagramsReady, setDiagramsReady] = useState(false);
  return (
    <section
      className="gallery-slide"
      data-position={position}
      data-size={scale === 1 ? "full" : "thumbnail"}
      data-hidden={slide.hidden ? "1" : "0"}
      data-diagrams-ready={diagramsReady ? "1" : "0"}
    >
      <div className="gallery-box" style={{ width: size.width * scale, height: size.height * scale }}>
        <div className="gallery-design" style={{ width: size.width, height: size.height }}>
          <ErrorBoundary fallback={<div className="gallery-error">This slide failed to render.</div>}>
            <SlideFrame
              slide={slide}
              theme={theme}
              slideNumber={position + 1}
              totalSlides={total}
              docTitle={text(deck.frontmatter.title)}
              docDate={text(deck.frontmatter.date)}
              scale={scale}
              onAllDiagramsReady={() => setDiagramsReady(true)}
            />
          </ErrorBoundary>
        </div>
      </div>
      <div className="gallery-label">
        {position + 1}. {slide.title || "(no title)"} · {slide.layout}
        {slide.hidden ? " · hidden" : ""}
      </div>
    </section>
  );
}

function Gallery() {
  const params = new URLSearchParams(window.location.search);
  const deckPath = params.get("deck") ?? "";
  const { deck, error } = useDeck(deckPath);
  const overrides = useMemo(() => sanitizeThemeOverrides(deck?.frontmatter.theme_overrides), [deck]);
  const themeId = params.get("theme") ?? text(deck?.frontmatter.theme);
  const logo = useLogo(themeLogoSource(builtInThemes, themeId, overrides));
  const theme = useMemo(() => effectiveTheme(builtInThemes, themeId, overrides, logo), [themeId, overrides, logo]);
  useThemeFonts(theme);
  const slides = useResolvedSlides(deck?.slides ?? noSlides, deckPath ? parentDir(deckPath) : "");

  useEffect(() => {
    if (deck) document.documentElement.dataset.galleryDeck = "1";
  }, [deck]);

  if (error) return <div className="gallery-root gallery-error">{error}</div>;
  if (!deck) return <div className="gallery-root">Loading…</div>;
  const shown = (scale: number) =>
    slides.map((slide, i) => (
      <ShownSlide key={i} slide={slide} position={i} total={slides.length} theme={theme} deck={deck} scale={scale} />
    ));
  return (
    <div className="gallery-root" data-theme={theme.id}>
      <h1 className="gallery-heading">
        {deckPath} · {theme.name}
      </h1>
      <div className="gallery-strip">{shown(thumbnailScale)}</div>
      <div className="gallery-full">{shown(1)}</div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
