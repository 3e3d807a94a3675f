// The views of single slide elements. Deck text reaches the page only as the
// deck model's restricted HTML or as React text; library output (highlighted
// code, typeset math) is inserted as markup, the libraries escape the text.
import "katex/dist/katex.min.css";
import { useContext, useEffect, useMemo, useState, useSyncExternalStore, type CSSProperties, type MouseEvent, type ReactNode } from "react";
import QRCode from "react-qr-code";
import { ErrorBoundary } from "../boot/ErrorBoundary";
import { loadTypesetter, onTypesetterLoaded, SlideRenderContext, textNeedsTypesetter, typesetter, typesetterLoaded, type CalloutType, type ListItem, type Slide, type SlideElement } from "../deck";
import { useTranslator } from "../i18n";
import { codeLanguagePending, highlightCode, loadCodeLanguage } from "./codeHighlight";
import { MermaidDiagram } from "./MermaidDiagram";
import { openInBrowser, safeMediaSrc } from "./media";
import "./slide.css";
import "./code.css";

type ElementOf<T extends SlideElement["type"]> = Extract<SlideElement, { type: T }>;

const html = (markup: string) => ({ __html: markup });

// --- paragraphs ----------------------------------------------------------------------

// A heading or a rule under the title is kept as a paragraph element whose
// HTML is that block. A `p` around it would be closed by the HTML parser
// when an export writes the slide out and reads it again, and the rules for
// the paragraph would no longer reach the block.
const BLOCK_HTML = /^<(?:h[1-6]|hr)\b/i;

/** A paragraph element's HTML in a paragraph, or in a box when the HTML is itself a block. */
export function ParagraphView({ className, markup }: { className: string; markup: string }) {
  const Tag = BLOCK_HTML.test(markup) ? "div" : "p";
  return <Tag className={className} dangerouslySetInnerHTML={html(markup)} />;
}

// --- images -------------------------------------------------------------------------

const SIZE = /^\d+(?:\.\d+)?(?:px|%|em|rem|cqi|vw)$/;

/** The image title read as a width (`"40%"`, `"250px"`), or null when it is no size. */
export function imageSize(title: string | undefined): string | null {
  if (title === undefined) return null;
  const t = title.trim();
  return SIZE.test(t) ? t : null;
}

function ImageView({ el }: { el: ElementOf<"image"> }) {
  const size = imageSize(el.title);
  return (
    <div className={size ? "sl-img-wrap sl-img-wrap--user" : "sl-img-wrap"}>
      <img
        className="sl-img"
        src={safeMediaSrc(el.src, "image") || undefined}
        alt={el.alt}
        style={size ? { width: size, height: "auto" } : undefined}
      />
    </div>
  );
}

// --- lists --------------------------------------------------------------------------

function ListItems({ items }: { items: readonly ListItem[] }) {
  return (
    <>
      {items.map((item, i) => (
        <li key={i}>
          <span dangerouslySetInnerHTML={html(item.html)} />
          {item.children.length > 0 && (
            <ul className="sl-list sl-list--nested">
              <ListItems items={item.children} />
            </ul>
          )}
        </li>
      ))}
    </>
  );
}

function ListView({ el }: { el: ElementOf<"list"> }) {
  return el.ordered ? (
    <ol className="sl-list" start={el.numberStart ? el.numberStart + 1 : undefined}>
      <ListItems items={el.items} />
    </ol>
  ) : (
    <ul className="sl-list">
      <ListItems items={el.items} />
    </ul>
  );
}

// --- callouts and quotes ---------------------------------------------------------------

const CALLOUT_TYPES: readonly CalloutType[] = ["note", "tip", "warning", "danger", "info"];

const dot = (cx: number, cy: number) => <circle cx={cx} cy={cy} r={0.5} fill="currentColor" />;

