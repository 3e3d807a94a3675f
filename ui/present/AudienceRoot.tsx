/** The full-screen audience window's view; slides arrive from the main window. */
export function AudienceRoot() {
  return <div className="audience-root" style={{ position: "fixed", inset: 0, background: "#000" }} />;
}
