import { useEffect, useLayoutEffect } from "react";
import { currentWindow, getWindow } from "../shell";
import { removeBootFrame } from "./bootFrame";

// Fixed English on purpose: the string tables may be what failed.
export function CrashScreen() {
  // The view's code may be what failed to load, with the page's frame still up.
  useLayoutEffect(removeBootFrame, []);
  useEffect(() => {
    // A crash while presenting must not leave the user stuck in full screen.
    void currentWindow().setFullscreen(false).catch(() => {});
    void getWindow("audience")
      .then((w) => w?.close())
      .catch(() => {});
  }, []);

  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 16,
        background: "#1e1e1e",
        color: "#eee",
        fontFamily: "sans-serif",
        textAlign: "center",
        padding: 24,
      }}
    >
      <div style={{ fontSize: 18, fontWeight: 600 }}>Wexa hit an unexpected error</div>
      <div style={{ fontSize: 14, opacity: 0.8, maxWidth: 480 }}>
        The window has been restored so it isn't stuck fullscreen. Reloading will return you to the editor.
      </div>
      <button style={{ padding: "8px 20px", fontSize: 14, cursor: "pointer" }} onClick={() => window.location.reload()}>
        Reload
      </button>
    </div>
  );
}
