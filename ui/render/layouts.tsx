// The inside of a slide's content area, one arrangement per layout name.
// The layouts hold no state of their own beyond the shared column scale.
import { useCallback, useMemo, useState } from "react";
import { groupProgressBars, splitColumns, type Slide, type SlideElement } from "../deck";
import { AutoFit } from "./AutoFit";
import { CodeBlock, ElementList, ElementView, ParagraphView } from "./elements";
import { safeMediaSrc } from "./media";

type ElementOf<T extends SlideElement["type"]> = Extract<SlideElement, { type: T }>;

const TEXT_GROUP_TYPES = new Set<SlideElement["type"]>(["paragraph", "list", "progress"]);

/** A group whose elements are all paragraphs, lists or progress bars. */
export function isTextGroup(group: readonly SlideElement[]): boolean {
  return group.every((el) => TEXT_GROUP_TYPES.has(el.type));
}

function firstOf<T extends SlideElement["type"]>(elements: readonly SlideElement[], type: T): ElementOf<T> | undefined {
  return elements.find((el): el is ElementOf<T> => el.type === type);
}

function Heading({ title, className, always = false }: { title: string; className?: string; always?: boolean }) {
  if (title === "" && !always) return null;
  return <div className={className ? `sl-heading ${className}` : "sl-heading"}>{title}</div>;
}

function FillImage({ image, className }: { image: ElementOf<"image"> | undefined; className: string }) {
  if (!image) return null;
  return <img className={className} src={safeMediaSrc(image.src, "image") || undefined} alt={image.alt} />;
}

// --- layouts ----------------------------------------------------------------------------

function TitleLayout({ slide }: { slide: Slide }) {
  const { subtitles, others } = useMemo(
    () => ({
      subtitles: slide.elements.filter((el): el is ElementOf<"paragraph"> => el.type === "paragraph"),
      others: slide.elements.filter((el) => el.type !== "paragraph"),
    }),
    [slide.elements],
  );
  return (
    <div className="sl-title">
      <div className="sl-title__text">{slide.title}</div>
      {subtitles.length > 0 && (
        <div className="sl-title__subtitles">
          {subtitles.map((p, i) => (
            <ParagraphView key={i} className="sl-title__subtitle" markup={p.html} />
          ))}
        </div>
      )}
      {others.length > 0 && (
        <div className="sl-title__body">
          <ElementList elements={others} />
        </div>
      )}
    </div>
  );
}

function SectionLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-section">
      <div className="sl-section__text">{slide.title}</div>
    </div>
  );
}

function TitleContentLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-title-content">
      <Heading title={slide.title} />
      <AutoFit className="sl-body" elements={slide.elements} />
    </div>
  );
}

function TitleImageLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-title-image">
      <Heading title={slide.title} always />
      <div className="sl-ti-img">
        <FillImage image={firstOf(slide.elements, "image")} className="sl-img-fill" />
      </div>
    </div>
  );
}

function SplitLayout({ slide }: { slide: Slide }) {
  const { image, text, imageFirst } = useMemo(() => {
    const image = firstOf(slide.elements, "image");
    return {
      image,
      text: slide.elements.filter((el) => el.type !== "image"),
      imageFirst: !image || slide.elements[0] === image,
    };
  }, [slide.elements]);
  const imagePane = (
    <div key="image" className="sl-split__left">
      <FillImage image={image} className="sl-img-fill" />
    </div>
  );
  const textPane = <AutoFit key="text" className="sl-split__right" elements={text} />;
  return (
    <div className="sl-split">
      <Heading title={slide.title} className="sl-split__title" />
      <div className="sl-split__body">{imageFirst ? [imagePane, textPane] : [textPane, imagePane]}</div>
    </div>
  );
}

function FullBleedLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-full-bleed">
      <FillImage image={firstOf(slide.elements, "image")} className="sl-img-cover" />
    </div>
  );
}

function QuoteLayout({ slide }: { slide: Slide }) {
  const quote = firstOf(slide.elements, "blockquote");
  return (
    <div className="sl-quote">
      {quote && (
        <>
          <div className="sl-quote__mark">"</div>
          {quote.html !== "" ? (
            <div className="sl-quote__text" dangerouslySetInnerHTML={{ __html: quote.html }} />
          ) : (
            <div className="sl-quote__text">{quote.text}</div>
          )}
          {quote.attribution && <div className="sl-quote__attr">{`— ${quote.attribution}`}</div>}
        </>
      )}
    </div>
  );
}

/**
 * The two columns of a slide: around the first column break, else balanced
 * by size. A further break draws nothing; the text after it stays in the
 * right column.
 */
export function twoColumnContent(elements: readonly SlideElement[]): [SlideElement[], SlideElement[]] {
  const at = elements.findIndex((el) => el.type === "column-break");
  if (at < 0) return splitColumns(elements);
  return [elements.slice(0, at), elements.slice(at + 1).filter((el) => el.type !== "column-break")];
}

