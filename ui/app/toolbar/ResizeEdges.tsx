import { useEffect, useState } from "react";
import { currentWindow, type ResizeEdge } from "../../shell";

const settleMs = 250;
const edges: readonly ResizeEdge[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

/**
 * Thin hit areas along the edges and corners of the frameless window that
 * hand a press to the window manager's resize. A maximised window has no
 * edges to drag, so they go away then.
 */
export function ResizeEdges() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let live = true;
    const check = () => {
      currentWindow()
        .isMaximized()
        .then((on) => live && setMaximized(on === true))
        .catch(() => {});
    };
    // The window manager may report the new state only after the page has
    // been resized, so ask once more when the resizing has settled.
    let settle: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      check();
      clearTimeout(settle);
      settle = setTimeout(check, settleMs);
    };
    check();
    window.addEventListener("resize", onResize);
    return () => {
      live = false;
      clearTimeout(settle);
      window.removeEventListener("resize", onResize);
    };
  }, []);
  if (maximized) return null;
  return (
    <>
      {edges.map((edge) => (
        <div
          key={edge}
          className={`resize-edge resize-edge--${edge}`}
          aria-hidden="true"
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            void currentWindow()
              .startResize(edge)
              .catch((err) => console.error("[wexa] window resize failed:", err));
          }}
        />
      ))}
    </>
  );
}
