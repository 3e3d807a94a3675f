// Media in the deck's folder: references to files that already lie inside
// it, and copies of others in its `assets` folder, stored by the native side.
import type { Translator } from "../i18n";
import { pathParts } from "../render/mediaPaths";
import { invoke } from "../shell";

/** Paths of pictures, by their extension (any letter case). */
export const imageExtensionPattern = /\.(png|jpe?g|gif|svg|webp|bmp|ico|avif|tiff?)$/i;
/** Paths of videos, by their extension (any letter case). */
export const videoExtensionPattern = /\.(mp4|webm|ogv|mov|m4v|mkv)$/i;

export function isMediaPath(path: string): boolean {
  return imageExtensionPattern.test(path) || videoExtensionPattern.test(path);
}

const copyFailedFallback = "Could not copy media into the deck's assets folder.";

/**
 * The folder of a file path: everything before its last separator. Outside
 * Windows form a backslash is part of a file name, and `c \ d.png` is one
 * file, not `d.png` in a folder `c `.
 */
export function folderOf(path: string): string {
  const parts = pathParts(path);
  return parts.length > 1 ? path.slice(0, path.length - parts[parts.length - 1].length - 1) : "";
}

/** The path of `toFile` relative to the folder of `fromFile`, with `/` separators. */
export function relativePath(fromFile: string, toFile: string): string {
  const from = pathParts(fromFile).slice(0, -1);
  const to = pathParts(toFile);
  let same = 0;
  while (same < from.length && same < to.length && from[same] === to[same]) same++;
  const parts = [...from.slice(same).map(() => ".."), ...to.slice(same)];
  const joined = parts.join("/");
  return joined === "" ? toFile : joined;
}

// Besides spaces and parentheses, which end or break a link target, a file
// name may hold line breaks and other control characters (which would end
// the line, and with it the slide), angle brackets, square brackets and
// backslashes (which Markdown reads as its own). They are percent-encoded
// so that a name always stays one target; the renderer decodes them.
const UNSAFE_IN_TARGET = /[\u0000-\u0020\u007f-\u009f\u2028\u2029()<>[\]\\]/gu;

/** The path as a Markdown link target that no file name can break out of. */
export function escapeMediaPath(path: string): string {
  return path.replace(UNSAFE_IN_TARGET, (c) => {
    const code = c.charCodeAt(0);
    // encodeURIComponent leaves parentheses alone.
    return code < 0x80 ? `%${code.toString(16).toUpperCase().padStart(2, "0")}` : encodeURIComponent(c);
  });
}

// The alt text is Markdown too: a bracket or backslash could close it early
// and start a link or markup of the file's choosing, a line break end the
// paragraph, a backtick or an angle bracket open a code span or markup that
// binds tighter than the label. Line breaks and control characters become
// one space, and those characters are written as character references,
// which the alt text shows as the characters themselves; a backslash escape
// would leave a bracket that simpler readers of the text (Copy with Assets
// collecting the pictures) take for the end of the label.
const altReferences: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  "[": "&#91;",
  "\\": "&#92;",
  "]": "&#93;",
  "`": "&#96;",
};

function escapeAltText(name: string): string {
  return name
    .replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/gu, " ")
    .replace(/[&<>[\\\]`]/g, (c) => altReferences[c]);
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
  const folderSlashed = pathParts(docPath).slice(0, -1).join("/");
  const srcSlashed = pathParts(srcPath).join("/");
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
  const name = pathParts(srcPath).pop() ?? "";
  const alt = escapeAltText(name.replace(/\.[^.]*$/, ""));
  return videoExtensionPattern.test(srcPath) ? `!video[${alt}](${reference})` : `![${alt}](${reference})`;
}