function TwoColumnLayout({ slide }: { slide: Slide }) {
  const [left, right] = useMemo(() => twoColumnContent(slide.elements), [slide.elements]);
  const [scales, setScales] = useState<[number, number]>([1, 1]);
  const onLeft = useCallback((s: number) => setScales((prev) => (prev[0] === s ? prev : [s, prev[1]])), []);
  const onRight = useCallback((s: number) => setScales((prev) => (prev[1] === s ? prev : [prev[0], s])), []);
  const shared = Math.min(scales[0], scales[1]);
  return (
    <div className="sl-two-col">
      <Heading title={slide.title} className="sl-two-col__title" />
      <div className="sl-two-col__body">
        <AutoFit className="sl-two-col__col" elements={left} minScale={shared} onNaturalScale={onLeft} />
        <div className="sl-two-col__divider" />
        <AutoFit className="sl-two-col__col" elements={right} minScale={shared} onNaturalScale={onRight} />
      </div>
    </div>
  );
}

/** The main (left) group and the groups stacked on the right. */
export function bspPanes(groups: readonly SlideElement[][]): { main: SlideElement[]; right: SlideElement[][] } {
  if (groups.length === 2 && !isTextGroup(groups[0]) && isTextGroup(groups[1])) {
    return { main: groups[1], right: [groups[0]] };
  }
  return { main: groups[0], right: groups.slice(1) };
}

function BspLayout({ slide }: { slide: Slide }) {
  const groups = useMemo(() => groupProgressBars(slide.elements), [slide.elements]);
  if (groups.length < 2) return <TitleContentLayout slide={slide} />;
  const { main, right } = bspPanes(groups);
  const cls = (base: string, group: readonly SlideElement[]) =>
    isTextGroup(group) ? `${base} sl-bsp__pane--text` : base;
  return (
    <div className="sl-bsp">
      <Heading title={slide.title} className="sl-bsp__title" />
      <div className="sl-bsp__body">
        <AutoFit className={cls("sl-bsp__pane", main)} elements={main} />
        <div className="sl-bsp__divider" />
        {right.length === 1 ? (
          <AutoFit className={cls("sl-bsp__pane", right[0])} elements={right[0]} />
        ) : (
          <div className="sl-bsp__right">
            {right.map((group, i) => (
              <AutoFit key={i} className={cls("sl-bsp__subpane", group)} elements={group} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function GridLayout({ slide }: { slide: Slide }) {
  const groups = useMemo(
    () => groupProgressBars(slide.elements.filter((el) => el.type !== "column-break")),
    [slide.elements],
  );
  return (
    <div className="sl-grid">
      <Heading title={slide.title} className="sl-grid__title" />
      <div className="sl-grid__cells">
        {groups.map((group, i) => (
          <div key={i} className="sl-grid__cell">
            <ElementList elements={group} />
          </div>
        ))}
      </div>
    </div>
  );
}

function MediaLayout({ slide }: { slide: Slide }) {
  const shown = (["youtube", "video", "poll"] as const)
    .map((type) => firstOf(slide.elements, type))
    .filter((el): el is ElementOf<"youtube" | "video" | "poll"> => el !== undefined);
  return (
    <div className="sl-media">
      <Heading title={slide.title} className="sl-media__title" />
      <div className="sl-media__body">
        {shown.map((el) => (
          <ElementView key={el.type} element={el} />
        ))}
      </div>
    </div>
  );
}

function CodeLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-code">
      <Heading title={slide.title} className="sl-code__title" />
      {slide.elements.map((el, i) =>
        el.type === "code" ? (
          <div key={i} className="sl-code__block">
            {el.lang !== "" && <div className="sl-code__lang">{el.lang}</div>}
            <CodeBlock lang={el.lang} value={el.value} />
          </div>
        ) : el.type === "mermaid" ? (
          <div key={i} className="sl-code__block">
            <ElementView element={el} />
          </div>
        ) : null,
      )}
    </div>
  );
}

function MathLayout({ slide }: { slide: Slide }) {
  return (
    <div className="sl-math-layout">
      <Heading title={slide.title} className="sl-math-layout__title" />
      <div className="sl-math-layout__body">
        {slide.elements.map((el, i) => (el.type === "math" ? <ElementView key={i} element={el} /> : null))}
      </div>
    </div>
  );
}

function BlankLayout() {
  return <div className="sl-blank" />;
}

/** Draws a slide's layout inside its content area; an unknown layout name draws as `title-content`. */
export function LayoutView({ slide }: { slide: Slide }) {
  switch (slide.layout) {
    case "title":
      return <TitleLayout slide={slide} />;
    case "section":
      return <SectionLayout slide={slide} />;
    case "title-image":
      return <TitleImageLayout slide={slide} />;
    case "split":
      return <SplitLayout slide={slide} />;
    case "full-bleed":
      return <FullBleedLayout slide={slide} />;
    case "quote":
      return <QuoteLayout slide={slide} />;
    case "two-column":
      return <TwoColumnLayout slide={slide} />;
    case "bsp":
      return <BspLayout slide={slide} />;
    case "grid":
      return <GridLayout slide={slide} />;
    case "media":
      return <MediaLayout slide={slide} />;
    case "code":
      return <CodeLayout slide={slide} />;
    case "math":
      return <MathLayout slide={slide} />;
    case "blank":
      return <BlankLayout />;
    default:
      return <TitleContentLayout slide={slide} />;
  }
}

/** The slide frame's name for the layout view. */
export const SlideContent = LayoutView;