const CALLOUT_DRAWINGS: Record<CalloutType, ReactNode> = {
  note: (
    <>
      <path d="M4 4h13l3 3v13H4z" />
      <path d="M8 9h8M8 13h8M8 17h5" />
    </>
  ),
  info: (
    <>
      <circle cx={12} cy={12} r={9} />
      <line x1={12} y1={11} x2={12} y2={16} />
      {dot(12, 7.5)}
    </>
  ),
  tip: (
    <>
      <path d="M9 18h6M10 21h4" />
      <path d="M12 3a6 6 0 0 0-3.5 10.9c.5.4.8 1 .8 1.6v.5h5.4v-.5c0-.6.3-1.2.8-1.6A6 6 0 0 0 12 3Z" />
    </>
  ),
  warning: (
    <>
      <path d="M12 3 2 20h20L12 3Z" />
      <line x1={12} y1={10} x2={12} y2={15} />
      {dot(12, 17.5)}
    </>
  ),
  danger: (
    <>
      <path d="M8 3h8l5 5v8l-5 5H8l-5-5V8l5-5Z" />
      <line x1={12} y1={8} x2={12} y2={13} />
      {dot(12, 16)}
    </>
  ),
};

export function CalloutIcon({ type }: { type: CalloutType }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {CALLOUT_DRAWINGS[type]}
    </svg>
  );
}

function QuoteView({ el }: { el: ElementOf<"blockquote"> }) {
  if (el.calloutType) {
    // The class is built from the fixed list, never from the element's text.
    const type = CALLOUT_TYPES.includes(el.calloutType) ? el.calloutType : "note";
    return (
      <div className={`sl-callout sl-callout--${type}`}>
        <div className="sl-callout__title">
          <span className="sl-callout__icon">
            <CalloutIcon type={type} />
          </span>
          {el.title ?? ""}
        </div>
        {el.html !== "" && <div className="sl-callout__body" dangerouslySetInnerHTML={html(el.html)} />}
      </div>
    );
  }
  return (
    <blockquote className="sl-blockquote">
      {el.html !== "" ? <div dangerouslySetInnerHTML={html(el.html)} /> : <p>{el.text}</p>}
      {el.attribution && <cite>{`— ${el.attribution}`}</cite>}
    </blockquote>
  );
}

// --- tables ---------------------------------------------------------------------------

const ALIGNS = new Set(["left", "right", "center"]);

