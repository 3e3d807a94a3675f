// The slide strip: every slide as a live, scaled thumbnail, the current one
// outlined, reordering by dragging, and a context menu of slide operations.
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { extractBackground, type Slide } from "../../deck";
import { useTranslator } from "../../i18n";
import { designSize, designWidth, SlideFrame, themeVarsStyle, type AspectRatio } from "../../render";
import type { Theme } from "../../themes";
import { flushSync } from "react-dom";
import { afterNextFrame } from "../../boot/nextFrame";
import { autoScrollStep, dropMarker } from "./dragging";
import { SlideContextMenu, type SlideMenuAction } from "./SlideContextMenu";
import "./strip.css";

export interface SlideStripCallbacks {
  onSelect(position: number): void;
  onReorder(from: number, to: number): void;
  onDuplicate(position: number): void;
  onToggleHidden(position: number): void;
  onSetBackground(position: number): void;
  onClearBackground(position: number): void;
  onDelete(position: number): void;
}

export interface SlidesPanelProps extends SlideStripCallbacks {
  /** The resolved slides, in deck order; unchanged slides keep their record. */
  slides: readonly Slide[];
  /** Position of the current slide. */
  currentSlide: number;
  effectiveTheme: Theme;
  docTitle: string;
  docDate: string;
  aspectRatio: AspectRatio;
  /** The document's first slides are still being read: no hint to open a file meanwhile. */
  reading?: boolean;
  /**
   * The slides are the start of a long deck whose text is still coming in:
   * they are drawn a few a turn as any others, not a whole screen at once,
   * while the page also takes in the rest of the text.
   */
  arriving?: boolean;
  /** Changes whenever another document is opened, restored or started. */
  documentGeneration?: number;
  /** Told the longest side of a thumbnail in device pixels whenever it changes. */
  onThumbnailPixels?: (pixels: number) => void;
}

/** The scale thumbnails start at, before the strip has been measured. */
export const initialThumbnailScale = 140 / designWidth;

/** The thumbnail scale for a strip whose content is `width` px wide. */
export function thumbnailScale(width: number): number {
  return Math.max(1 / designWidth, (width - 12) / designWidth);
}

/** Whether a slide's text holds a background line, whatever the line made of the slide. */
export function slideHasBackground(slide: Slide): boolean {
  return slide.backgroundImage !== undefined || extractBackground(slide.raw).background !== undefined;
}

/**
 * Which deck-wide values the theme's bars show. A thumbnail is handed only
 * those, so typing in the deck's first title (the document title when the
 * front matter has none) or adding a slide does not draw every slide again
 * when no bar shows the title or the count.
 */
export function barFieldsInUse(theme: Theme, docDate: string): { title: boolean; total: boolean } {
  const texts: string[] = [];
  if (theme.header.show === true && typeof theme.header.text === "string") texts.push(theme.header.text);
  if (theme.footer.show === true && typeof theme.footer.text === "string") texts.push(theme.footer.text);
  const shown = texts.join("\n");
  const title = shown.includes("{title}");
  // A filled-in title or date is searched for the later fields too.
  return { title, total: title || shown.includes("{total}") || docDate.includes("{total}") };
}

interface Drag {
  source: number;
  over: number | null;
}

interface MenuAt {
  position: number;
  x: number;
  y: number;
}

interface ThumbHandlers {
  mouseDown(position: number, e: ReactMouseEvent): void;
  click(position: number): void;
  contextMenu(position: number, e: ReactMouseEvent): void;
  toggleHidden(position: number): void;
}

// What every thumbnail shares without becoming a property: a change here must
// not re-render the thumbnails.
interface StripShared {
  /** Calls `onSeen` once when `el` first comes near the visible part of the list. */
  observe(el: Element, onSeen: () => void): () => void;
  lazy: boolean;
  /** How many more thumbnails in view this render may draw as they mount. */
  eagerLeft: number;
}

const StripContext = createContext<StripShared>({ observe: () => () => {}, lazy: false, eagerLeft: 0 });

// Thumbnails a little outside the list are drawn ahead of scrolling to them.
const lazyMargin = "300px 0px";
// Thumbnails that come into view together (a deck opened, a jump to its
// end) are drawn a few at a time: each turn draws until about this much of
// a frame is spent, then the page paints and the rest follow, so a screen of
// slides never holds the window in one long task.
const drawTurnMs = 24;
// What drawing one thumbnail is taken to cost (ms) until one has been timed.
const firstDrawCostMs = 8;

