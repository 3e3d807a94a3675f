import { useEffect, useState } from "react";
import { invoke, listen } from "../shell";
import { APP_VERSION } from "../version";

/**
 * The main application view. For now it shows the deck named at start-up
 * and answers the exit handshake; the editor and the slide strip plug in here.
 */
export function App() {
  const [pending, setPending] = useState<string[] | null>(null);

  useEffect(() => {
    let cancelled = false;
    invoke<string[]>("take_pending_open")
      .then((paths) => !cancelled && setPending(paths))
      .catch((e) => console.error("[app] take_pending_open", e));
    const exit = () => void invoke("confirm_exit").catch((e) => console.error("[app] confirm_exit", e));
    // A close of the window arrives here too: the native side holds it back.
    const stopExit = listen("app-exit-requested", exit);
    console.log("wexa:rendered");
    document.documentElement.dataset.wexaRendered = "1";
    return () => {
      cancelled = true;
      stopExit();
    };
  }, []);

  return (
    <div className="app-root" style={{ padding: 24 }}>
      <h1 style={{ fontSize: 20, margin: 0 }}>Wexa</h1>
      <p className="app-pending">{pending && pending.length > 0 ? pending[0] : ""}</p>
      <p className="app-version" style={{ opacity: 0.6 }}>{APP_VERSION}</p>
    </div>
  );
}
