// The PowerPoint import as the dialog runs it: read and parse the file,
// write the Markdown beside the pictures, report each stage.
import { invoke } from "../shell";
import { IMPORT_CANCELLED, parsePptx, pptxToMarkdown, type PptxParseOptions } from "./pptx";
import { parsePptxInWorker, type PptxJobProgress } from "./pptxJob";

export type PptxImportStage = "reading" | "parsing" | "generating" | "saving";

export interface PptxImportResult {
  markdown: string;
  slideCount: number;
  warnings: string[];
}

/** The save dialog's proposal: the PowerPoint file with a final ".pptx" (any case) turned into ".md". */
export function proposedMarkdownPath(pptxPath: string): string {
  return pptxPath.replace(/\.pptx$/i, ".md");
}

/** The file actually written: ".md" appended unless the chosen path ends so (any case). */
export function markdownTarget(chosen: string): string {
  return /\.md$/i.test(chosen) ? chosen : `${chosen}.md`;
}

/** The folder the pictures' `assets` go into: up to the target's last separator. */
export function targetFolder(target: string): string {
  return target.slice(0, Math.max(target.lastIndexOf("/"), target.lastIndexOf("\\")));
}

/** Whether a failure is the user's own cancel, which needs no message. */
export function isCancelled(message: string): boolean {
  return message === IMPORT_CANCELLED;
}

/** Whether a failure means the file is protected, which deserves its own message. */
export function isPasswordFailure(message: string): boolean {
  return /password|encrypted/i.test(message);
}

export function failureMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export interface PptxImportOptions extends Pick<PptxParseOptions, "io" | "limits"> {
  writeFile?: (path: string, content: string) => Promise<unknown>;
  /** Cancels the import at any point; it then fails with "Import cancelled". */
  signal?: AbortSignal;
  onProgress?: (p: PptxJobProgress) => void;
}

export async function importPptx(
  pptxPath: string,
  target: string,
  onStage: (stage: PptxImportStage) => void,
  options: PptxImportOptions = {},
): Promise<PptxImportResult> {
  const { signal, onProgress } = options;
  const stopIfCancelled = () => {
    if (signal?.aborted) throw new Error(IMPORT_CANCELLED);
  };
  onStage("reading");
  let parsing = false;
  const toParsing = () => {
    if (!parsing) onStage("parsing");
    parsing = true;
  };
  // The program parses off the page's main thread; tests hand in their own
  // native side and parse in place.
  const deck =
    options.io || typeof Worker === "undefined"
      ? await parsePptx(pptxPath, targetFolder(target), {
          ...options,
          onParsing: toParsing,
          onProgress: (p) => onProgress?.({ stage: "parsing", ...p }),
        })
      : await parsePptxInWorker(pptxPath, targetFolder(target), {
          limits: options.limits,
          signal,
          onProgress: (p) => {
            if (p.stage === "parsing") toParsing();
            onProgress?.(p);
          },
        });
  stopIfCancelled();
  onStage("generating");
  const markdown = pptxToMarkdown(deck);
  stopIfCancelled();
  onStage("saving");
  const write = options.writeFile ?? ((path, content) => invoke("write_file", { path, content }));
  await write(target, markdown);
  return { markdown, slideCount: deck.slides.length, warnings: deck.warnings };
}