// Only the thumbnails in view and this far beyond are in the page: a long
// deck costs what one screen of it costs, and a thumbnail scrolled far away
// gives its drawing back.
const mountMargin = 600;
// A short deck keeps every thumbnail in the page, however wide the strip.
const alwaysMounted = 40;
// The list's padding above the first thumbnail, and what each thumbnail adds
// below its picture: its 2 px frame above and below and the 8 px gap.
const listPaddingTop = 8;
const thumbExtra = 12;

/** The height one thumbnail takes in the list, gap included. */
export function thumbnailPitch(designHeight: number, scale: number): number {
  return Math.round(designHeight * scale) + thumbExtra;
}

/**
 * The positions [first, end) within `margin` px of what a list scrolled to
 * `top` shows; a list not measured yet is taken to be as tall as the window.
 */
function rangeAround(count: number, pitch: number, top: number, height: number, margin: number): [number, number] {
  const shown = height > 0 ? height : typeof window !== "undefined" ? window.innerHeight : 1000;
  const from = Math.floor((top - listPaddingTop - margin) / pitch);
  const to = Math.ceil((top - listPaddingTop + shown + margin) / pitch);
  return [Math.max(0, Math.min(count, from)), Math.max(0, Math.min(count, to))];
}

/** The positions [first, end) to put in the page for a list scrolled to `top` that shows `height` px. */
export function mountedRange(count: number, pitch: number, top: number, height: number): [number, number] {
  if (count <= alwaysMounted) return [0, count];
  return rangeAround(count, pitch, top, height, mountMargin);
}

/** The positions [first, end) that the list shows at least in part. */
function visibleRange(count: number, pitch: number, top: number, height: number): [number, number] {
  return rangeAround(count, pitch, top, height, 0);
}

