// The exports draw the diagrams a deck still needs in a hidden frame of
// their own, with a copy of the diagram library loaded there. A render
// measures its drawing as it goes (its style sheet goes in, every label is
// measured): in the application's page each of those steps restyled and laid
// out everything the page holds (the strip, the editor, an export's
// off-screen slides), and one render held the window for up to a sixth of a
// second. In the frame's document the drawing being made is all there is.

/** What the frame's page offers its parent. */
export interface FrameLibrary {
  render(id: string, text: string): Promise<{ svg: string }>;
}

/** The library of the frame and the document its drawings are made in. */
export interface DiagramFrame {
  library: FrameLibrary;
  document: Document;
}

const framePage = "/diagrams.html";
// A frame that has not loaded by then is given up: the page's own library draws.
const loadTimeout = 15000;

interface Loaded {
  element: HTMLIFrameElement;
  frame: Promise<DiagramFrame | null>;
  /** Settles `frame` (null: given up) and takes the element out of the page. */
  drop: () => void;
}

let current: Loaded | null = null;
let holders = 0;
let mirrored = "";

/**
 * The frame, loaded on first use and kept while someone holds it
 * (`holdDiagramFrame`); null when it could not be loaded (the next call
 * tries again). It is never shown, never takes the focus nor the pointer,
 * and has the size of the window, so that what is laid out in it is laid
 * out as it would have been in the page.
 */
export function loadDiagramFrame(): Promise<DiagramFrame | null> {
  if (current) return current.frame;
  if (typeof document === "undefined" || !document.body) return Promise.resolve(null);
  const element = document.createElement("iframe");
  element.className = "wexa-diagram-frame";
  element.setAttribute("aria-hidden", "true");
  element.tabIndex = -1;
  element.title = "";
  Object.assign(element.style, {
    position: "fixed",
    left: "-99999px",
    top: "-99999px",
    width: `${Math.max(window.innerWidth, 320)}px`,
    height: `${Math.max(window.innerHeight, 240)}px`,
    border: "0",
    visibility: "hidden",
    pointerEvents: "none",
  });
  let settle!: (found: DiagramFrame | null) => void;
  const frame = new Promise<DiagramFrame | null>((resolve) => (settle = resolve));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const entry: Loaded = {
    element,
    frame,
    drop: () => {
      clearTimeout(timer);
      element.remove();
      if (current === entry) current = null;
      settle(null);
    },
  };
  element.addEventListener(
    "load",
    () => {
      clearTimeout(timer);
      const library = (element.contentWindow as { wexaDiagrams?: FrameLibrary } | null)?.wexaDiagrams;
      const doc = element.contentDocument;
      if (library && doc) settle({ library, document: doc });
      else entry.drop();
    },
    { once: true },
  );
  timer = setTimeout(entry.drop, loadTimeout);
  current = entry;
  mirrored = "";
  element.src = framePage;
  document.body.append(element);
  return frame;
}

/**
 * Keeps the frame, loading it now, until the answered release is called.
 * Once the last holder has let go the frame leaves the page: between
 * exports the page holds no frame, and a later export loads it again.
 */
export function holdDiagramFrame(): () => void {
  holders += 1;
  void loadDiagramFrame();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) current?.drop();
  };
}

/**
 * Loads in the frame every font face the page has loaded: a face of a
 * font-face rule is fetched only once text asks for it, and a drawing whose
 * labels were measured before it came would be measured with the fallback.
 */
export async function loadPageFonts(frame: DiagramFrame): Promise<void> {
  const own = typeof document.fonts === "undefined" ? [] : [...document.fonts];
  const fonts = frame.document.fonts;
  if (typeof fonts === "undefined") return;
  await Promise.all(
    own
      .filter((face) => face.status === "loaded")
      .map((face) => {
        const family = face.family.replace(/^["']|["']$/g, "").replace(/["\\]/g, "\\$&");
        return fonts.load(`${face.style} ${face.weight.split(/\s+/)[0]} 16px "${family}"`).catch(() => []);
      }),
  );
}

/** The text of every rule of the page's style sheets, in document order. */
function pageStyleText(): string {
  const parts: string[] = [];
  for (const sheet of document.styleSheets) {
    try {
      for (const rule of sheet.cssRules) parts.push(rule.cssText);
    } catch {
      // A sheet whose rules cannot be read adds nothing.
    }
  }
  return parts.join("\n");
}

/**
 * Gives the frame the page's style rules, its font faces among them, and
 * the classes and inline styles of its root and body: a label is measured in
 * the frame with the fonts and the inherited styles it would have had in the
 * page, so the drawing comes out the same size. Done again only when they
 * changed since the last time.
 */
export function mirrorPageStyles(frame: DiagramFrame): void {
  const doc = frame.document;
  const text = pageStyleText();
  const roots = [document.documentElement, document.body] as const;
  const key = `${roots.map((el) => `${el.className}\u0000${el.getAttribute("style") ?? ""}`).join("\u0000")}\u0000${text}`;
  if (key === mirrored && doc.getElementById("wexa-page-styles")) return;
  mirrored = key;
  let style = doc.getElementById("wexa-page-styles");
  if (!style) {
    style = doc.createElement("style");
    style.id = "wexa-page-styles";
    doc.head.append(style);
  }
  style.textContent = text;
  const copies = [doc.documentElement, doc.body] as const;
  roots.forEach((el, i) => {
    copies[i].className = el.className;
    const inline = el.getAttribute("style");
    if (inline === null) copies[i].removeAttribute("style");
    else copies[i].setAttribute("style", inline);
  });
}
