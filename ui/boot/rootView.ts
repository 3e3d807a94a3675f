export type RootView = "audience" | "app";

/** Exactly "#audience" selects the audience view; anything else is the main view. */
export function chooseRootView(hash: string): RootView {
  return hash === "#audience" ? "audience" : "app";
}
