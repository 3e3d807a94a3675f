import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "../app/App";
import { AudienceRoot } from "../present/AudienceRoot";
import { installLinkOpener } from "../shell";
import { CrashScreen } from "./CrashScreen";
import { ErrorBoundary } from "./ErrorBoundary";
import { chooseRootView } from "./rootView";
import "./base.css";

installLinkOpener();

export const appRoot = createRoot(document.getElementById("root")!);
export const rootElement = chooseRootView(window.location.hash) === "audience" ? <AudienceRoot /> : <App />;

appRoot.render(
  <StrictMode>
    <ErrorBoundary fallback={<CrashScreen />}>{rootElement}</ErrorBoundary>
  </StrictMode>,
);
