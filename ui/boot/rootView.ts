export type RootView = "audience" | "app";

/** Exactly "#audience" selects the audience view; anything else is the main view. */
export function chooseRootView(hash: string): RootView {
  return hash === "#audience" ? "audience" : "app";
}

/**
 * The commands a view makes first when it starts, none with arguments: the
 * main view reads the user's themes, the files named on the command line and
 * the shortcuts file. The audience view reads nothing at start.
 */
export function earlyCommands(view: RootView): readonly string[] {
  return view === "app" ? ["load_custom_themes", "take_pending_open", "load_keybindings"] : [];
}
