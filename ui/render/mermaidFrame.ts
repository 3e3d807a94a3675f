// The exports draw the diagrams a deck still needs apart from the page,
// with a copy of the diagram library loaded there. A render measures its
// drawing as it goes (its style sheet goes in, every label is measured): in
// the application's page each of those steps restyled and laid out
// everything the page holds (the strip, the editor, an export's off-screen
// slides), and one render held the window for up to a sixth of a second.
// Where the program offers it, the place apart is a hidden view with a web
// process of its own, and a render holds the page for no time at all; else
// it is a hidden frame of the page, where the drawing being made is all the
// document holds, but whose script still runs on the page's thread.
import { bridgeAvailable, diagramView } from "../shell";
import { applyStyles, pageStyles, sameStyles, type MirroredStyles } from "./mirroredStyles";

/** What the frame's page offers its parent. */
export interface FrameLibrary {
  render(id: string, text: string): Promise<{ svg: string }>;
  /** Takes the page's styles (the diagram page as a view of its own). */
  mirror?(styles: MirroredStyles): Promise<null>;
}

/**
 * The library of the frame and the document its drawings are made in;
 * null for the hidden view, whose document is in another process.
 */
export interface DiagramFrame {
  library: FrameLibrary;
  document: Document | null;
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
let mirrored: MirroredStyles | null = null;
// The hidden view, while held; once it has failed, the frame serves for the
// rest of the session.
let view: Promise<DiagramFrame | null> | null = null;
let viewFailed = false;

// The hidden view, made by its first call: the page's styles, then its drawings.
function loadDiagramView(): Promise<DiagramFrame | null> {
  const styles = pageStyles();
  const frame: DiagramFrame = {
    library: {
      render: (id, text) => diagramView.draw(id, text),
      mirror: (next) => diagramView.mirror(next).then(() => null),
    },
    document: null,
  };
  return diagramView.mirror(styles).then(
    () => {
      mirrored = styles;
      return frame;
    },
    () => {
      viewFailed = true;
      view = null;
      return loadDiagramFrame();
    },
  );
}

/**
 * The frame, loaded on first use and kept while someone holds it
 * (`holdDiagramFrame`); null when it could not be loaded (the next call
 * tries again). It is never shown, never takes the focus nor the pointer,
 * and has the size of the window, so that what is laid out in it is laid
 * out as it would have been in the page.
 */
export function loadDiagramFrame(): Promise<DiagramFrame | null> {
  if (view) return view;
  if (!viewFailed && bridgeAvailable()) {
    mirrored = null;
    view = loadDiagramView();
    return view;
  }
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
  mirrored = null;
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
    if (holders > 0) return;
    current?.drop();
    if (view) {
      view = null;
      // The view's process goes with it; a later export makes it again.
      diagramView.release().catch(() => undefined);
    }
  };
}

/**
 * Gives the frame, or the hidden view, the page's style rules, its font
 * faces among them, the classes and inline styles of its root and body, and
 * loads there the faces the page has loaded: a label is then measured with
 * the fonts and the inherited styles it would have had in the page, and the
 * drawing comes out the same size. Done again only when they changed since
 * the last time.
 */
export async function mirrorPage(frame: DiagramFrame): Promise<void> {
  const styles = pageStyles();
  if (sameStyles(mirrored, styles) && (frame.document === null || frame.document.getElementById("wexa-page-styles"))) return;
  mirrored = styles;
  if (frame.document) await applyStyles(frame.document, styles);
  else await frame.library.mirror?.(styles);
}
