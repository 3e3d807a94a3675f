// The PowerPoint import as the dialog runs it: read and parse the file,
// write the Markdown beside the pictures, report each stage.
import { invoke } from "../shell";
import { parsePptx, pptxToMarkdown, type PptxParseOptions } from "./pptx";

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

/** Whether a failure means the file is protected, which deserves its own message. */
export function isPasswordFailure(message: string): boolean {
  return /password|encrypted/i.test(message);
}

export function failureMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export async function importPptx(
  pptxPath: string,
  target: string,
  onStage: (stage: PptxImportStage) => void,
  options: Pick<PptxParseOptions, "io" | "limits"> & { writeFile?: (path: string, content: string) => Promise<unknown> } = {},
): Promise<PptxImportResult> {
  onStage("reading");
  const deck = await parsePptx(pptxPath, targetFolder(target), { ...options, onParsing: () => onStage("parsing") });
  onStage("generating");
  const markdown = pptxToMarkdown(deck);
  onStage("saving");
  const write = options.writeFile ?? ((path, content) => invoke("write_file", { path, content }));
  await write(target, markdown);
  return { markdown, slideCount: deck.slides.length, warnings: deck.warnings };
}
