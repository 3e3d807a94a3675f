// The first thumbnails a session draws run the renderer's code for the first
// time, at several times the cost of later ones (20-45 ms each against 2-5
// ms): drawn once out of sight as the window starts, a deck's first screen
// of thumbnails shows in one frame when it opens.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { loadTypesetter, parseDeck, type Slide } from "../../deck";
import { designWidth, SlideFrame } from "../../render";
import { defaultTheme } from "../../themes";
import { afterNextFrame } from "../../boot/nextFrame";

/**
 * Maths inline and displayed, with the symbols decks use most: the first
 * formulas a session draws have the engine load the typesetter's fonts and
 * match each glyph to them, which held the first deck with maths for 130-260
 * ms a frame while it opened.
 */
export const mathsWarmUpText =
  "## Maths\n\nWhere $\\alpha_i + \\beta^2 \\leq \\sqrt{x} \\cdot \\pi \\neq \\infty$ holds, " +
  "$\\mathbb{R} \\ni \\lambda \\to \\theta \\pm \\Delta$:\n\n" +
  "$$\n\\sum_{k=1}^{n} \\frac{k^2}{2} = \\int_0^\\infty e^{-x}\\,dx \\times \\prod_{j} \\left( \\frac{a_j}{b_j} \\right) \\approx \\lim_{t \\to 0} \\sigma(t)\n$$";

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
  let gone = false;
  const takeAway = () => {
    if (gone) return;
    gone = true;
    root.unmount();
    host.remove();
  };
  const end = (cancelled: boolean) => {
    if (ended) return;
    ended = true;
    stop();
    // Not within the commit that may have asked for the end.
    setTimeout(() => {
      // The maths typesetter, which the first view goes without, loads
      // after the warm-up, so that a deck opened later finds it there (a
      // deck with maths asks for it at once); once it has, a formula is
      // drawn at idle, when the page has nothing else to do.
      const typesetter = loadTypesetter();
      if (cancelled) {
        typesetter.catch(() => {});
        return takeAway();
      }
      root.render(null);
      typesetter
        .then(() => new Promise((idle) => requestIdleCallback(idle)))
        .then(() => {
          if (gone) return;
          const [slide] = parseDeck(mathsWarmUpText).slides;
          flushSync(() => root.render(<SlideFrame slide={slide} theme={defaultTheme} slideNumber={1} isThumbnail />));
          // Taken away in a task of its own, once the engine has laid it out.
          setTimeout(takeAway, 0);
        })
        .catch(takeAway);
    }, 0);
  };
  const next = (i: number) => {
    if (i > 0 && i >= queue.length) return end(false);
    const id = setTimeout(() => {
      // The slides are made in the first task too, off the window's first commit.
      if (i === 0) queue = makeSlides().filter((s) => !loadsMedia(s));
      if (i >= queue.length) return end(false);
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
  // A cancel takes the drawing away at once, even while the formula waits.
  return () => {
    if (ended) setTimeout(takeAway, 0);
    else end(true);
  };
}
