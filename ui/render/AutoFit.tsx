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

/** The scale that fits content of one height into a box of another, the content not reflowing. */
export function fitScale(contentHeight: number, boxHeight: number): number {
  if (boxHeight > 0 && contentHeight - boxHeight > overflowTolerance) {
    return Math.max(autoFitFloor, boxHeight / contentHeight);
  }
  return 1;
}

/**
 * The largest scale, down to the floor, at which the content fits when it is
 * laid out `1 / scale` times as wide, so that shrunk text reflows across the
 * whole region. `heightAt` lays the content out for a scale and answers its
 * unscaled height. Content that does not overflow at full size keeps 1.
 */
export function reflowedFitScale(heightAt: (scale: number) => number, boxHeight: number): number {
  const natural = heightAt(1);
  const first = fitScale(natural, boxHeight);
  if (first === 1) return 1;
  // A rounding hair over the box still fits.
  const fits = (scale: number) => heightAt(scale) * scale <= boxHeight + 0.01;
  // Wider lines only shorten text, so the plain division usually fits
  // already; then the search runs between it and 1, else below it.
  let lo = first;
  let hi = 1;
  if (!fits(first)) {
    if (first <= autoFitFloor) return autoFitFloor;
    hi = first;
    lo = autoFitFloor;
    if (!fits(lo)) return autoFitFloor;
  }
  while (hi - lo > CHANGE_THRESHOLD) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

export function AutoFit({ className, elements, minScale, onNaturalScale }: AutoFitProps) {
  const { isThumbnail, hideOverflowBadge } = useContext(SlideRenderContext);
  const t = useTranslator();
  const boxRef = useRef<HTMLDivElement>(null);
  const innerRef = useRef<HTMLDivElement>(null);
  // Content height, box height and region width of the last measurement.
  const lastPair = useRef<[number, number, number] | null>(null);
  const remembered = useRef(1);
  const [naturalScale, setNaturalScale] = useState(1);
  const minRef = useRef(minScale);
  minRef.current = minScale;
  const reportRef = useRef(onNaturalScale);
  reportRef.current = onNaturalScale;

  // The region's width for the content, read with the inner box at its natural width.
  const naturalWidth = useRef(0);

  // Set on the inner box directly: a new scale costs no redraw. A shrunk
  // inner box is made as much wider as it is shrunk, so it still spans the region.
  const layOut = useCallback((inner: HTMLElement, s: number) => {
    const width = naturalWidth.current;
    inner.style.width = s < 1 && width > 0 ? `${width / s}px` : "";
    inner.style.transform = s < 1 ? `scale(${s})` : "";
  }, []);

  const apply = useCallback(
    (scale: number) => {
      const inner = innerRef.current;
      if (!inner) return;
      layOut(inner, Math.min(scale, minRef.current ?? 1));
    },
    [layOut],
  );

  const measure = useCallback(() => {
    const box = boxRef.current;
    const inner = innerRef.current;
    if (!box || !inner) return;
    inner.style.transform = "";
    inner.style.width = "";
    const content = inner.scrollHeight;
    const height = box.clientHeight;
    const width = inner.offsetWidth;
    const last = lastPair.current;
    if (last && last[0] === content && last[1] === height && last[2] === width) {
      apply(remembered.current);
      return;
    }
    lastPair.current = [content, height, width];
    naturalWidth.current = width;
    const next = reflowedFitScale((s) => {
      if (s === 1) return content;
      inner.style.width = width > 0 ? `${width / s}px` : "";
      return inner.scrollHeight;
    }, height);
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
