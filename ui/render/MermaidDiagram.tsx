import { useContext, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { SlideRenderContext } from "../deck";
import {
  copyForView,
  fitSvgToBox,
  mermaidErrorText,
  mermaidLibrarySource,
  mermaidSvgCache,
  renderMermaid,
} from "./mermaid";

// Ids handed to the library must be unique in the whole page, across every
// React root that draws slides (strip, views, off-screen exports).
let nextViewId = 0;

const placeholderStyle: CSSProperties = {
  display: "flex",
  flexDirection: "row",
  alignItems: "center",
  justifyContent: "center",
  height: "100%",
  fontSize: "clamp(7px, 1.5cqi, 12px)",
  opacity: 0.7,
};

const VIEWBOX_MARGIN = 8;

interface Shown {
  svg: string;
  error: string;
}

/** One diagram: a placeholder until its render settles, then the drawing or a short error line. */
export function MermaidDiagram({ value }: { value: string }) {
  const { mermaidInit, onDiagramReady, diagramsFromCache = false } = useContext(SlideRenderContext);
  const viewId = useRef("");
  if (viewId.current === "") viewId.current = `v${++nextViewId}`;
  const attempts = useRef(0);
  const readyRef = useRef(onDiagramReady);
  readyRef.current = onDiagramReady;
  // Reports the current attempt as settled; each attempt reports once.
  const reportRef = useRef<(() => void) | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<Shown>({ svg: "", error: "" });

  useEffect(() => {
    let abandoned = false;
    let reported = false;
    const report = () => {
      if (reported) return;
      reported = true;
      readyRef.current?.();
    };
    reportRef.current = report;
    const id = `mermaid-${viewId.current}-${attempts.current++}`;
    const source = mermaidLibrarySource(value, mermaidInit);
    const cached = diagramsFromCache ? mermaidSvgCache.getDrawnFrom(value, source) : undefined;
    if (cached !== undefined) {
      // A copy of the drawing with ids of its own, so that it never shares
      // one with the view it was drawn for, and its style sheets set aside
      // until a file is made of it; it reports once it is shown.
      setShown({ svg: copyForView(cached, id), error: "" });
      return report;
    }
    setShown({ svg: "", error: "" });
    renderMermaid(id, source).then(
      ({ svg }) => {
        if (abandoned) return;
        mermaidSvgCache.set(value, svg, source);
        setShown({ svg: fitSvgToBox(svg), error: "" });
      },
      (err: unknown) => {
        if (abandoned) return;
        setShown({ svg: "", error: mermaidErrorText(err) });
        report();
      },
    );
    return () => {
      abandoned = true;
      report();
    };
  }, [value, mermaidInit, diagramsFromCache]);

  // Once the drawing is in the page its real extent is known: the view box
  // follows it, with a margin, so nothing is cut and nothing is left empty.
  useLayoutEffect(() => {
    if (shown.svg === "") return;
    const root = boxRef.current?.querySelector("svg");
    if (root && typeof root.getBBox === "function") {
      try {
        const box = root.getBBox();
        if (box.width > 0 && box.height > 0) {
          const m = VIEWBOX_MARGIN;
          root.setAttribute("viewBox", `${box.x - m} ${box.y - m} ${box.width + 2 * m} ${box.height + 2 * m}`);
        }
      } catch {
        // A drawing not laid out (hidden frame) keeps the library's view box.
      }
    }
    reportRef.current?.();
    // Every new result is a new record, so a result equal to the last one still reports.
  }, [shown]);

  if (shown.svg !== "") {
    // The SVG has been sanitised by the render queue.
    return (
      <div ref={boxRef} className="sl-mermaid" data-mermaid-src={value} dangerouslySetInnerHTML={{ __html: shown.svg }} />
    );
  }
  if (shown.error !== "") {
    return (
      <div data-mermaid-src={value} style={{ ...placeholderStyle, color: "var(--sl-text)" }}>
        {"⚠ "}
        {shown.error}
      </div>
    );
  }
  return (
    <div data-mermaid-src={value} style={{ ...placeholderStyle, color: "var(--sl-accent)" }}>
      ◇ Diagram
    </div>
  );
}
