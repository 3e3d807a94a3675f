/**
 * What the menus and shortcuts reach in the application view. Actions that
 * are optional stand for features that may not be plugged in: their menu
 * entries and buttons stay disabled while they are missing.
 */
export interface MenuActions {
  newFile(): unknown;
  openFile(): unknown;
  openRecent(path: string): unknown;
  clearRecent(): unknown;
  save(): unknown;
  saveAs(): unknown;
  /** PowerPoint import (guarded, then its dialog). */
  import?: () => unknown;
  /** URL import (guarded, then its dialog). */
  importUrl?: () => unknown;
  importMarp?: () => unknown;
  /** PowerPoint export. */
  export?: () => unknown;
  /** Opens the Export PDF dialog with one slide per page and notes off. */
  exportPdf?: () => unknown;
  exportHtml?: () => unknown;
  print?: () => unknown;
  /** Presents from the first visible slide. */
  present(): unknown;
  /** Shows or hides the inspector; the button stays disabled while there is none. */
  toggleInspector?: () => unknown;
  openSettings?: () => unknown;
}
