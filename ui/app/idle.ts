// Resolves once the page has drawn a frame: work posted at once would
// otherwise run before the engine draws. A window that draws no
// frames (minimised) still goes on after `bound` ms.
export function afterNextFrame(bound = 50): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(go, bound);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(go, 0));
  });
}
