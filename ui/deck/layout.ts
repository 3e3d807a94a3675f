// Automatic layout choice and the rough size estimates it rests on. The
// layout views and the PowerPoint export share the grouping and the column
// split, so a slide is cut the same way on screen and in the exported file.
import type { LayoutName, ListItem, SlideElement, TocEntry } from "./types";

export const twoColumnLineThreshold = 10;

const TEXT_ONLY = new Set<SlideElement["type"]>(["paragraph", "list", "blockquote", "toc"]);
const SPLIT_COMPATIBLE = new Set<SlideElement["type"]>(["paragraph", "list", "progress", "blockquote"]);

// Wide (double-cell) ranges: CJK, kana, Hangul, full-width forms.
const WIDE_RANGES: readonly [number, number][] = [
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x20000, 0x2fa1f],
];

export function displayWidth(text: string): number {
  let width = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    let w = 1;
    if (cp >= 0x2e80) {
      for (const [lo, hi] of WIDE_RANGES) {
        if (cp >= lo && cp <= hi) {
          w = 2;
          break;
        }
      }
    }
    width += w;
  }
  return width;
}

const linesOf = (text: string, perLine: number) => Math.max(1, Math.ceil(displayWidth(text) / perLine));

export function estimateListItem(item: ListItem): number {
  let n = linesOf(item.text, 70);
  for (const child of item.children) n += estimateListItem(child);
  return n;
}

export function estimateTocEntry(entry: TocEntry): number {
  return linesOf(entry.title, 70);
}

export function estimateElement(el: SlideElement): number {
  switch (el.type) {
    case "list":
      return el.items.reduce((sum, item) => sum + estimateListItem(item), 0);
    case "toc":
      return el.entries.reduce((sum, entry) => sum + estimateTocEntry(entry), 0);
    case "paragraph":
      return el.text
        .split("\n")
        .filter((line) => line.trim() !== "")
        .reduce((sum, line) => sum + linesOf(line, 90), 0);
    default:
      return 2;
  }
}

export function estimateLines(elements: readonly SlideElement[]): number {
  return elements.reduce((sum, el) => sum + estimateElement(el), 0);
}

/** Consecutive progress bars form one group; every other element its own. */
export function groupProgressBars(elements: readonly SlideElement[]): SlideElement[][] {
  const groups: SlideElement[][] = [];
  for (const el of elements) {
    const last = groups[groups.length - 1];
    if (el.type === "progress" && last && last[0].type === "progress") last.push(el);
    else groups.push([el]);
  }
  return groups;
}

export function countContentGroups(elements: readonly SlideElement[]): number {
  return groupProgressBars(elements).length;
}

export function chooseLayout(
  elements: readonly SlideElement[],
  titleLevel: number,
  hasTitle: boolean,
): LayoutName {
  const n = elements.length;
  const has = (type: SlideElement["type"]) => elements.some((e) => e.type === type);
  const all = (pred: (e: SlideElement) => boolean) => n > 0 && elements.every(pred);
  const images = elements.filter((e) => e.type === "image").length;
  const only = n === 1 ? elements[0] : undefined;

  if (hasTitle && titleLevel === 1) return "title";
  if (has("youtube") || has("poll")) return "media";
  if (has("column-break")) return "two-column";
  if (only?.type === "video") return "media";
  if (all((e) => e.type === "code" || e.type === "mermaid")) return "code";
  if (all((e) => e.type === "math")) return "math";
  if (!hasTitle && only?.type === "image") return "full-bleed";
  if (!hasTitle && only?.type === "blockquote" && !only.calloutType) return "quote";
  if (!hasTitle && n === 0) return "blank";
  if (hasTitle && titleLevel === 2 && n === 0) return "section";
  if (hasTitle && images === 1 && n === 1) return "title-image";
  if (
    hasTitle &&
    images === 1 &&
    n > 1 &&
    elements.every((e) => e.type === "image" || SPLIT_COMPATIBLE.has(e.type))
  ) {
    return "split";
  }

  const textOnly = elements.every((e) => TEXT_ONLY.has(e.type));
  const hasTable = has("table");
  const mathWithText = has("math") && elements.every((e) => e.type === "math" || TEXT_ONLY.has(e.type));
  const groups = countContentGroups(elements);
  if (!textOnly && !hasTable && !mathWithText && (groups === 2 || groups === 3)) return "bsp";
  if (!textOnly && groups >= 4) return "grid";
  const several =
    n > 1 ||
    (only?.type === "list" && only.items.length > 1) ||
    (only?.type === "toc" && only.entries.length > 1);
  if (textOnly && several && estimateLines(elements) > twoColumnLineThreshold) return "two-column";
  return "title-content";
}

/** Index just after the first item at which the running size reaches half. */
export function balancedSplitPoint<T>(items: readonly T[], size: (item: T) => number): number {
  if (items.length === 0) return 0;
  const sizes = items.map(size);
  const total = sizes.reduce((a, b) => a + b, 0);
  let running = 0;
  for (let i = 0; i < sizes.length; i++) {
    running += sizes[i];
    if (running >= total / 2) return i + 1;
  }
  return items.length;
}

export function splitColumns(elements: readonly SlideElement[]): [SlideElement[], SlideElement[]] {
  const only = elements.length === 1 ? elements[0] : undefined;
  if (only?.type === "list") {
    const at = balancedSplitPoint(only.items, estimateListItem);
    // An ordered list's second column goes on counting from the first.
    const first = only.numberStart ?? 0;
    const right: SlideElement = { type: "list", ordered: only.ordered, items: only.items.slice(at) };
    if (only.ordered) right.numberStart = first + at;
    const left: SlideElement = { type: "list", ordered: only.ordered, items: only.items.slice(0, at) };
    if (only.ordered && first > 0) left.numberStart = first;
    return [[left], [right]];
  }
  if (only?.type === "toc") {
    const at = balancedSplitPoint(only.entries, estimateTocEntry);
    return [
      [{ type: "toc", entries: only.entries.slice(0, at) }],
      [{ type: "toc", entries: only.entries.slice(at), numberStart: at }],
    ];
  }
  const at = balancedSplitPoint(elements, estimateElement);
  return [elements.slice(0, at), elements.slice(at)];
}
