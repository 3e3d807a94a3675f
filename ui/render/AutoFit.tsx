// Slide text does not scroll: a region whose content is taller than the
// region shrinks it with a scale transform, down to a floor.
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { SlideRenderContext, type ListItem, type SlideElement } from "../deck";
import { useTranslator } from "../i18n";
import { ElementList } from "./elements";

export const overflowTolerance = 2;
export const autoFitFloor = 0.4;
const CHANGE_THRESHOLD = 0.005;
const BADGE_THRESHOLD = 0.99;

/**
 * Lines of content (list items, table rows, code lines, blocks) past which a
 * region cannot show any more, even at the floor: at the floor the tallest
 * region (a 4:3 slide's body) shows about fifty lines of its smallest text.
 * Content past it is cut at the region's bottom anyway, so it is not drawn
 * at all: laying out a slide of 20,000 list items or table rows held the
 * page for seconds, at every step of the fit search and in every view of the
 * slide. The deck reads a little more than this of a slide
 * (`maxReadContentLines`), so a slide cut there is cut here too.
 */
export const contentLineBudget = 100;

function countItems(items: readonly ListItem[]): number {
  let n = 0;
  for (const item of items) n += 1 + countItems(item.children);
  return n;
}

function trimItems(items: readonly ListItem[], budget: { left: number }): ListItem[] {
  const kept: ListItem[] = [];
  for (const item of items) {
    if (budget.left <= 0) break;
    budget.left -= 1;
    kept.push(item.children.length > 0 ? { ...item, children: trimItems(item.children, budget) } : item);
  }
  return kept;
}

/**
 * The elements cut to `budget` lines of content, and whether anything was
 * cut. Without a cut the elements are passed on as they are.
 */
export function trimToLineBudget(
  elements: readonly SlideElement[],
  budget = contentLineBudget,
): { elements: readonly SlideElement[]; trimmed: boolean } {
  const budgetLeft = { left: budget };
  const kept: SlideElement[] = [];
  let trimmed = false;
  for (const el of elements) {
    if (budgetLeft.left <= 0) {
      trimmed = true;
      break;
    }
    if (el.type === "list") {
      const total = countItems(el.items);
      if (total <= budgetLeft.left) {
        budgetLeft.left -= total;
        kept.push(el);
      } else {
        trimmed = true;
        kept.push({ ...el, items: trimItems(el.items, budgetLeft) });
      }
    } else if (el.type === "table") {
      const room = Math.max(0, budgetLeft.left - 1); // the header row
      if (el.rows.length > room) {
        trimmed = true;
        kept.push({ ...el, rows: el.rows.slice(0, room) });
      } else kept.push(el);
      budgetLeft.left -= Math.min(el.rows.length, room) + 1;
    } else if (el.type === "code") {
      const lines = el.value.split("\n", budgetLeft.left + 1);
      if (lines.length > budgetLeft.left) {
        trimmed = true;
        kept.push({ ...el, value: lines.slice(0, budgetLeft.left).join("\n") });
      } else kept.push(el);
      budgetLeft.left -= lines.length;
    } else {
      kept.push(el);
      budgetLeft.left -= 1;
    }
  }
  return { elements: trimmed ? kept : elements, trimmed };
}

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
  // Laid out 1 / s times as wide, text loses about that share of its height
  // (a little more where lines round: never below 0.8 of it at the floor),
  // so at scale s it stands at least 0.8 × natural × s² tall. Content that
  // even so is taller than the box at the floor gets the floor at once: on
  // such slides every further layout costs the most.
  if (0.8 * natural * autoFitFloor * autoFitFloor > boxHeight + 0.01) return autoFitFloor;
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

/**
 * The height the content may take in its region: the region's inner height
 * less its padding above and below. The content starts below the top
 * padding, so fitted to the whole inner height it ran that far past the
 * region's bottom and its last line was cut by about half a line.
 */
export function contentBoxHeight(box: HTMLElement): number {
  const height = box.clientHeight;
  if (height <= 0) return height;
  const style = getComputedStyle(box);
  const padding = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
  return Math.max(0, height - padding);
}

export function AutoFit({ className, elements: allElements, minScale, onNaturalScale }: AutoFitProps) {
  const { isThumbnail, hideOverflowBadge } = useContext(SlideRenderContext);
  const { elements, trimmed } = useMemo(() => trimToLineBudget(allElements), [allElements]);
  const trimmedRef = useRef(trimmed);
  trimmedRef.current = trimmed;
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
    const height = contentBoxHeight(box);
    const width = inner.offsetWidth;
    const last = lastPair.current;
    if (last && last[0] === content && last[1] === height && last[2] === width) {
      apply(remembered.current);
      return;
    }
    lastPair.current = [content, height, width];
    naturalWidth.current = width;
    // Content cut to the budget is far past what the floor can fit.
    const next =
      trimmedRef.current && height > 0
        ? autoFitFloor
        : reflowedFitScale((s) => {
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
      <div ref={innerRef} className="sl-fit-inner">
        <ElementList elements={elements} />
      </div>
      {badge && <div className="sl-overflow-badge">{t("preview.rescaledToFit")}</div>}
    </div>
  );
}
