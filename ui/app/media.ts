// Turning a picked local file into a reference from the deck: files inside
// the deck's folder tree are referenced where they lie, others are copied
// into the deck's assets folder by the native side.
import { invoke } from "../shell";

const copyFailedWarning =
  "Could not copy media — on macOS, grant Wexa access under System Settings → Privacy & Security → Files and Folders.";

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

/** The reference for `srcPath` from the deck at `docPath`, or null when copying failed (after a warning). */
export async function copyMediaToAssets(
  srcPath: string,
  docPath: string,
  onWarn: (message: string) => void,
): Promise<string | null> {
  const cut = Math.max(docPath.lastIndexOf("/"), docPath.lastIndexOf("\\"));
  const folder = cut >= 0 ? docPath.slice(0, cut) : "";
  const folderSlashed = folder.replace(/\\/g, "/");
  const srcSlashed = srcPath.replace(/\\/g, "/");
  if (srcSlashed.startsWith(`${folderSlashed}/`)) return escapeMediaPath(relativePath(docPath, srcPath));
  try {
    const stored = await invoke<string>("copy_image_to_assets", { src: srcPath, destDir: folder });
    return escapeMediaPath(`assets/${stored}`);
  } catch (e) {
    console.error("[Wexa] copy media to assets failed:", e);
    onWarn(copyFailedWarning);
    return null;
  }
}
