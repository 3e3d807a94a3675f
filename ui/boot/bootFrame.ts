/**
 * Takes away the frame that the page's markup draws until the view is there
 * (`#boot-frame` in index.html). Called as the view or the crash screen is
 * laid out, before the engine paints it, so that the frame is never seen
 * beside the view nor over it.
 */
export function removeBootFrame(doc: Document = document): void {
  doc.getElementById("boot-frame")?.remove();
}
