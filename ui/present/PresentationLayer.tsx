import type { PresentationController } from "./controller";
import { PresentationOverlay } from "./PresentationOverlay";
import { PresenterView } from "./PresenterView";

/**
 * The presentation view over the application view, or nothing when idle.
 * The application view stays mounted underneath.
 */
export function PresentationLayer({ presentation }: { presentation: PresentationController }) {
  if (presentation.overlayProps) return <PresentationOverlay {...presentation.overlayProps} />;
  if (presentation.presenterProps) return <PresenterView {...presentation.presenterProps} />;
  return null;
}
