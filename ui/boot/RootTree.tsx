import { StrictMode, Suspense, useEffect, useLayoutEffect, type ReactNode } from "react";
import { CrashScreen } from "./CrashScreen";
import { ErrorBoundary } from "./ErrorBoundary";
import { removeBootFrame } from "./bootFrame";

/**
 * Takes the page's own frame away as the view is laid out, and logs once the
 * view's first frame is drawn: it commits with the view, and a message posted
 * from the next frame's callback arrives after that frame's paint. The
 * start-up benchmark times the program to this line.
 */
function FirstFrame() {
  useLayoutEffect(removeBootFrame, []);
  useEffect(() => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => console.log("wexa:first frame");
      channel.port2.postMessage(0);
    });
  }, []);
  return null;
}

/**
 * What the page renders at its root: the window's view under the one error
 * boundary, with the crash screen as its fallback. While the view's code is
 * loading nothing is rendered, and the frame in the page's markup stays.
 */
export function RootTree({ view }: { view: ReactNode }) {
  return (
    <StrictMode>
      <ErrorBoundary fallback={<CrashScreen />}>
        <Suspense fallback={null}>
          {view}
          <FirstFrame />
        </Suspense>
      </ErrorBoundary>
    </StrictMode>
  );
}
