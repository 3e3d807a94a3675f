// First, so that the view's modules find idle callbacks when they are run.
import "./installIdleCallback";
import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { installLinkOpener, startEarly } from "../shell";
import { CrashScreen } from "./CrashScreen";
import { ErrorBoundary } from "./ErrorBoundary";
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
startEarly(earlyCommands(view));
const RootView = lazy(() => viewCode);

export const appRoot = createRoot(document.getElementById("root")!);
export const rootElement = <RootView />;

appRoot.render(
  <StrictMode>
    <ErrorBoundary fallback={<CrashScreen />}>
      <Suspense fallback={null}>{rootElement}</Suspense>
    </ErrorBoundary>
  </StrictMode>,
);
