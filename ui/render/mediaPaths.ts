// Where a slide's media live: deck-relative and absolute paths turned into
// local paths, data URLs or local-file URLs. Pure text work, except for the
// shell's local-file URL conversion.
import { convertFileSrc } from "../shell";
import { localMediaSrc } from "../shell/localMedia";

const IMAGE_EXTENSIONS = ["avif", "bmp", "gif", "ico", "jpg", "jpeg", "png", "svg", "tif", "tiff", "webp"];
const VIDEO_EXTENSIONS = ["mp4", "webm", "ogv", "mov", "m4v", "mkv"];
const MEDIA_PATH = new RegExp(`\\.(?:${[...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS].join("|")})(?:[?#].*)?$`, "i");
const MEDIA_NAME = new RegExp(`\\.(?:${[...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS].join("|")})$`, "i");
const VIDEO_PATH = new RegExp(`\\.(?:${VIDEO_EXTENSIONS.join("|")})(?:[?#].*)?$`, "i");

// Any URL scheme, with or without "//" after it (`data:`, `blob:` and
// `mailto:` have none). One letter and a colon is a drive, not a scheme.
const URL_SCHEME = /^[a-z][a-z0-9+.-]+:/i;
const ABSOLUTE = /^(?:\/|[a-z]:[/\\])/i;
const DRIVE = /^[a-z]:$/i;
// A path in Windows form (a drive or a share at its start) is cut at either
// separator. Any other path is cut at `/` alone: there a backslash is part of
// a file name, and `c \ d.png` is one file.
const WINDOWS_FORM = /^(?:[a-z]:[\\/]|\\\\)/i;
const separatorsOf = (path: string) => (WINDOWS_FORM.test(path) ? /[\\/]+/ : /\/+/);

/** The parts of a file path, cut at its separators by the rule above. */
export function pathParts(path: string): string[] {
  return path.split(separatorsOf(path));
}

/** Where a file path's last separator stands, by the rule above; -1 without one. */
export function lastSeparator(path: string): number {
  const slash = path.lastIndexOf("/");
  return WINDOWS_FORM.test(path) ? Math.max(slash, path.lastIndexOf("\\")) : slash;
}

function hasScheme(src: string): boolean {
  return URL_SCHEME.test(src.trim());
}

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * A local media source without the query or fragment a deck may write after
 * its file name (`x.png?v=2`, `clip.mp4#t=5`). A `?` or `#` is one only
 * where a media file's name ends before it; elsewhere it is part of the
 * name, as in `a#1.png`. Read on the deck's text, before decoding, so an
 * encoded `%23` or `%3F` is always part of the name.
 */
function withoutQuery(src: string): string {
  if (MEDIA_NAME.test(src)) return src;
  for (const m of src.matchAll(/[?#]/g)) {
    const before = src.slice(0, m.index);
    if (MEDIA_NAME.test(before)) return before;
  }
  return src;
}

function extension(path: string): string {
  const bare = withoutQuery(path);
  const dot = bare.lastIndexOf(".");
  return dot < 0 ? "" : bare.slice(dot + 1).toLowerCase();
}

const IMAGE_MIME: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  svg: "image/svg+xml",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  avif: "image/avif",
  ico: "image/x-icon",
  tif: "image/tiff",
  tiff: "image/tiff",
};

const VIDEO_MIME: Record<string, string> = {
  webm: "video/webm",
  ogv: "video/ogg",
  mov: "video/quicktime",
  m4v: "video/x-m4v",
  mkv: "video/x-matroska",
};

/** The image media type of a path by its extension; PNG when unknown. */
export function imageMimeType(path: string): string {
  return IMAGE_MIME[extension(path)] ?? "image/png";
}

/** The video media type of a path by its extension; MP4 when unknown. */
export function videoMimeType(path: string): string {
  return VIDEO_MIME[extension(path)] ?? "video/mp4";
}

/** Whether a path ends in an image or video extension (a query or fragment may follow). */
export function isMediaPath(path: string): boolean {
  return MEDIA_PATH.test(path);
}

export function isVideoPath(path: string): boolean {
  return VIDEO_PATH.test(path);
}

/** The media type a `data:` URL of this file carries. */
export function mediaMimeType(path: string): string {
  return isVideoPath(path) ? videoMimeType(path) : imageMimeType(path);
}

/**
 * `folder` and `relative` joined with the folder's own separator, with `.`
 * and `..` resolved; `..` never climbs above the root or a drive.
 */
export function joinPath(folder: string, relative: string): string {
  // A reference in a deck may be cut at either separator: decks move between systems.
  return joinParts(folder, relative.split(/[\\/]+/));
}

function joinParts(folder: string, relative: readonly string[]): string {
  const sep = WINDOWS_FORM.test(folder) ? "\\" : "/";
  const kept: string[] = [];
  for (const part of [...pathParts(folder), ...relative]) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (kept.length > 0 && !DRIVE.test(kept[kept.length - 1])) kept.pop();
      continue;
    }
    kept.push(part);
  }
  const joined = kept.join(sep);
  return kept.length > 0 && DRIVE.test(kept[0]) ? joined : sep + joined;
}

