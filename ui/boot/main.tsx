// First, so that the view's modules find idle callbacks when they are run.
import "./installIdleCallback";
import { lazy } from "react";
import { createRoot } from "react-dom/client";
import { installLinkOpener, startEarly } from "../shell";
import { RootTree } from "./RootTree";
import { loadTypesetter } from "../deck/typesetter";
import { chooseRootView, earlyCommands } from "./rootView";
import "./palette.css";
import "./base.css";
import "./frame.css";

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

export const appRoot = createRoot(document.getElementById("root")!);
export const rootElement = <RootView />;

appRoot.render(<RootTree view={rootElement} />);
