// Slide text does not scroll: a region whose content is taller than the
// region shrinks it with a scale transform, down to a floor.
import { useCallback, useContext, useEffect, useLayoutEffect, useRef, useState } from "react";
import { SlideRenderContext, type SlideElement } from "../deck";
import { useTranslator } from "../i18n";
import { ElementList } from "./elements";

export const overflowTolerance = 2;
export const autoFitFloor = 0.4;
const CHANGE_THRESHOLD = 0.005;
const BADGE_THRESHOLD = 0.99;

export interface AutoFitProps {
  className: string;
  elements: readonly SlideElement[];
  /** Cap on the drawn scale, so that regions drawn side by side share one text size. */
  minScale?: number;
  onNaturalScale?: (scale: number) => void;
}

/** The scale that fits content of one height into a box of another. */
export function fitScale(contentHeight: number, boxHeight: number): number {
  if (boxHeight > 0 && contentHeight - boxHeight > overflowTolerance) {
    return Math.max(autoFitFloor, boxHeight / contentHeight);
  }
  return 1;
}

export function AutoFit({ className, elements, minScale, onNaturalScale }: AutoFitProps) {
  const { isThumbnail, hideOverflowBadge } = useContext(SlideRenderContext);
  const t = useTranslator();
  const boxRef = useRef<HTMLDivElement>(null);
  const innerRef = useRef<HTMLDivElement>(null);
  const lastPair = useRef<[number, number] | null>(null);
  const remembered = useRef(1);
  const [naturalScale, setNaturalScale] = useState(1);
  const minRef = useRef(minScale);
  minRef.current = minScale;
  const reportRef = useRef(onNaturalScale);
  reportRef.current = onNaturalScale;

  // Set on the inner box directly: a new scale costs no redraw.
  const apply = useCallback((scale: number) => {
    const inner = innerRef.current;
    if (!inner) return;
    const s = Math.min(scale, minRef.current ?? 1);
    inner.style.transform = s < 1 ? `scale(${s})` : "";
  }, []);

  const measure = useCallback(() => {
    const box = boxRef.current;
    const inner = innerRef.current;
    if (!box || !inner) return;
    inner.style.transform = "";
    const content = inner.scrollHeight;
    const height = box.clientHeight;
    const last = lastPair.current;
    if (last && last[0] === content && last[1] === height) {
      apply(remembered.current);
      return;
    }
    lastPair.current = [content, height];
    const next = fitScale(content, height);
    apply(next);
    if (Math.abs(next - remembered.current) > CHANGE_THRESHOLD) {
      remembered.current = next;
      setNaturalScale(next);
      reportRef.current?.(next);
    }
  }, [apply]);

  useLayoutEffect(() => {
    lastPair.current = null;
    measure();
  }, [elements, measure]);

  useLayoutEffect(() => {
    apply(remembered.current);
  }, [minScale, apply]);

  useEffect(() => {
    const box = boxRef.current;
    const inner = innerRef.current;
    if (!box || !inner || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    });
    observer.observe(box);
    observer.observe(inner);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [measure]);

  const drawn = Math.min(naturalScale, minScale ?? 1);
  const badge = drawn < BADGE_THRESHOLD && !isThumbnail && !hideOverflowBadge;
  return (
    <div ref={boxRef} className={className}>
      <div ref={innerRef} style={{ transformOrigin: "top left" }}>
        <ElementList elements={elements} />
      </div>
      {badge && <div className="sl-overflow-badge">{t("preview.rescaledToFit")}</div>}
    </div>
  );
}
