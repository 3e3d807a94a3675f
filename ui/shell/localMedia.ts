// Where the program serves local videos to the page's players. The engine's
// player fetches web and blob addresses only, never the local-file scheme,
// so the shell answers them over loopback HTTP, in byte ranges, at an
// address with a secret it tells each page as it starts. Outside the
// program (tests, a plain browser) videos keep their local-file address.

declare global {
  interface Window {
    __wexaLocalMedia?: string;
  }
}

// The shell's own form: the loopback origin and a hex secret.
const BASE = /^http:\/\/127\.0\.0\.1:\d{1,5}\/[0-9a-f]{16,}\/$/;

/** The address local videos are fetched from, followed by a path; null outside the program. */
export function localMediaBase(): string | null {
  const base = typeof window === "undefined" ? undefined : window.__wexaLocalMedia;
  return typeof base === "string" && BASE.test(base) ? base : null;
}

/** The address a player loads the local video or sound at `path` from. */
export function localMediaSrc(path: string): string {
  const base = localMediaBase();
  return base ? base + encodeURIComponent(path) : `asset://localhost/${encodeURIComponent(path)}`;
}

/** The local path behind one of the addresses above, or null for any other. */
export function localMediaPath(url: string): string | null {
  const base = localMediaBase();
  if (!base || !url.startsWith(base)) return null;
  const rest = url.slice(base.length).replace(/[?#].*$/, "");
  try {
    const path = decodeURIComponent(rest);
    return path === "" ? null : path;
  } catch {
    return null;
  }
}
