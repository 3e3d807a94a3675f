// The first thumbnails a session draws run the renderer's code for the first
// time, at several times the cost of later ones (20-45 ms each against 2-5
// ms): drawn once out of sight as the window starts, a deck's first screen
// of thumbnails shows in one frame when it opens.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { loadTypesetter, type Slide } from "../../deck";
import { designWidth, SlideFrame } from "../../render";
import { defaultTheme } from "../../themes";
import { afterNextFrame } from "../../boot/nextFrame";

/** Whether drawing `slide` would load media: a warm-up fetches nothing. */
function loadsMedia(slide: Slide): boolean {
  return slide.backgroundImage !== undefined || slide.raw.includes("![") || slide.raw.includes("<img");
}

/**
 * Draws each of the slides `makeSlides` answers once as a thumbnail, out of
 * sight in `parent` (an element that React leaves empty), one slide per task,
 * then takes the drawing away; answers a cancel. It starts with the window,
 * since a deck named at start opens a moment later.
 */
export function warmUpThumbnails(parent: HTMLElement, makeSlides: () => readonly Slide[]): () => void {
  let queue: readonly Slide[] = [];
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  // Marks the warm-up while it runs, for the benches that time an open after it.
  host.dataset.warmUp = "";
  // Laid out (the auto-fit measures), but never painted or hit.
  host.style.cssText = `position:fixed;left:-${4 * designWidth}px;top:0;width:${designWidth}px;visibility:hidden;pointer-events:none;contain:strict;height:600px`;
  parent.appendChild(host);
  const root = createRoot(host);
  let stop = () => {};
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    stop();
    // Not within the commit that may have asked for the end.
    setTimeout(() => {
      root.unmount();
      host.remove();
      // The maths typesetter, which the first view goes without, loads
      // after the warm-up, so that a deck opened later finds it there (a
      // deck with maths asks for it at once).
      loadTypesetter().catch(() => {});
    }, 0);
  };
  const next = (i: number) => {
    if (i > 0 && i >= queue.length) return end();
    const id = setTimeout(() => {
      // The slides are made in the first task too, off the window's first commit.
      if (i === 0) queue = makeSlides().filter((s) => !loadsMedia(s));
      if (i >= queue.length) return end();
      flushSync(() => root.render(<SlideFrame slide={queue[i]} theme={defaultTheme} slideNumber={i + 1} isThumbnail />));
      next(i + 1);
    }, 0);
    stop = () => clearTimeout(id);
  };
  // Not before the window's first frame: the warm-up's first slides cost
  // more than the frame does, and the engine runs timers before it draws.
  // A busy machine may take a while to draw it; a window that draws nothing
  // still warms up after a second.
  void afterNextFrame(1000).then(() => {
    if (!ended) next(0);
  });
  return end;
}
