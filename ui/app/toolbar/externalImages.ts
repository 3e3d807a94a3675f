// Images that would go missing when the deck file is moved: absolute paths
// outside the deck's folder and relative paths that climb out of it.
import type { Slide } from "../../deck";
import { createSlideSum } from "./wordCount";

const imageTarget = /!\[[^\]]*\]\(\s*([^)\s]+)/g;
const notAFile = /^(?:https?:\/\/|asset:|wexa:|data:)/i;
const absolute = /^(?:[a-z]:[\\/]|\/)/i;
const climbsOut = /^\.\.(?:[\\/]|$)/;

function decoded(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

/**
 * Whether `target` lies under `folder`. The folder must be followed by a
 * separator, so /talks/deck2/a.png is not inside /talks/deck. Paths written
 * with backslashes may name the same place with forward slashes.
 */
export function isInsideFolder(target: string, folder: string, separator: "/" | "\\"): boolean {
  if (separator === "\\") {
    const norm = (p: string) => p.replace(/\\/g, "/");
    return norm(target).startsWith(norm(folder) + "/");
  }
  return target.startsWith(folder + "/");
}

/** The number of Markdown images in `text` that lie outside the folder of `documentPath`; 0 without a path. */
export function countExternalImages(text: string, documentPath: string | null | undefined): number {
  if (!documentPath) return 0;
  const separator = documentPath.includes("\\") ? "\\" : "/";
  const cut = documentPath.lastIndexOf(separator);
  const folder = cut < 0 ? null : documentPath.slice(0, cut);
  let count = 0;
  for (const match of text.matchAll(imageTarget)) {
    const raw = match[1];
    if (notAFile.test(raw)) continue;
    // References the editor writes are percent-encoded; the folder is not.
    const target = decoded(raw);
    if (absolute.test(target)) {
      if (folder === null || !isInsideFolder(target, folder, separator)) count++;
    } else if (climbsOut.test(target)) {
      count++;
    }
  }
  return count;
}

/**
 * `countExternalImages` of a deck counted slide by slide, for its parsed
 * slides: a key counts again only the slide it changed. The front matter
 * and the dividers between slides hold no picture a slide shows.
 */
export function createExternalImageCounter(): (slides: readonly Slide[], documentPath: string | null | undefined) => number {
  let path: string | null | undefined;
  let sum: ((slides: readonly Slide[]) => number) | null = null;
  return (slides, documentPath) => {
    if (!documentPath) return 0;
    if (sum === null || documentPath !== path) {
      path = documentPath;
      sum = createSlideSum((raw) => countExternalImages(raw, documentPath));
    }
    return sum(slides);
  };
}
