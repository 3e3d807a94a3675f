export {
  defaultSettings,
  editorFontFamily,
  editorFonts,
  laserColors,
  loadSettings,
  saveSettings,
  settingsStorageKey,
  type EditorFontOption,
  type LaserColorOption,
  type Settings,
} from "./settings";
export {
  applyUiScale,
  applyUiTheme,
  autosaveIntervalMs,
  resolveUiTheme,
  useAutosave,
  useResolvedUiTheme,
  zoomForUiScale,
  type AutosaveConditions,
  type UiScheme,
} from "./effects";
export { canSelfUpdate, checkForUpdate, restartApp, type UpdateHandle, type UpdateProgress } from "./updates";
