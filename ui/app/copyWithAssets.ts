// File › Copy with Assets…: a copy of the open deck under a new name, with
// the local images it shows, so the copy looks the same wherever it goes.
// The open document keeps its path, its watcher and its unsaved state.

import { invoke, saveFileDialog } from "../shell";
import { mayWriteTarget } from "./replaceGuard";

const markdownImage = /!\[[^\]]*\]\(([^)]+)\)/g;
const htmlImageSource = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;
const notCopied = /^(?:https?:\/\/|data:|asset:\/\/|wexa:\/\/)/i;

/**
 * The local image targets of the text, percent-decoded, each once in the
 * order they first appear; null when one cannot be decoded. Video lines are
 * not images: `!video[..](..)` never matches, as its `!` is not before `[`.
 */
export function collectAssetRefs(text: string): string[] | null {
  const found: { at: number; target: string }[] = [];
  for (const m of text.matchAll(markdownImage)) found.push({ at: m.index, target: m[1] });
  for (const m of text.matchAll(htmlImageSource)) found.push({ at: m.index, target: m[1] ?? m[2] });
  found.sort((a, b) => a.at - b.at);
  const refs: string[] = [];
  for (const { target } of found) {
    let ref: string;
    try {
      ref = decodeURIComponent(target);
    } catch {
      return null;
    }
    if (notCopied.test(ref) || refs.includes(ref)) continue;
    refs.push(ref);
  }
  return refs;
}

/** "talk.md" becomes "talk-copy.md" beside it. */
export function copyDefaultPath(documentPath: string): string {
  return documentPath.replace(/\.(md|markdown)$/i, "") + "-copy.md";
}

export interface CopyWithAssetsDeps {
  documentPath: string | null;
  documentText: string;
  filterName: string;
  /** Told of a failure, so a copy that did not happen never looks done. */
  onFailure(error: string): void;
  /** Asked before ".md" added to the typed name would replace a file of that name. */
  confirmReplace?(path: string): Promise<boolean>;
  /** Told of the pictures left out: links to files outside the deck's folder. */
  onSkipped?(references: string[]): void;
}

export async function copyWithAssets(deps: CopyWithAssetsDeps): Promise<boolean> {
  const srcPath = deps.documentPath;
  if (!srcPath) return false;
  const chosen = await saveFileDialog({
    filters: [{ name: deps.filterName, extensions: ["md"] }],
    defaultPath: copyDefaultPath(srcPath),
  });
  if (!chosen) return false;
  const destPath = /\.md$/i.test(chosen) ? chosen : `${chosen}.md`;
  if (!(await mayWriteTarget(chosen, destPath, deps.confirmReplace))) return false;
  const assetRefs = collectAssetRefs(deps.documentText);
  if (assetRefs === null) {
    const error = "an image reference is not valid percent-encoded text";
    console.error("Copy with assets failed:", error);
    deps.onFailure(error);
    return false;
  }
  try {
    const skipped = await invoke<string[] | null>("copy_file_with_assets", {
      srcPath,
      content: deps.documentText,
      destPath,
      assetRefs,
    });
    if (Array.isArray(skipped) && skipped.length > 0) deps.onSkipped?.(skipped);
    return true;
  } catch (e) {
    console.error("Copy with assets failed:", e);
    deps.onFailure(e instanceof Error ? e.message : String(e));
    return false;
  }
}
