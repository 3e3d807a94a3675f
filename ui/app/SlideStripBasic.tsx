import { useEffect, useRef, useState } from "react";
import type { Slide } from "../deck";
import { designSize, designWidth, SlideFrame, type AspectRatio } from "../render";
import type { Theme } from "../themes";

export interface SlideStripBasicProps {
  slides: readonly Slide[];
  currentIndex: number;
  theme: Theme;
  docTitle: string;
  docDate: string;
  aspectRatio: AspectRatio;
  onSelect(index: number): void;
}

const stripPadding = 10;

/** A scrolling column of every slide, each scaled to the strip's width. */
export function SlideStripBasic(props: SlideStripBasicProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(200);

  useEffect(() => {
    const host = hostRef.current;
    if (!host || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(Math.max(40, host.clientWidth - 2 * stripPadding)));
    observer.observe(host);
    return () => observer.disconnect();
  }, []);

  const design = designSize(props.aspectRatio);
  const scale = width / designWidth;
  const visibleTotal = props.slides.filter((s) => !s.hidden).length;
  let visibleNumber = 0;

  return (
    <div className="slide-strip" ref={hostRef} style={{ padding: stripPadding }}>
      {props.slides.map((slide, position) => {
        if (!slide.hidden) visibleNumber += 1;
        return (
          <button
            type="button"
            key={position}
            className={`slide-strip-item${position === props.currentIndex ? " slide-strip-item--current" : ""}${slide.hidden ? " slide-strip-item--hidden" : ""}`}
            style={{ width, height: design.height * scale }}
            onClick={() => props.onSelect(position)}
          >
            <div style={{ width: design.width, height: design.height, transform: `scale(${scale})`, transformOrigin: "0 0" }}>
              <SlideFrame
                slide={slide}
                theme={props.theme}
                slideNumber={slide.hidden ? undefined : visibleNumber}
                totalSlides={visibleTotal}
                docTitle={props.docTitle}
                docDate={props.docDate}
                isThumbnail
              />
            </div>
            <span className="slide-strip-number">{position + 1}</span>
          </button>
        );
      })}
    </div>
  );
}
