import { useEffect, useState } from "react";
import { currentWindow, type ResizeEdge } from "../../shell";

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
    check();
    window.addEventListener("resize", check);
    return () => {
      live = false;
      window.removeEventListener("resize", check);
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
