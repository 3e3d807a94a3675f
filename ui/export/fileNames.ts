// What the save dialogs of the exports offer, and the path they write.

export type ExportFormat = "pptx" | "pdf" | "html";

export const exportFilters: Readonly<Record<ExportFormat, { name: string; extension: string }>> = Object.freeze({
  pptx: { name: "PowerPoint", extension: "pptx" },
  pdf: { name: "PDF", extension: "pdf" },
  html: { name: "HTML", extension: "html" },
});

/** The document path with its Markdown extension swapped for the export's; "presentation.<ext>" without a path. */
export function defaultExportPath(documentPath: string | null | undefined, format: ExportFormat): string {
  const ext = exportFilters[format].extension;
  if (!documentPath) return `presentation.${ext}`;
  return documentPath.replace(/\.(?:md|markdown)$/i, `.${ext}`);
}

/** The chosen path, with the export's extension appended unless it already ends with it. */
export function exportSavePath(chosen: string, format: ExportFormat): string {
  const ext = exportFilters[format].extension;
  return chosen.toLowerCase().endsWith(`.${ext}`) ? chosen : `${chosen}.${ext}`;
}

/** A local file as the user knows it: its path from the deck's folder when it lies inside it, else its whole path. */
export function pathFromDeck(path: string, folder: string): string {
  const base = folder.replace(/\/+$/, "");
  if (base !== "" && path.startsWith(`${base}/`)) return path.slice(base.length + 1);
  return path;
}

/** A message with every file it names between “ and ” written from the deck's folder. */
export function namesFromDeck(text: string, folder: string): string {
  return text.replace(/“([^”]*)”/g, (_whole, name: string) => `“${pathFromDeck(name, folder)}”`);
}
