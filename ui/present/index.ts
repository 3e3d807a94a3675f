// Presentation: the controller that the application view holds, the views it
// draws over itself, and the window events shared with the audience window.
//
// Plugging the controller into the application view:
//
//   const presentation = usePresentationController({
//     slides,                       // useResolvedSlides(deck.slides, folder): all slides, hidden ones included
//     currentSlide: currentIndex,   // the editor's slide, among all slides
//     theme: effective,             // the effective theme
//     aspectRatio, docTitle: title, docDate: date,
//     settings,                     // presentationMode, presenterShow*, presenterNotesFontSize, laserColor
//     onEnd: documents.setCurrentSlide, // the slide shown when the presentation was ended (no scroll)
//   });
//
//   // the present button: Alt+click starts from the current slide
//   <button onClick={(e) => void presentation.present(e)} disabled={slides.length === 0}>…</button>
//   // the menu action "present"
//   void presentation.present();
//   // the main window's key handler, first thing for every key press
//   if (handlePresentShortcut(e, presentation)) return;
//   // last child of the application view's root
//   <PresentationLayer presentation={presentation} />
//
// The hook holds the wake lock whenever something is presented (and turns it
// off once when it mounts), listens to the audience window's input while a
// presentation runs and removes every listener when it unmounts.
export {
  clampPresentIndex,
  handlePresentShortcut,
  startPosition,
  startsFromCurrent,
  usePresentationController,
  type NotesFontSize,
  type PresentArg,
  type PresentationController,
  type PresentationControllerOptions,
  type PresentationSettings,
  type PresentationViewProps,
  type PresenterViewProps,
} from "./controller";
export {
  audienceGeometry,
  chooseExternalMonitor,
  opensAudienceWindow,
  readPresentationMode,
  resolveMode,
  type AudienceGeometry,
  type PresentationMode,
  type ShownMode,
} from "./monitors";
export {
  audienceEvents,
  audienceLabel,
  audienceReadyTimeoutMs,
  audienceUrl,
  audienceWindowTitle,
  mainLabel,
  presentEvents,
  readBlankMode,
  readDeltaY,
  readIndex,
  readKey,
  readLaser,
  readWindowLabel,
  windowDestroyedEvent,
  type AudienceInputPayload,
  type AudienceKeyPayload,
  type AudienceNavigatePayload,
  type AudienceWheelPayload,
  type BlankMode,
  type PresentBlankPayload,
  type PresentInitPayload,
  type PresentLaserPayload,
  type PresentNavigatePayload,
} from "./protocol";
export {
  createWheelGate,
  defaultLaserColor,
  formatElapsed,
  hasSpeakerNotes,
  isTextInputTarget,
  JumpInput,
  jumpPosition,
  LaserDot,
  pointerFraction,
  positionOfSlide,
  presentationKeyAction,
  ScaledSlide,
  timerTickMs,
  toggleBlank,
  useElapsedSeconds,
  wheelPauseMs,
  type PresentationKeyAction,
} from "./shared";
export {
  clickBackShare,
  clickGoesBack,
  hudHideDelayMs,
  overlayHudHeight,
  overlayNotesHeight,
  PresentationOverlay,
  type PresentationOverlayProps,
} from "./PresentationOverlay";
export { PresentationLayer } from "./PresentationLayer";
export {
  draggedRightWidth,
  presenterHudHeight,
  presenterRightWidthDefault,
  presenterRightWidthMax,
  presenterRightWidthMin,
  presenterWidthStorageKey,
  PresenterView,
  readRightWidth,
} from "./PresenterView";
export { AudienceApp, AudienceRoot } from "./AudienceRoot";