export function SlidesPanel(props: SlidesPanelProps) {
  const t = useTranslator();
  const { slides, currentSlide, effectiveTheme, docTitle, docDate, aspectRatio } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const [scale, setScale] = useState(initialThumbnailScale);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [view, setView] = useState({ top: 0, height: 0 });

  const callbacks = useRef<SlideStripCallbacks>(props);
  callbacks.current = props;
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  // Whether the list held no slides when it was last committed (a render
  // that is thrown away or run twice must not change it).
  const wasEmpty = useRef(true);
  useLayoutEffect(() => {
    wasEmpty.current = slides.length === 0;
  });
  // The current slide's scroll into view that waits for the strip (below).
  const pendingScroll = useRef<{ smooth: boolean } | null>(null);

  const attachList = useCallback((el: HTMLDivElement | null) => {
    listRef.current = el;
    setList(el);
  }, []);

  // Whether the thumbnails have their size from the strip's width yet; until
  // then the place of a thumbnail down the list is not known.
  const [measured, setMeasured] = useState(() => typeof ResizeObserver === "undefined");
  useEffect(() => {
    if (!list || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1]?.contentRect.width;
      if (width !== undefined && width > 0) {
        setScale(thumbnailScale(width));
        setMeasured(true);
      }
      setView({ top: list.scrollTop, height: list.clientHeight });
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [list]);

  const design = designSize(aspectRatio);
  const thumbnailPixels = Math.ceil(Math.max(design.width, design.height) * scale * (window.devicePixelRatio || 1));
  const { onThumbnailPixels } = props;
  useEffect(() => onThumbnailPixels?.(thumbnailPixels), [onThumbnailPixels, thumbnailPixels]);
  const pitch = thumbnailPitch(design.height, scale);
  const geometry = useRef({ pitch, count: slides.length });
  geometry.current = { pitch, count: slides.length };
  // A scroll re-renders the list only when it brings other thumbnails into the page.
  const measureView = useRef(() => {});
  useEffect(() => {
    if (!list) return;
    const measure = () =>
      setView((old) => {
        const next = { top: list.scrollTop, height: list.clientHeight };
        const { pitch: p, count } = geometry.current;
        const a = mountedRange(count, p, old.top, old.height);
        const b = mountedRange(count, p, next.top, next.height);
        return a[0] === b[0] && a[1] === b[1] && old.height === next.height ? old : next;
      });
    const onScroll = () => {
      // Where the user scrolls the strip meanwhile, it stays.
      pendingScroll.current = null;
      measure();
    };
    measureView.current = measure;
    measure();
    list.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      list.removeEventListener("scroll", onScroll);
      measureView.current = () => {};
    };
  }, [list]);
  // A scroll while every slide read so far was in the page changed nothing
  // then; once more of the deck is read (or the thumbnails change size) the
  // slides where the list now stands must come in, with no scroll to ask.
  useEffect(() => measureView.current(), [slides.length, pitch]);

  // The current thumbnail comes into view (nearest edge) whenever it becomes
  // current, and whenever a document is opened or restored, found by its
  // place in the list, as it may not be in the page. The scroll waits until
  // the strip holds that slide and has its size: a restored session names
  // its slide before the deck has been read that far. Opening jumps there;
  // moving within a deck glides. The user's own scroll meanwhile wins.
  useEffect(() => {
    pendingScroll.current = { smooth: pendingScroll.current?.smooth ?? true };
  }, [currentSlide]);
  useEffect(() => {
    pendingScroll.current = { smooth: false };
  }, [props.documentGeneration]);
  useEffect(() => {
    const el = listRef.current;
    const pending = pendingScroll.current;
    if (!el || !pending || dragRef.current !== null) return;
    const { pitch: p, count } = geometry.current;
    if (!measured || currentSlide >= count || el.clientHeight <= 0) return;
    pendingScroll.current = null;
    const top = listPaddingTop + currentSlide * p;
    const bottom = top + p - thumbExtra + 4;
    let target: number | null = null;
    if (top < el.scrollTop) target = top;
    else if (bottom > el.scrollTop + el.clientHeight) target = bottom - el.clientHeight;
    if (target === null) return;
    if (pending.smooth && typeof el.scrollTo === "function") el.scrollTo({ top: target, behavior: "smooth" });
    else el.scrollTop = target;
  }, [currentSlide, props.documentGeneration, list, slides.length, pitch, measured, view.height]);

  // One observer for the whole list draws each thumbnail when it first comes near view.
  const seen = useRef<{
    observer: IntersectionObserver | null;
    waiting: Map<Element, () => void>;
    due: Set<Element>;
    turnPending: boolean;
    gone: boolean;
    /** What drawing a thumbnail has lately cost, its commit and measuring included. */
    drawCost: number;
  }>({
    observer: null,
    waiting: new Map(),
    due: new Set(),
    turnPending: false,
    gone: false,
    drawCost: firstDrawCostMs,
  });
  useEffect(() => {
    const state = seen.current;
    state.gone = false;
    return () => {
      state.gone = true;
      state.observer?.disconnect();
      state.observer = null;
      state.waiting.clear();
      state.due.clear();
    };
  }, []);
  // Draws the thumbnails that came into view, first ones first, until the
  // turn's time is spent; the rest wait for the next frame.
  const drawTurn = useCallback(() => {
    const state = seen.current;
    const start = performance.now();
    for (const el of state.due) {
      state.due.delete(el);
      const draw = state.waiting.get(el);
      state.waiting.delete(el);
      state.observer?.unobserve(el);
      if (draw) {
        const before = performance.now();
        flushSync(draw);
        state.drawCost = 0.7 * state.drawCost + 0.3 * (performance.now() - before);
      }
      if (performance.now() - start >= drawTurnMs) break;
    }
    if (state.due.size === 0 || state.turnPending) return;
    state.turnPending = true;
    void afterNextFrame().then(() => {
      state.turnPending = false;
      if (!state.gone) drawTurn();
    });
  }, []);
  const lazy = typeof IntersectionObserver !== "undefined";
  const shared = useMemo<StripShared>(
    () => ({
      lazy,
      eagerLeft: 0,
      observe(el, onSeen) {
        const state = seen.current;
        if (!lazy) {
          onSeen();
          return () => {};
        }
        state.observer ??= new IntersectionObserver(
          (entries) => {
            for (const entry of entries) {
              if (entry.isIntersecting && state.waiting.has(entry.target)) state.due.add(entry.target);
            }
            if (!state.turnPending) drawTurn();
          },
          { root: listRef.current, rootMargin: lazyMargin },
        );
        state.waiting.set(el, onSeen);
        state.observer.observe(el);
        return () => {
          state.waiting.delete(el);
          state.due.delete(el);
          state.observer?.unobserve(el);
        };
      },
    }),
    [lazy, drawTurn],
  );

  // Handlers read the latest callbacks through refs, so they never change and
  // an unchanged slide's thumbnail is not drawn again.
  const handlers = useMemo<ThumbHandlers>(
    () => ({
      mouseDown(position, e) {
        if (e.button !== 0) return;
        setMenu(null);
        const next = { source: position, over: position };
        dragRef.current = next;
        setDrag(next);
      },
      click(position) {
        callbacks.current.onSelect(position);
      },
      contextMenu(position, e) {
        e.preventDefault();
        setMenu({ position, x: e.clientX, y: e.clientY });
      },
      toggleHidden(position) {
        callbacks.current.onToggleHidden(position);
      },
    }),
    [],
  );

  const dragging = drag !== null;
  useEffect(() => {
    if (!dragging) return;
    const body = document.body;
    const oldCursor = body.style.cursor;
    const oldSelect = body.style.userSelect;
    body.style.cursor = "grabbing";
    body.style.userSelect = "none";

    let pointer: { x: number; y: number } | null = null;
    const hitTest = () => {
      const el = listRef.current;
      if (!pointer || !el || typeof document.elementFromPoint !== "function") return;
      const hit = document.elementFromPoint(pointer.x, pointer.y)?.closest("[data-slide-position]");
      const over = hit && el.contains(hit) ? Number(hit.getAttribute("data-slide-position")) : null;
      const current = dragRef.current;
      if (current && current.over !== over) {
        const next = { ...current, over };
        dragRef.current = next;
        setDrag(next);
      }
    };
    let frame = 0;
    const tick = () => {
      const el = listRef.current;
      if (el && pointer) {
        const rect = el.getBoundingClientRect();
        const step = autoScrollStep(pointer.y, rect.top, rect.bottom);
        if (step !== 0) {
          el.scrollTop += step;
          hitTest();
        }
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);

    const onMove = (e: MouseEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
      hitTest();
    };
    const finish = (drop: boolean) => {
      const current = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (drop && current && current.over !== null && current.over !== current.source) {
        callbacks.current.onReorder(current.source, current.over);
      }
    };
    const onUp = () => finish(true);
    const onBlur = () => finish(false);
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    window.addEventListener("blur", onBlur);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      window.removeEventListener("blur", onBlur);
      body.style.cursor = oldCursor;
      body.style.userSelect = oldSelect;
    };
  }, [dragging]);

  const closeMenu = useCallback(() => setMenu(null), []);
  const chooseEntry = useCallback(
    (action: SlideMenuAction) => {
      const at = menu?.position;
      setMenu(null);
      if (at === undefined) return;
      const cb = callbacks.current;
      switch (action) {
        case "moveUp":
          if (at > 0) cb.onReorder(at, at - 1);
          break;
        case "moveDown":
          if (at < slides.length - 1) cb.onReorder(at, at + 1);
          break;
        case "duplicate":
          cb.onDuplicate(at);
          break;
        case "toggleHidden":
          cb.onToggleHidden(at);
          break;
        case "setBackground":
          cb.onSetBackground(at);
          break;
        case "clearBackground":
          cb.onClearBackground(at);
          break;
        case "delete":
          if (slides.length > 1) cb.onDelete(at);
          break;
      }
    },
    [menu, slides.length],
  );

  const fieldsInUse = useMemo(() => barFieldsInUse(effectiveTheme, docDate), [effectiveTheme, docDate]);
  const shownTitle = fieldsInUse.title ? docTitle : "";
  const shownTotal = fieldsInUse.total ? slides.length : 0;
  const menuSlide = menu ? slides[menu.position] : undefined;
  // Every thumbnail takes the theme and its size from the list rather than a
  // style of its own: the engine keeps part of what each thumbnail's own
  // declarations cost for a long while after the thumbnail has gone.
  const listStyle = useMemo(
    () =>
      ({
        ...themeVarsStyle(effectiveTheme),
        "--thumb-width": `${Math.round(designWidth * scale)}px`,
        "--thumb-height": `${Math.round(design.height * scale)}px`,
        "--thumb-design-width": `${designWidth}px`,
        "--thumb-design-height": `${design.height}px`,
        "--thumb-scale": String(scale),
      }) as CSSProperties,
    [effectiveTheme, scale, design.height],
  );
  const [first, end] = mountedRange(slides.length, pitch, view.top, view.height);
  // Thumbnails the list shows when they mount are drawn in that very commit,
  // as many as a turn's time allows at what drawing one has lately cost (the
  // commit that draws them measures each: timing the render alone let a
  // screen of them hold the window for a tenth of a second); the observer
  // would wait for a frame first.
  const [shownFirst, shownEnd] = visibleRange(slides.length, pitch, view.top, view.height);
  shared.eagerLeft = Math.max(1, Math.floor(drawTurnMs / seen.current.drawCost));
  // A list that was empty (a deck just opened) gets its whole first screen in
  // one commit: showing it in two turns costs a frame more than drawing it,
  // and nothing else on screen waits for this one.
  if (wasEmpty.current && slides.length > 0 && !props.arriving) shared.eagerLeft = Math.max(shared.eagerLeft, shownEnd - shownFirst);
  return (
    <div className="slides-panel">
      <div className="slides-panel-header">{t("layout.slidesPanelHeader")}</div>
      <div className="slides-panel-list" ref={attachList} style={listStyle}>
        {slides.length === 0 ? (
          !props.reading && <div className="slides-panel-empty">{t("layout.openFileHint")}</div>
        ) : (
          <StripContext.Provider value={shared}>
            <div className="slides-panel-spacer" style={{ height: first * pitch }} />
            {slides.slice(first, end).map((slide, offset) => {
              const position = first + offset;
              return (
                <Thumbnail
                  key={position}
                  slide={slide}
                  position={position}
                  eager={position >= shownFirst && position < shownEnd}
                  total={shownTotal}
                  current={position === currentSlide}
                  dragSource={drag?.source === position}
                  drop={drag ? dropMarker(position, drag.source, drag.over) : null}
                  theme={effectiveTheme}
                  docTitle={shownTitle}
                  docDate={docDate}
                  handlers={handlers}
                />
              );
            })}
            <div className="slides-panel-spacer" style={{ height: (slides.length - end) * pitch }} />
          </StripContext.Provider>
        )}
      </div>
      {menu && menuSlide && (
        <SlideContextMenu
          x={menu.x}
          y={menu.y}
          position={menu.position}
          slideCount={slides.length}
          hidden={menuSlide.hidden}
          hasBackground={slideHasBackground(menuSlide)}
          scrollHost={list}
          onChoose={chooseEntry}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}

interface ThumbnailProps {
  slide: Slide;
  position: number;
  /** Drawn as it mounts rather than once it is seen; read at mount only. */
  eager: boolean;
  total: number;
  current: boolean;
  dragSource: boolean;
  drop: "before" | "after" | null;
  theme: Theme;
  docTitle: string;
  docDate: string;
  handlers: ThumbHandlers;
}

const Thumbnail = memo(function Thumbnail(props: ThumbnailProps) {
  const { slide, position, current, handlers } = props;
  const t = useTranslator();
  const shared = useContext(StripContext);
  const boxRef = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState(() => !shared.lazy || (props.eager && shared.eagerLeft-- > 0));

  useEffect(() => {
    const el = boxRef.current;
    if (drawn || !el) return;
    return shared.observe(el, () => setDrawn(true));
  }, [drawn, shared]);

  const opacity = props.dragSource ? 0.4 : slide.hidden ? 0.45 : 1;
  const eyeTitle = t(slide.hidden ? "layout.showSlideTitle" : "layout.hideSlideTitle");
  return (
    <div
      ref={boxRef}
      className={`slide-thumb${current ? " slide-thumb--current" : ""}${slide.hidden ? " slide-thumb--hidden" : ""}`}
      data-slide-position={position}
      style={{ opacity }}
      onMouseDown={(e) => handlers.mouseDown(position, e)}
      onClick={() => handlers.click(position)}
      onContextMenu={(e) => handlers.contextMenu(position, e)}
    >
      {props.drop === "before" && <div className="slide-thumb-drop slide-thumb-drop--before" />}
      <div className="slide-thumb-clip">
        <div className="slide-thumb-scaled">
          {drawn && (
            <ThumbnailFrame
              slide={slide}
              theme={props.theme}
              slideNumber={position + 1}
              totalSlides={props.total}
              docTitle={props.docTitle}
              docDate={props.docDate}
            />
          )}
        </div>
      </div>
      <span className="slide-thumb-number">{position + 1}</span>
      <button
        type="button"
        className="slide-thumb-eye"
        title={eyeTitle}
        aria-label={eyeTitle}
        aria-pressed={slide.hidden}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          handlers.toggleHidden(position);
        }}
      >
        <EyeIcon struck={slide.hidden} />
      </button>
      {props.drop === "after" && <div className="slide-thumb-drop slide-thumb-drop--after" />}
    </div>
  );
});

interface ThumbnailFrameProps {
  slide: Slide;
  theme: Theme;
  slideNumber: number;
  totalSlides: number;
  docTitle: string;
  docDate: string;
}

// Kept apart from the thumbnail's box so that selection, dragging and
// resizing the strip leave the slide itself alone: it is drawn again only
// when its record (or the deck-wide values it shows) change.
const ThumbnailFrame = memo(function ThumbnailFrame(props: ThumbnailFrameProps) {
  return <SlideFrame {...props} isThumbnail themeFromHost />;
});

function EyeIcon({ struck }: { struck: boolean }) {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z" />
      <circle cx="12" cy="12" r="3" />
      {struck && <line x1="3" y1="3" x2="21" y2="21" />}
    </svg>
  );
}
