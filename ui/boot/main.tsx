import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { installLinkOpener } from "../shell";
import { CrashScreen } from "./CrashScreen";
import { ErrorBoundary } from "./ErrorBoundary";
import { chooseRootView } from "./rootView";
import "./base.css";

installLinkOpener();

// Each window loads the code of its own view only: the audience window has no
// editor, and it has to be up before the main window stops waiting for it.
const RootView =
  chooseRootView(window.location.hash) === "audience"
    ? lazy(() => import("../present/AudienceRoot").then((m) => ({ default: m.AudienceRoot })))
    : lazy(() => import("../app/App").then((m) => ({ default: m.App })));

export const appRoot = createRoot(document.getElementById("root")!);
export const rootElement = <RootView />;

appRoot.render(
  <StrictMode>
    <ErrorBoundary fallback={<CrashScreen />}>
      <Suspense fallback={null}>{rootElement}</Suspense>
    </ErrorBoundary>
  </StrictMode>,
);
