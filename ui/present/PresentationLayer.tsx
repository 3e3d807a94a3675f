import type { PresentationController } from "./controller";
import { PresentationOverlay } from "./PresentationOverlay";

/**
 * The presentation view over the application view, or nothing when idle.
 * The application view stays mounted underneath.
 */
export function PresentationLayer({ presentation }: { presentation: PresentationController }) {
  if (presentation.overlayProps) return <PresentationOverlay {...presentation.overlayProps} />;
  // presenterProps belong to the presenter view, drawn here once it joins the page.
  return null;
}
