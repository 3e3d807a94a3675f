import { useTranslator } from "../i18n";
import { useShownIndex, type PresentationController } from "./controller";
import { PresentationOverlay } from "./PresentationOverlay";
import { PresenterView } from "./PresenterView";

/** Said over the view when the second screen has not answered in time. */
function AudienceLateBar({ presentation }: { presentation: PresentationController }) {
  const t = useTranslator();
  // Clicks and presses here are the bar's own, not the slide's.
  const own = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <div className="pres-audience-late" role="alert" onClick={own} onMouseDown={own}>
      <span>{t("presentation.audienceLate")}</span>
      <button type="button" className="pres-audience-late__btn" onClick={presentation.retryAudience}>
        {t("presentation.audienceRetry")}
      </button>
      <button type="button" className="pres-audience-late__btn" onClick={presentation.continueOnOneScreen}>
        {t("presentation.audienceOneScreen")}
      </button>
    </div>
  );
}

/**
/**
 * What the presenter is told beside the slides: that the audience screen has
 * gone, and that a question waits for the presentation's end.
 */
function PresenterNotices({ screenGone, waitingDialogs }: { screenGone: boolean; waitingDialogs: number }) {
  const t = useTranslator();
  return (
    <>
      {screenGone && (
        <div className="pres-audience-gone" role="alert">
          {t("presentation.audienceScreenGone")}
        </div>
      )}
      {waitingDialogs > 0 && (
        <div className="pres-question-waiting" role="status">
          {t("presentation.questionWaiting")}
        </div>
      )}
    </>
  );
}

/**
 * The presentation view over the application view, or nothing when idle.
 * The application view stays mounted underneath; the presented position is
 * read here, so a slide change draws this layer alone. `waitingDialogs`
 * counts the dialogs held back until the presentation ends.
 */
export function PresentationLayer({ presentation, waitingDialogs = 0 }: { presentation: PresentationController; waitingDialogs?: number }) {
  const count = (presentation.overlayProps ?? presentation.presenterProps)?.slides.length ?? 0;
  const currentIndex = useShownIndex(presentation.indexStore, count);
  const late = (
    <>
      {presentation.audienceLate && <AudienceLateBar presentation={presentation} />}
      <PresenterNotices screenGone={presentation.audienceScreenGone} waitingDialogs={waitingDialogs} />
    </>
  );
  if (presentation.overlayProps)
    return (
      <>
        <PresentationOverlay {...presentation.overlayProps} currentIndex={currentIndex} />
        {late}
      </>
    );
  if (presentation.presenterProps)
    return (
      <>
        <PresenterView {...presentation.presenterProps} currentIndex={currentIndex} />
        {late}
      </>
    );
  return null;
}
