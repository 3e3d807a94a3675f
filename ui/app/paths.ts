// Path texts as the native side hands them over, and nothing here touches the
// file system. A backslash separates only in a path of Windows form; in any
// other it is part of a name, and `/home/a/c \ d.md` is one deck in /home/a.
import { lastSeparator } from "../render/mediaPaths";

const markdownExtension = /\.(md|markdown)$/i;

/** The last component of a path; the whole path when that is empty. */
export function fileName(path: string): string {
  const cut = lastSeparator(path);
  const name = path.slice(cut + 1);
  return name === "" ? path : name;
}

/** The folder of `path` (before its last separator), or `fallback` without a path or separator. */
export function documentFolder(path: string | null | undefined, fallback = ""): string {
  if (!path) return fallback;
  const cut = lastSeparator(path);
  return cut < 0 ? fallback : path.slice(0, cut);
}

export function isMarkdownPath(path: string): boolean {
  return markdownExtension.test(path);
}

/** Save dialogs on Linux do not add the filter's extension themselves. */
export function withMarkdownExtension(path: string): string {
  return isMarkdownPath(path) ? path : `${path}.md`;
}

export type RenameTarget =
  | { kind: "none" }
  | { kind: "refused"; reason: string }
  | { kind: "rename"; newPath: string };

export const renameRefusedReason = "a file name cannot contain /, \\ or ..";

/**
 * Where renaming `oldPath` to the typed `name` leads: beside the old file,
 * keeping its Markdown extension as written (or `.md`). A name that could
 * reach another folder is refused rather than moving the deck.
 */
export function renameTarget(oldPath: string | null | undefined, typed: string): RenameTarget {
  if (!oldPath) return { kind: "none" };
  const name = typed.trim();
  if (name === "") return { kind: "none" };
  if (/[/\\]/.test(name) || name.includes("..")) return { kind: "refused", reason: renameRefusedReason };
  const cut = lastSeparator(oldPath);
  const folder = oldPath.slice(0, cut + 1);
  const ext = markdownExtension.exec(oldPath)?.[0] ?? ".md";
  const newPath = folder + name + ext;
  return newPath === oldPath ? { kind: "none" } : { kind: "rename", newPath };
}

/** The first dragged path that names a Markdown file, if any. */
export function firstMarkdownPath(paths: readonly string[]): string | undefined {
  return paths.find(isMarkdownPath);
}