function TableView({ el }: { el: ElementOf<"table"> }) {
  const cellStyle = (col: number): CSSProperties | undefined => {
    const a = el.align[col];
    return a && ALIGNS.has(a) ? { textAlign: a } : undefined;
  };
  return (
    <table className="sl-table">
      <thead>
        <tr>
          {el.headers.map((cell, c) => (
            <th key={c} style={cellStyle(c)} dangerouslySetInnerHTML={html(cell)} />
          ))}
        </tr>
      </thead>
      <tbody>
        {el.rows.map((row, r) => (
          <tr key={r}>
            {row.map((cell, c) => (
              <td key={c} style={cellStyle(c)} dangerouslySetInnerHTML={html(cell)} />
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// --- code and math ------------------------------------------------------------------------

export function CodeBlock({ lang, value }: { lang: string; value: string }) {
  // A language loaded on first use colours the block once it is there.
  const [loaded, setLoaded] = useState(0);
  useEffect(() => {
    if (!codeLanguagePending(lang)) return;
    let live = true;
    void loadCodeLanguage(lang).then((done) => {
      if (done && live) setLoaded((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [lang]);
  const coloured = useMemo(() => highlightCode(lang, value), [lang, value, loaded]);
  return (
    <pre>
      <code className={lang !== "" ? `language-${lang}` : undefined} dangerouslySetInnerHTML={html(coloured)} />
    </pre>
  );
}

/**
 * Typeset TeX; null when the typesetter itself fails, undefined while it is
 * still loading. Commands that need trust stay inert.
 */
export function typesetMath(value: string, display: boolean): string | null | undefined {
  const katex = typesetter();
  if (!katex) return undefined;
  try {
    return katex.renderToString(value, { displayMode: display, throwOnError: false, trust: false, strict: "ignore" });
  } catch {
    return null;
  }
}

/** Loads the typesetter when one of `slides` may show maths (always between dollar signs). */
export async function loadMaths(slides: readonly Slide[]): Promise<void> {
  if (slides.some((s) => textNeedsTypesetter(s.raw))) await loadTypesetter().catch(() => {});
}

export function MathView({ value, display, typeset: given }: { value: string; display: boolean; typeset?: string }) {
  // The main window's deck waits for the typesetter before it has maths to
  // show; slides handed over whole (the audience window's) draw their maths
  // once it is there. A formula typeset where the slide was read needs none.
  const ready = useSyncExternalStore(onTypesetterLoaded, typesetterLoaded, typesetterLoaded);
  useEffect(() => {
    if (!ready && given === undefined) loadTypesetter().catch((e) => console.error("[wexa] the maths typesetter failed to load:", e));
  }, [ready, given]);
  const typeset = useMemo(() => given ?? typesetMath(value, display), [value, display, ready, given]);
  if (typeset === undefined) return <span />;
  if (typeset === null) return <code>{value}</code>;
  return <span dangerouslySetInnerHTML={html(typeset)} />;
}

// --- progress and contents ------------------------------------------------------------------

export function clampProgress(value: number): number {
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

export function ProgressBar({ element }: { element: ElementOf<"progress"> }) {
  const value = clampProgress(element.value);
  return (
    <div className="sl-progress">
      <div className="sl-progress__header">
        <span className="sl-progress__label">{element.label}</span>
        <span className="sl-progress__pct">{`${value}%`}</span>
      </div>
      <div className="sl-progress__track">
        <div className="sl-progress__fill" style={{ width: `${value}%` }} />
      </div>
    </div>
  );
}

export function TocView({ element }: { element: ElementOf<"toc"> }) {
  const { isThumbnail, tocNumbered, onNavigateTo } = useContext(SlideRenderContext);
  const t = useTranslator();
  if (element.entries.length === 0) {
    return (
      <p className="sl-para" style={{ opacity: 0.5, fontStyle: "italic" }}>
        {t("preview.noTitledSlidesFound")}
      </p>
    );
  }
  const items = element.entries.map((entry, i) => (
    <li key={i}>
      {!isThumbnail && onNavigateTo ? (
        <button
          type="button"
          className="sl-toc-link"
          onClick={(e) => {
            e.stopPropagation();
            onNavigateTo(entry.index);
          }}
        >
          {entry.title}
        </button>
      ) : (
        <span>{entry.title}</span>
      )}
    </li>
  ));
  return tocNumbered ? (
    <ol className="sl-list sl-list--toc sl-list--toc-ordered" start={(element.numberStart ?? 0) + 1}>
      {items}
    </ol>
  ) : (
    <ul className="sl-list sl-list--toc">{items}</ul>
  );
}

// --- embeds ------------------------------------------------------------------------------

/** Where the video site serves its thumbnails. */
export const youtubeImageHost = "https://img.youtube.com";

const VIDEO_ID = /^[A-Za-z0-9_-]{1,64}$/;
const ID_FROM_QUERY = /[?&]v=([^&#]+)/;
const ID_FROM_SHORT_LINK = /(?:^|\/\/)(?:www\.)?youtu\.be\/([^?&#]+)/i;
const ID_FROM_EMBED = /(?:^|\/\/)(?:[a-z0-9-]+\.)*youtube\.com\/embed\/([^?&#]+)/i;

/** The video id of a YouTube address, or null when none is recognisable. */
export function youtubeVideoId(url: string): string | null {
  for (const rule of [ID_FROM_QUERY, ID_FROM_SHORT_LINK, ID_FROM_EMBED]) {
    const m = rule.exec(url);
    if (m) return VIDEO_ID.test(m[1]) ? m[1] : null;
  }
  return null;
}

export function youtubeThumbnailUrl(id: string): string {
  return `${youtubeImageHost}/vi/${id}/mqdefault.jpg`;
}

function openOnClick(url: string) {
  return (e: MouseEvent) => {
    e.stopPropagation();
    openInBrowser(url);
  };
}

export function YoutubeEmbed({ element }: { element: ElementOf<"youtube"> }) {
  const { isThumbnail } = useContext(SlideRenderContext);
  const t = useTranslator();
  const id = youtubeVideoId(element.url);
  return (
    <div
      className={isThumbnail ? "sl-youtube" : "sl-youtube sl-youtube--clickable"}
      title={isThumbnail ? undefined : t("preview.openInBrowserTitle", { url: element.url })}
      onClick={isThumbnail ? undefined : openOnClick(element.url)}
    >
      {id ? (
        <img className="sl-youtube__thumb" src={youtubeThumbnailUrl(id)} alt={element.label} />
      ) : (
        <div className="sl-youtube__placeholder">{t("preview.youtubePlaceholder")}</div>
      )}
      <div className="sl-youtube__label">{element.label}</div>
      {!isThumbnail && <div className="sl-youtube__open-hint">{t("preview.clickToOpenInBrowser")}</div>}
    </div>
  );
}

export function VideoEmbed({ element }: { element: ElementOf<"video"> }) {
  const { isThumbnail } = useContext(SlideRenderContext);
  return (
    <div className="sl-video" onClick={(e) => e.stopPropagation()}>
      <video
        className="sl-video__player"
        src={safeMediaSrc(element.src, "video") || undefined}
        controls={!isThumbnail}
        preload="metadata"
        playsInline
      />
      {element.label !== "" && <div className="sl-video__label">{element.label}</div>}
    </div>
  );
}

function logQrFailure(error: unknown) {
  console.error("Poll QR code failed to render:", error);
}

export function PollEmbed({ element }: { element: ElementOf<"poll"> }) {
  const { isThumbnail, textColor } = useContext(SlideRenderContext);
  const t = useTranslator();
  if (isThumbnail) {
    return (
      <div className="sl-poll">
        <div className="sl-poll__icon">📊</div>
        <div className="sl-poll__label">{element.label}</div>
      </div>
    );
  }
  return (
    <div
      className="sl-poll sl-poll--clickable"
      title={t("preview.openInBrowserTitle", { url: element.url })}
      onClick={openOnClick(element.url)}
    >
      <ErrorBoundary
        fallback={<div className="sl-poll__qr-error">{t("preview.pollQrUnavailable")}</div>}
        onError={logQrFailure}
      >
        <div className="sl-poll__qr">
          <QRCode value={element.url} size={160} bgColor="transparent" fgColor={textColor} />
        </div>
      </ErrorBoundary>
      <div className="sl-poll__label">{element.label}</div>
      <div className="sl-poll__url">{element.url}</div>
      <div className="sl-poll__open-hint">{t("preview.clickToOpenInBrowser")}</div>
    </div>
  );
}

// --- dispatch ------------------------------------------------------------------------------

export function ElementView({ element }: { element: SlideElement }) {
  switch (element.type) {
    case "paragraph":
      return <ParagraphView className="sl-para" markup={element.html} />;
    case "list":
      return <ListView el={element} />;
    case "image":
      return <ImageView el={element} />;
    case "blockquote":
      return <QuoteView el={element} />;
    case "table":
      return <TableView el={element} />;
    case "code":
      return (
        <div className="sl-code-inline">
          {element.lang !== "" && <div className="sl-code__lang">{element.lang}</div>}
          <CodeBlock lang={element.lang} value={element.value} />
        </div>
      );
    case "mermaid":
      return <MermaidDiagram value={element.value} />;
    case "math":
      return (
        <div className={element.display ? "sl-math sl-math--display" : "sl-math"}>
          <MathView value={element.value} display={element.display} typeset={element.html} />
        </div>
      );
    case "progress":
      return <ProgressBar element={element} />;
    case "toc":
      return <TocView element={element} />;
    case "youtube":
      return <YoutubeEmbed element={element} />;
    case "video":
      return <VideoEmbed element={element} />;
    case "poll":
      return <PollEmbed element={element} />;
    default:
      return null;
  }
}

export function ElementList({ elements }: { elements: readonly SlideElement[] }) {
  return (
    <>
      {elements.map((element, i) => (
        <ElementView key={i} element={element} />
      ))}
    </>
  );
}