/** The text before the last slash or backslash; empty when there is none. */
export function parentDir(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at < 0 ? "" : path.slice(0, at);
}

/**
 * The local file a media source names, or "" when it names none: web and
 * other URLs, sources without a media extension, and relative paths of a
 * deck that has no folder yet.
 */
export function localAssetPath(src: string, folder: string): string {
  if (hasScheme(src)) return "";
  const bare = withoutQuery(src);
  const decoded = percentDecode(bare);
  if (!isMediaPath(decoded)) return "";
  if (ABSOLUTE.test(decoded)) return decoded;
  if (!folder) return "";
  return fromFolder(folder, bare);
}

/**
 * A relative source from the deck's folder. It is cut at the separators the
 * deck's text holds before it is decoded: a `%5C` is a backslash in a file
 * name, not a separator.
 */
function fromFolder(folder: string, src: string): string {
  return joinParts(folder, src.split(/[\\/]+/).map(percentDecode));
}

// Videos go to the shell's media address: the engine's player cannot load
// the local-file scheme, and a long clip is read in byte ranges there.
function localFileUrl(path: string): string {
  const plain = WINDOWS_FORM.test(path) ? path.replace(/\\/g, "/") : path;
  return isVideoPath(plain) ? localMediaSrc(plain) : convertFileSrc(plain);
}

/**
 * What a slide loads for a media source: the preloaded data URL of a local
 * file, else its local-file URL; URLs stay as they are; a relative path of
 * a deck without a folder stays as decoded text.
 */
export function resolveMediaSrc(src: string, folder: string, dataUrls: ReadonlyMap<string, string>): string {
  if (src.trim() === "") return src;
  const local = localAssetPath(src, folder);
  if (local) return dataUrls.get(local) ?? localFileUrl(local);
  if (hasScheme(src)) return src;
  const decoded = percentDecode(src);
  if (ABSOLUTE.test(decoded)) return localFileUrl(decoded);
  if (folder) return localFileUrl(fromFolder(folder, src));
  return decoded;
}

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|amp|quot|lt|gt|apos);/gi, (whole, ref: string) => {
    const r = ref.toLowerCase();
    const code = r.startsWith("#x") ? parseInt(r.slice(2), 16) : r.startsWith("#") ? parseInt(r.slice(1), 10) : -1;
    if (code >= 0) return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    return { amp: "&", quot: '"', lt: "<", gt: ">", apos: "'" }[r] ?? whole;
  });
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** A double-quoted `src` attribute of a start tag: where its value lies in the markup. */
interface SrcValue {
  start: number;
  end: number;
}

const SPACE = /[\t\n\f\r ]/;
const LETTER = /[a-zA-Z]/;
// Elements whose content the parser reads as text up to their end tag.
const RAW_TEXT = new Set(["script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"]);

/**
 * The double-quoted `src` values of the start tags in `html`, read the way
 * the page's HTML parser reads the markup. Only attributes count: a text
 * that merely reads `src="` (escaped slide text, the end of a link address)
 * is not one, so a rewrite can never move a quote from one place to another.
 */
