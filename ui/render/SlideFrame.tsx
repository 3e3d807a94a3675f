// The one view that draws a slide: theme variables, the optional bars with
// their texts and logo, the layout, references and background image. Every
// host puts it in a box of the design size and scales that box.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { SlideRenderContext, type Slide, type SlideRenderContextValue } from "../deck";
import { openUrl } from "../shell";
import {
  defaultTheme,
  fillTemplate,
  isLightColor,
  mermaidInitDirective,
  themeCssVars,
  type TemplateFields,
  type Theme,
} from "../themes";
import { SlideContent } from "./layouts";
import { safeMediaSrc } from "./media";
import { cssString } from "./mediaPaths";
import "./slide.css";

export interface AspectRatio {
  w: number;
  h: number;
}

/** The front matter's `aspect_ratio`: "4:3" and "16:10" are known, anything else is 16:9. */
export function parseAspectRatio(value: unknown): AspectRatio {
  if (value === "4:3") return { w: 4, h: 3 };
  if (value === "16:10") return { w: 16, h: 10 };
  return { w: 16, h: 9 };
}

export const designWidth = 960;

/** The size a slide is laid out at, in CSS pixels. */
export function designSize(aspect: AspectRatio): { width: number; height: number } {
  return { width: designWidth, height: Math.round((designWidth * aspect.h) / aspect.w) };
}

/**
 * A bar text cut at every "|" with its fields filled: nothing when every
 * segment is empty, one text for one segment, else exactly three parts
 * (left, centre, and the rest joined for the right).
 */
export function barTextParts(text: unknown, fields: TemplateFields): string[] {
  if (typeof text !== "string") return [];
  const segments = text.split("|").map((s) => fillTemplate(s.trim(), fields));
  if (segments.every((s) => s === "")) return [];
  if (segments.length === 1) return segments;
  return [segments[0], segments[1], segments.slice(2).join(" | ")];
}

export type LogoPlacement = "header" | "footer" | "float";
const LOGO_POSITIONS = ["top-left", "top-right", "bottom-left", "bottom-right"];

/** Where a theme's logo goes; positions outside the four known ones count as the default, top right. */
export function logoPlacement(theme: Theme): { placement: LogoPlacement; position: string } {
  const position = LOGO_POSITIONS.includes(theme.logo_position) ? theme.logo_position : "top-right";
  const top = position.startsWith("top-");
  if (top && theme.header.show === true) return { placement: "header", position };
  if (!top && theme.footer.show === true) return { placement: "footer", position };
  return { placement: "float", position };
}

/**
 * The theme's variables as a style for an element that holds many frames
 * drawn with `themeFromHost`. Set once there rather than on every frame: the
 * engine keeps a good part of what a frame's own copy of them cost for a
 * while after the frame has gone, so a long strip scrolled through grew by
 * about 10 KB for every thumbnail it had shown.
 */
export function themeVarsStyle(theme: Theme): CSSProperties {
  return themeCssVars(theme) as CSSProperties;
}

export interface SlideFrameProps {
  slide: Slide;
  theme?: Theme;
  slideNumber?: number;
  totalSlides?: number;
  docTitle?: string;
  docDate?: string;
  scale?: number;
  isThumbnail?: boolean;
  hideOverflowBadge?: boolean;
  /**
   * The host sets the theme's variables on an ancestor shared by many frames
   * (`themeVarsStyle`), and the frame does not repeat them.
   */
  themeFromHost?: boolean;
  /** Diagrams the page has drawn already are copied from the diagram cache (the exports' slides). */
  diagramsFromCache?: boolean;
  onAllDiagramsReady?: () => void;
  onNavigateTo?: (slideIndex: number) => void;
}

function BarText({ parts, className }: { parts: string[]; className: string }) {
  if (parts.length === 0) return null;
  if (parts.length === 1) return <div className={className}>{parts[0]}</div>;
  return (
    <div className={`${className} sl-bar-parts`}>
      {parts.map((part, i) => (
        <span key={i}>{part}</span>
      ))}
    </div>
  );
}

