// First, so that the view's modules find idle callbacks when they are run.
import "./installIdleCallback";
import { lazy, StrictMode, Suspense, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { installLinkOpener, startEarly } from "../shell";
import { CrashScreen } from "./CrashScreen";
import { ErrorBoundary } from "./ErrorBoundary";
import { loadTypesetter } from "../deck/typesetter";
import { chooseRootView, earlyCommands } from "./rootView";
import "./base.css";

installLinkOpener();

// Each window loads the code of its own view only: the audience window has no
// editor, and it has to be up before the main window stops waiting for it.
// The view's code is asked for before anything else is done here, and the
// main view's start-up data with it: the native side reads the theme folder,
// the shortcuts file and the files named at start while the page's code loads.
const view = chooseRootView(window.location.hash);
const viewCode =
  view === "audience"
    ? import("../present/AudienceRoot").then((m) => ({ default: m.AudienceRoot }))
    : import("../app/App").then((m) => ({ default: m.App }));
// The main view's code comes in chunks that each name the ones it needs only
// once it has been read. Asked for here, the largest of them (the deck
// reader's, the slide renderer's, the one shared with the audience view)
// load beside the view's own instead of after it.
if (view === "app") {
  for (const chunk of [import("../deck/parse"), import("../render/SlideFrame"), import("../present/shared")]) chunk.catch(() => {});
}
const early = startEarly(earlyCommands(view));
// A deck named at start is read as soon as the view is up, and the deck
// reader typesets its maths as it reads: the typesetter then loads beside
// the view's code rather than after the deck has come.
early.get("take_pending_open")?.then(
  (paths) => {
    if (Array.isArray(paths) && paths.length > 0) loadTypesetter().catch(() => {});
  },
  () => {},
);
const RootView = lazy(() => viewCode);

/**
 * Logs once the view's first frame is drawn: it commits with the view, and a
 * message posted from the next frame's callback arrives after that frame's
 * paint. The start-up benchmark times the program to this line.
 */
function FirstFrame() {
  useEffect(() => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => console.log("wexa:first frame");
      channel.port2.postMessage(0);
    });
  }, []);
  return null;
}

export const appRoot = createRoot(document.getElementById("root")!);
export const rootElement = <RootView />;

appRoot.render(
  <StrictMode>
    <ErrorBoundary fallback={<CrashScreen />}>
      <Suspense fallback={null}>
        {rootElement}
        <FirstFrame />
      </Suspense>
    </ErrorBoundary>
  </StrictMode>,
);
