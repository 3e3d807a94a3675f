// Addresses that reach slide markup from a deck. Media sources have been
// resolved to local-file or data URLs before they get here; anything that
// could run as script is dropped rather than handed to the engine.
import { openUrl } from "../shell";

const MEDIA_SCHEMES = ["http:", "https:", "asset:", "wexa:", "blob:"];
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/;

/**
 * A source for an image or video element: web, local-file, application and
 * blob URLs, `data:` URLs of the given media kind, and relative paths; an
 * empty text for anything else.
 */
export function safeMediaSrc(src: string, kind: "image" | "video"): string {
  const trimmed = src.trim();
  // Control characters and white space inside a scheme are ignored by URL
  // parsers, so they are taken out before the scheme is read.
  const lower = trimmed.replace(/[\u0000-\u0020]/g, "").toLowerCase();
  if (!HAS_SCHEME.test(lower)) return trimmed;
  if (MEDIA_SCHEMES.some((s) => lower.startsWith(s))) return trimmed;
  if (lower.startsWith(`data:${kind}/`)) return trimmed;
  return "";
}

/** Whether an embed's address may be handed to the desktop's browser. */
export function isWebUrl(url: string): boolean {
  return /^https?:\/\//i.test(url.trim());
}

/** Opens a web address in the default browser; a failure is ignored. */
export function openInBrowser(url: string): void {
  if (!isWebUrl(url)) return;
  try {
    void openUrl(url.trim()).catch(() => undefined);
  } catch {
    // No bridge (a plain page): nothing to open with.
  }
}