export function SlideFrame({
  slide,
  theme = defaultTheme,
  slideNumber,
  totalSlides,
  docTitle = "",
  docDate = "",
  scale = 1,
  isThumbnail,
  hideOverflowBadge = false,
  themeFromHost = false,
  diagramsFromCache = false,
  onAllDiagramsReady,
  onNavigateTo,
}: SlideFrameProps) {
  const thumbnail = isThumbnail ?? scale !== 1;

  // Diagram readiness: every diagram view reports once per render attempt.
  const diagramCount = slide.elements.filter((el) => el.type === "mermaid").length;
  const reported = useRef(0);
  const readyRef = useRef(onAllDiagramsReady);
  readyRef.current = onAllDiagramsReady;
  const countRef = useRef(diagramCount);
  countRef.current = diagramCount;
  const onDiagramReady = useCallback(() => {
    reported.current += 1;
    if (reported.current >= countRef.current) readyRef.current?.();
  }, []);
  useEffect(() => {
    if (diagramCount === 0) onAllDiagramsReady?.();
  }, [diagramCount, onAllDiagramsReady]);

  const codeBackground = theme.colors.code_bg;
  const hasReadyListener = onAllDiagramsReady !== undefined;
  const context = useMemo<SlideRenderContextValue>(
    () => ({
      isThumbnail: thumbnail,
      hideOverflowBadge,
      textColor: theme.colors.text,
      mermaidInit: mermaidInitDirective(theme),
      tocNumbered: theme.toc.numbered !== false,
      diagramsFromCache,
      onDiagramReady: hasReadyListener ? onDiagramReady : undefined,
      onNavigateTo,
    }),
    // Only whether the host listens matters here: the callback itself is
    // read through a ref, so a host may pass a new one on every render.
    [thumbnail, hideOverflowBadge, theme, diagramsFromCache, hasReadyListener, onDiagramReady, onNavigateTo],
  );

  const style = useMemo(() => {
    const s: Record<string, string> = themeFromHost ? {} : { ...themeCssVars(theme) };
    if (scale !== 1) {
      s.transform = `scale(${scale})`;
      s.transformOrigin = "top left";
    }
    return s as CSSProperties;
  }, [theme, scale, themeFromHost]);

  const fields: TemplateFields = { title: docTitle, date: docDate, slideNumber, totalSlides };
  const headerShown = theme.header.show === true;
  const footerShown = theme.footer.show === true;
  const headerParts = headerShown ? barTextParts(theme.header.text, fields) : [];
  const footerParts = footerShown ? barTextParts(theme.footer.text, fields) : [];

  const logoSrc = theme.logo ? safeMediaSrc(theme.logo, "image") : "";
  const { placement, position } = logoPlacement(theme);
  const pushedToEnd = position.endsWith("-right");
  const logoStyle: CSSProperties = { opacity: theme.logo_opacity };
  const barLogoStyle: CSSProperties = pushedToEnd ? { ...logoStyle, marginLeft: "auto", order: 2 } : logoStyle;

  let contentStyle: CSSProperties | undefined;
  const background = slide.backgroundImage;
  const backgroundSrc = background ? safeMediaSrc(background.src, "image") : "";
  if (background && backgroundSrc) {
    contentStyle = {
      backgroundImage: `url(${cssString(backgroundSrc)})`,
      backgroundSize: background.size === "contain" ? "contain" : "cover",
      backgroundPosition: "center",
      backgroundRepeat: "no-repeat",
    };
  }

  const onClick = (e: ReactMouseEvent<HTMLDivElement>) => {
    const target = e.target as Element | null;
    const link = target?.closest?.("a[href], area[href]");
    if (!link || !e.currentTarget.contains(link)) return;
    const href = link.getAttribute("href");
    if (!href || href === "#") return;
    e.preventDefault();
    e.stopPropagation();
    if (thumbnail) return;
    try {
      void openUrl(href).catch(() => undefined);
    } catch {
      // No bridge: nothing opens the address.
    }
  };

  const codeScheme = isLightColor(codeBackground) ? "light" : "dark";
  return (
    <div
      className={`slide-frame${themeFromHost ? " slide-frame--host-theme" : ""} layout-${slide.layout}`}
      data-layout={slide.layout}
      data-code-scheme={codeScheme}
      style={style}
      onClick={onClick}
    >
      <SlideRenderContext.Provider value={context}>
        {headerShown && (
          <div className="sl-header-bar">
            {logoSrc && placement === "header" && (
              <img className="sl-logo" src={logoSrc} alt="Logo" style={barLogoStyle} />
            )}
            <BarText parts={headerParts} className="sl-header-text" />
          </div>
        )}
        {logoSrc && placement === "float" && (
          <img className={`sl-logo-float pos-${position}`} src={logoSrc} alt="Logo" style={logoStyle} />
        )}
        <div className={contentStyle ? "sl-content-area sl-content-area--bg" : "sl-content-area"} style={contentStyle}>
          <SlideContent slide={slide} />
          {slide.references.length > 0 && (
            <div className="sl-references">
              {slide.references.map((text, i) => (
                <div key={i} className="sl-reference">
                  {text}
                </div>
              ))}
            </div>
          )}
        </div>
        {footerShown && (
          <div className="sl-footer-bar">
            {logoSrc && placement === "footer" && (
              <img className="sl-logo-footer" src={logoSrc} alt="Logo" style={barLogoStyle} />
            )}
            <BarText parts={footerParts} className="sl-footer-text" />
            {theme.footer.show_slide_number === true && slideNumber !== undefined && (
              <span className="sl-slide-num">{slideNumber}</span>
            )}
          </div>
        )}
      </SlideRenderContext.Provider>
    </div>
  );
}
