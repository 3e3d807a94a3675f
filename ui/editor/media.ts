// Media in the deck's folder: references to files that already lie inside
// it, and copies of others in its `assets` folder, stored by the native side.
import type { Translator } from "../i18n";
import { invoke } from "../shell";

/** Paths of pictures, by their extension (any letter case). */
export const imageExtensionPattern = /\.(png|jpe?g|gif|svg|webp|bmp|ico|avif|tiff?)$/i;
/** Paths of videos, by their extension (any letter case). */
export const videoExtensionPattern = /\.(mp4|webm|ogv|mov|m4v|mkv)$/i;

export function isMediaPath(path: string): boolean {
  return imageExtensionPattern.test(path) || videoExtensionPattern.test(path);
}

const copyFailedFallback = "Could not copy media into the deck's assets folder.";

/** The folder of a file path: everything before its last `/` or `\`. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut >= 0 ? path.slice(0, cut) : "";
}

/** The path of `toFile` relative to the folder of `fromFile`, with `/` separators. */
export function relativePath(fromFile: string, toFile: string): string {
  const from = fromFile.split(/[/\\]/).slice(0, -1);
  const to = toFile.split(/[/\\]/);
  let same = 0;
  while (same < from.length && same < to.length && from[same] === to[same]) same++;
  const parts = [...from.slice(same).map(() => ".."), ...to.slice(same)];
  const joined = parts.join("/");
  return joined === "" ? toFile : joined;
}

/** Spaces and parentheses would end or break a Markdown link target. */
export function escapeMediaPath(path: string): string {
  return path.replace(/ /g, "%20").replace(/\(/g, "%28").replace(/\)/g, "%29");
}

/**
 * The reference for `srcPath` from the deck at `docPath`, or null when copying
 * failed (after a warning). Files inside the deck's folder are referenced
 * where they lie; the comparison is exact, so a path spelled in other letter
 * case is copied rather than trusted to name the same file.
 */
export async function copyMediaToAssets(
  srcPath: string,
  docPath: string,
  onWarn: (message: string) => void,
  translate?: Translator,
): Promise<string | null> {
  const folder = folderOf(docPath);
  const folderSlashed = folder.replace(/\\/g, "/");
  const srcSlashed = srcPath.replace(/\\/g, "/");
  if (srcSlashed.startsWith(`${folderSlashed}/`)) return escapeMediaPath(relativePath(docPath, srcPath));
  try {
    const stored = await invoke<string>("copy_image_to_assets", { src: srcPath, destDir: folder });
    return escapeMediaPath(`assets/${stored}`);
  } catch (e) {
    console.error("[Wexa] copy media to assets failed:", e);
    onWarn(translate ? translate("editor.couldNotCopyMedia") : copyFailedFallback);
    return null;
  }
}

/** The Markdown line for a dropped or picked file, or null when it could not be stored. */
export async function insertDroppedMedia(
  srcPath: string,
  docPath: string,
  onWarn: (message: string) => void,
  translate?: Translator,
): Promise<string | null> {
  const reference = await copyMediaToAssets(srcPath, docPath, onWarn, translate);
  if (reference === null) return null;
  const name = srcPath.split(/[/\\]/).pop() ?? "";
  const alt = name.replace(/\.[^.]*$/, "");
  return videoExtensionPattern.test(srcPath) ? `!video[${alt}](${reference})` : `![${alt}](${reference})`;
}