// Markup without the letters of the name has no such attribute: a slide of
// a thousand lines of text, each tag walked, cost a quarter of a millisecond
// for every slide of a long deck as it opened.
const SRC_NAME = /src/i;

function srcValues(html: string): SrcValue[] {
  if (!SRC_NAME.test(html)) return [];
  const found: SrcValue[] = [];
  const n = html.length;
  let i = 0;
  while (i < n) {
    const lt = html.indexOf("<", i);
    if (lt < 0) break;
    const next = html[lt + 1] ?? "";
    if (html.startsWith("<!--", lt)) {
      if (html.startsWith("<!-->", lt) || html.startsWith("<!--->", lt)) {
        i = html.indexOf(">", lt) + 1;
        continue;
      }
      const close = /--!?>/g;
      close.lastIndex = lt + 4;
      const m = close.exec(html);
      i = m ? m.index + m[0].length : n;
      continue;
    }
    if (next === "!" || next === "?") {
      const close = html.indexOf(">", lt);
      i = close < 0 ? n : close + 1;
      continue;
    }
    const endTag = next === "/";
    if (!LETTER.test(endTag ? (html[lt + 2] ?? "") : next)) {
      i = lt + 1;
      continue;
    }
    // The tag name, then its attributes up to the closing ">".
    const nameAt = endTag ? lt + 2 : lt + 1;
    let j = nameAt;
    while (j < n && !SPACE.test(html[j]) && html[j] !== "/" && html[j] !== ">") j++;
    const tagName = html.slice(nameAt, j).toLowerCase();
    const inTag: SrcValue[] = [];
    let closed = false;
    while (j < n) {
      while (j < n && (SPACE.test(html[j]) || html[j] === "/")) j++;
      if (j >= n) break;
      if (html[j] === ">") {
        closed = true;
        j++;
        break;
      }
      const nameStart = j;
      j++; // a first "=" belongs to the name
      while (j < n && !SPACE.test(html[j]) && html[j] !== "/" && html[j] !== ">" && html[j] !== "=") j++;
      const name = html.slice(nameStart, j).toLowerCase();
      let k = j;
      while (k < n && SPACE.test(html[k])) k++;
      if (html[k] !== "=") continue;
      k++;
      while (k < n && SPACE.test(html[k])) k++;
      const quote = html[k];
      if (quote === '"' || quote === "'") {
        const close = html.indexOf(quote, k + 1);
        if (close < 0) {
          j = n;
          break;
        }
        if (quote === '"' && name === "src") inTag.push({ start: k + 1, end: close });
        j = close + 1;
      } else {
        while (k < n && !SPACE.test(html[k]) && html[k] !== ">") k++;
        j = k;
      }
    }
    // A tag cut off by the end of the markup is no tag at all.
    if (!closed) break;
    if (endTag) {
      i = j;
      continue;
    }
    found.push(...inTag);
    i = j;
    if (tagName === "plaintext") break;
    if (RAW_TEXT.has(tagName)) {
      const close = html.toLowerCase().indexOf(`</${tagName}`, j);
      i = close < 0 ? n : close;
    }
  }
  return found;
}

/**
 * Every double-quoted `src` attribute resolved like a media source. The
 * value is read as the markup means it and written back escaped, so a
 * decoded `%22` can never end the attribute; the rest of the markup is
 * left exactly as it was.
 */
export function rewriteHtmlSrcs(html: string, folder: string, dataUrls: ReadonlyMap<string, string>): string {
  const values = srcValues(html);
  if (values.length === 0) return html;
  let out = "";
  let at = 0;
  for (const { start, end } of values) {
    out += html.slice(at, start) + escapeAttribute(resolveMediaSrc(decodeEntities(html.slice(start, end)), folder, dataUrls));
    at = end;
  }
  return out + html.slice(at);
}

/** The double-quoted `src` values of some markup, as the markup means them. */
export function htmlSrcs(html: string): string[] {
  return srcValues(html).map(({ start, end }) => decodeEntities(html.slice(start, end)));
}

/** A text written inside a double-quoted CSS string (`url("...")`, a family name). */
export function cssString(text: string): string {
  const body = text.replace(/[\\"<>\u0000-\u001f\u007f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `"${body}"`;
}
