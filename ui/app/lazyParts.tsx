// The parts of the main view that nothing on its first screen shows: the
// dialogs, the presentation views, the PowerPoint import and the exports'
// raster and PowerPoint writers. Their code loads when they are first used,
// so the window's first frame waits only for what it draws.
import { lazy, Suspense, type ComponentType, type ReactElement } from "react";
import type { BuildPptx, PrintSlides, RasterPdfExport } from "../export";

/**
 * A view whose code loads when it first renders. It draws nothing meanwhile,
 * within a boundary of its own: the loading never blanks the window around it.
 */
function later<P extends object>(load: () => Promise<ComponentType<P>>): (props: P) => ReactElement {
  const View = lazy(() => load().then((view) => ({ default: view })));
  return function Later(props: P) {
    return (
      <Suspense fallback={null}>
        <View {...props} />
      </Suspense>
    );
  };
}

export const SettingsDialog = later(() => import("./settings/SettingsDialog").then((m) => m.SettingsDialog));
export const ThemeLibraryModal = later(() => import("./ThemeLibrary").then((m) => m.ThemeLibraryModal));
export const MissingThemePrompt = later(() => import("./ThemeLibrary").then((m) => m.MissingThemePrompt));
export const PptxImportModal = later(() => import("./imports/PptxImportModal").then((m) => m.PptxImportModal));
export const UrlImportModal = later(() => import("./imports/UrlImportModal").then((m) => m.UrlImportModal));
export const PresentationLayer = later(() => import("../present/PresentationLayer").then((m) => m.PresentationLayer));

export const exportRasterPdf: RasterPdfExport = (...args) =>
  import("../export/raster").then((m) => m.exportRasterPdf(...args));
export const printSlides: PrintSlides = (...args) => import("../export/raster").then((m) => m.printSlides(...args));
export const buildPptx: BuildPptx = (...args) => import("../export/pptx").then((m) => m.buildPptx(...args));
