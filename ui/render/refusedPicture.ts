// A picture the native side would not hand to the engine (a vector picture
// that declares entities, which can hold the page for good) is drawn as a
// missing picture that says why.

/** The native side's text for such a picture, as its reads reject with it. */
export const PICTURE_REFUSED =
  "The picture was not drawn: it declares a document type with entities, which could hold the program";

/** Whether a failed read was that refusal. */
export function isPictureRefusal(error: unknown): boolean {
  return typeof error === "string" && error.includes(PICTURE_REFUSED);
}

function xmlText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Lines of at most about `width` characters, cut at spaces.
function wrap(text: string, width: number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines.slice(0, 4);
}

/** A data URL of a plain drawing: a struck-out frame with `reason` in it. */
export function refusedPictureUrl(reason: string): string {
  const lines = wrap(reason, 40);
  const top = 130 - (lines.length - 1) * 11;
  const text = lines
    .map((line, i) => `<text x="200" y="${top + i * 22}" text-anchor="middle">${xmlText(line)}</text>`)
    .join("");
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="225" viewBox="0 0 400 225">` +
    `<rect x="2" y="2" width="396" height="221" fill="#f4f4f4" stroke="#b04040" stroke-width="3" stroke-dasharray="10 6"/>` +
    `<path d="M180 50h40v30h-40z M180 50l40 30 M220 50l-40 30" fill="none" stroke="#b04040" stroke-width="3"/>` +
    `<g font-family="sans-serif" font-size="15" fill="#802020">${text}</g></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
