// The four exports as the application view runs them: save dialog, the
// off-screen rendering, the output and the alert that reports it. Every
// dependency on the view comes in through `ExportContext`, so each action
// is one call from wherever the menus live.
import { escapeHtml, type FrontMatter, type Slide } from "../deck";
import type { Translator } from "../i18n";
import type { AspectRatio } from "../render";
import { mayWriteTarget } from "../app/replaceGuard";
import { invoke, saveFileDialog, type FileDialogOptions } from "../shell";
import type { Theme } from "../themes";
import { defaultExportPath, exportFilters, exportSavePath, namesFromDeck, pathFromDeck, type ExportFormat } from "./fileNames";
import type { ExportLayoutOptions, PaperName, SlidesPerPage } from "./geometry";
import { exportPdfNative, preparePdfPrint } from "./nativePdf";
import { buildPrintPage, localFileUrlPath } from "./printPage";

/** A file made in the page: standard base64 and the problems met on the way. */
export interface ExportFileResult {
  base64: string;
  warnings: string[];
}

/** The raster PDF written when native printing fails. */
export type RasterPdfExport = (elements: HTMLElement[], theme: Theme, aspect: AspectRatio) => Promise<ExportFileResult>;
/** How a long piece of work reports and is stopped. */
export interface WorkHooks {
  /** Slides done of the total, after each one. */
  onProgress?: (done: number, total: number) => void;
  /** Aborted, the work stops at its next slide with `ExportCancelled`. */
  signal?: AbortSignal;
}

/** What printing came to: `printed` only when the engine printed. */
export interface PrintOutcome {
  printed: boolean;
  warnings: string[];
}

/**
 * Rendered slides handed over one at a time, in order: `at(position)`
 * answers once that slide is in the page and ready (null when it came to
 * nothing, or the work was cancelled).
 */
export interface SlideSequence {
  readonly length: number;
  at(position: number): Promise<HTMLElement | null>;
}

/** Printing through the page engine's own print dialog. */
export type PrintSlides = (
  elements: HTMLElement[] | SlideSequence,
  theme: Theme,
  aspect: AspectRatio,
  hooks?: WorkHooks,
) => Promise<PrintOutcome>;
/** The PowerPoint file, built from the deck model. */
export type BuildPptx = (
  slides: Slide[],
  frontmatter: FrontMatter,
  theme: Theme,
  locale: string,
  hooks?: WorkHooks,
) => Promise<ExportFileResult>;

/** The user stopped the work: nothing is written or printed. */
export class ExportCancelled extends Error {
  constructor() {
    super("cancelled");
    this.name = "ExportCancelled";
  }
}

export function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new ExportCancelled();
}

/** Whether `error` is a cancel; if so, the status says the job was cancelled. */
function saidCancelled(
  ctx: ExportContext,
  error: unknown,
  key: "app.exportCancelled" | "app.printCancelled" = "app.exportCancelled",
): boolean {
  if (!(error instanceof ExportCancelled)) return false;
  ctx.notify?.(ctx.t(key));
  return true;
}

export type OffscreenJobKind = "export" | "print";

/**
 * Renders `slides` off screen, runs `work` once every slide has reported
 * ready, with the rendered slide elements in position order, then removes
 * the rendering whatever `work` did. Answers what `work` answered.
 */
export type RenderOffscreen = <T>(
  kind: OffscreenJobKind,
  slides: readonly Slide[],
  work: (elements: HTMLElement[]) => Promise<T>,
  onReady?: (ready: number, total: number) => void,
) => Promise<T>;

/** `RenderOffscreen` whose work starts at once and takes the slides in order, each as soon as it is ready. */
export type RenderOffscreenInOrder = <T>(
  kind: OffscreenJobKind,
  slides: readonly Slide[],
  work: (slides: SlideSequence) => Promise<T>,
) => Promise<T>;

export interface ExportContext {
  /** The visible slides: resolved, hidden ones left out. */
  slides: readonly Slide[];
  /**
   * The same slides as written, before their media were resolved: a video
   * loaded for display has lost its file name, which PowerPoint shows.
   */
  sourceSlides?: readonly Slide[];
  /** The deck's folder, from which the export's messages name files. */
  folder?: string;
  theme: Theme;
  aspectRatio: AspectRatio;
  documentPath: string | null;
  frontmatter: FrontMatter;
  locale: string;
  t: Translator;
  alert: (text: string) => void;
  /**
   * A notice in the status line, for progress and results that need no
   * answer; a busy one stays until the next, and an empty text clears it.
   */
  notify?: (text: string, busy?: boolean) => void;
  /** A finished notice naming the file written; it offers to open the file or show it in its folder. */
  saved?: (text: string, path: string) => void;
  /** Slides done of the total while the work goes on. */
  progress?: (done: number, total: number) => void;
  /** The user's Cancel. */
  signal?: AbortSignal;
  renderOffscreen: RenderOffscreen;
  /**
   * When given, printing takes its slides from it: the first pages are
   * drawn while the later slides still go in.
   */
  renderOffscreenInOrder?: RenderOffscreenInOrder;
  /** The shell's save dialog unless given. */
  saveDialog?: (options: FileDialogOptions) => Promise<string | null>;
  /**
   * Asks whether to replace `path`, a file that stands under the name the
   * dialog's answer leads to once the export's extension is added; without
   * it nobody is asked.
   */
  confirmReplace?: (path: string) => Promise<boolean>;
  /** Absent until the raster PDF exists: a native failure is then the export's failure. */
  rasterPdf?: RasterPdfExport;
  printSlides?: PrintSlides;
  buildPptx?: BuildPptx;
}

function errorText(error: unknown): string {
  return String(error);
}

async function askSavePath(ctx: ExportContext, format: ExportFormat): Promise<string | null> {
  const { name, extension } = exportFilters[format];
  const dialog = ctx.saveDialog ?? saveFileDialog;
  const chosen = await dialog({
    filters: [{ name, extensions: [extension] }],
    defaultPath: defaultExportPath(ctx.documentPath, format),
  });
  if (!chosen) return null;
  // The dialog asked about the name typed, not the one with the extension added.
  const path = exportSavePath(chosen, format);
  return (await mayWriteTarget(chosen, path, ctx.confirmReplace)) ? path : null;
}

// --- the Export PDF dialog -------------------------------------------------------

/** What the Export PDF dialog lets the user choose. */
export interface ExportPdfChoice {
  perPage: SlidesPerPage;
  handout: boolean;
}

/** The dialog opens with one slide per page and notes off. */
export const initialExportPdfChoice: Readonly<ExportPdfChoice> = Object.freeze({ perPage: 1, handout: false });

/** Whether any visible slide has notes: the handout box is offered only then. */
export function hasSpeakerNotes(slides: readonly Slide[]): boolean {
  return slides.some((s) => s.speakerNotes.trim() !== "");
}

/** The dialog's next choice; anything but one slide per page switches the notes off. */
export function choosePerPage(choice: ExportPdfChoice, perPage: SlidesPerPage): ExportPdfChoice {
  return { perPage, handout: perPage === 1 ? choice.handout : false };
}

/** Whether the handout box can be ticked for this choice and these slides. */
export function handoutAvailable(choice: ExportPdfChoice, slides: readonly Slide[]): boolean {
  return choice.perPage === 1 && hasSpeakerNotes(slides);
}

/** The options the dialog's Export button hands to `runPdfExport`. */
export function pdfExportOptions(
  choice: ExportPdfChoice,
  slides: readonly Slide[],
  paper: PaperName | string,
): ExportLayoutOptions {
  const options: ExportLayoutOptions = { perPage: choice.perPage, paper };
  if (choice.handout && choice.perPage === 1) options.notes = slides.map((s) => s.speakerNotes);
  return options;
}

// --- the exports --------------------------------------------------------------------

/**
 * The slides with each video that display turned into data or a local
 * address given back its source as the deck writes it, so its slide says
 * where the video is and the file carries no path of the author's computer.
 */
export function withVideoSources(slides: readonly Slide[], source: readonly Slide[] | undefined): Slide[] {
  if (!source || source.length !== slides.length) return [...slides];
  return slides.map((slide, i) => {
    const written = source[i].elements;
    if (written.length !== slide.elements.length) return slide;
    let changed = false;
    const elements = slide.elements.map((el, j) => {
      const was = written[j];
      if (el.type !== "video" || was.type !== "video" || el.src === was.src) return el;
      changed = true;
      return { ...el, src: was.src };
    });
    return changed ? { ...slide, elements } : slide;
  });
}

/** An export's warnings, each file they name written from the deck's folder. */
function warningsText(ctx: ExportContext, warnings: readonly string[]): string {
  return warnings.map((w) => namesFromDeck(w, ctx.folder ?? "")).join("\n");
}

/** A finished notice with the file's actions, or a plain one without a view to show them. */
function announceSaved(ctx: ExportContext, text: string, path: string): void {
  if (ctx.saved) ctx.saved(text, path);
  else ctx.notify?.(text);
}

/**
 * PowerPoint: the file name is asked first, so nothing runs unseen; then the
 * file is built from the deck model, slide by slide, and written.
 */
export async function exportPptx(ctx: ExportContext): Promise<void> {
  if (ctx.slides.length === 0) return;
  try {
    if (!ctx.buildPptx) throw new Error("PowerPoint export is not available");
    const path = await askSavePath(ctx, "pptx");
    if (!path) return;
    ctx.progress?.(0, ctx.slides.length);
    const slides = withVideoSources(ctx.slides, ctx.sourceSlides);
    const result = await ctx.buildPptx(slides, ctx.frontmatter, ctx.theme, ctx.locale, {
      onProgress: ctx.progress,
      signal: ctx.signal,
    });
    throwIfCancelled(ctx.signal);
    await invoke("write_file_bytes", { path, data: result.base64 });
    announceSaved(ctx, ctx.t("app.pptxSavedTo", { path }), path);
    if (result.warnings.length > 0) {
      ctx.alert(
        ctx.t("app.exportCompleteWithWarnings", { count: result.warnings.length, warnings: warningsText(ctx, result.warnings) }),
      );
    }
  } catch (error) {
    if (saidCancelled(ctx, error)) return;
    console.error("Export failed:", error);
    ctx.alert(ctx.t("app.pptxExportFailed", { error: errorText(error) }));
  }
}

/** PDF with the dialog's options: native printing first, the raster PDF when that fails. */
export async function runPdfExport(ctx: ExportContext, options: ExportLayoutOptions): Promise<void> {
  if (ctx.slides.length === 0) return;
  let path: string | null;
  try {
    path = await askSavePath(ctx, "pdf");
  } catch (error) {
    console.error("PDF export failed:", error);
    ctx.alert(ctx.t("app.pdfExportFailed", { error: errorText(error) }));
    return;
  }
  if (!path) return;
  const savePath = path;
  const notify = ctx.notify ?? (() => {});
  notify(ctx.t("app.menuExportingPdf"), true);
  ctx.progress?.(0, ctx.slides.length);
  preparePdfPrint();
  try {
    await ctx.renderOffscreen(
      "export",
      ctx.slides,
      async (elements) => {
        throwIfCancelled(ctx.signal);
        try {
          await exportPdfNative(elements, ctx.aspectRatio, savePath, options, ctx.signal);
          announceSaved(ctx, ctx.t("app.pdfSavedTo", { path: savePath }), savePath);
          return;
        } catch (nativeError) {
          if (nativeError instanceof ExportCancelled) throw nativeError;
          console.error("Native PDF failed, falling back to raster:", nativeError);
          if (!ctx.rasterPdf) throw nativeError;
        }
        throwIfCancelled(ctx.signal);
        const raster = await ctx.rasterPdf(elements, ctx.theme, ctx.aspectRatio);
        throwIfCancelled(ctx.signal);
        await invoke("write_file_bytes", { path: savePath, data: raster.base64 });
        announceSaved(ctx, ctx.t("app.pdfSavedTo", { path: savePath }), savePath);
        const notice = ctx.t("app.pdfExportFallback");
        ctx.alert(raster.warnings.length > 0 ? `${notice}\n\n${warningsText(ctx, raster.warnings)}` : notice);
      },
      ctx.progress,
    );
  } catch (error) {
    if (saidCancelled(ctx, error)) return;
    notify("");
    console.error("PDF export failed:", error);
    ctx.alert(ctx.t("app.pdfExportFailed", { error: errorText(error) }));
  }
}

const NOT_INLINED_KEY = "app.htmlExportNotSelfContained";
const notInlinedEnglish = {
  one: "HTML saved, but {{count}} item could not be embedded; the file still loads it from outside:\n\n{{items}}",
  other: "HTML saved, but {{count}} items could not be embedded; the file still loads them from outside:\n\n{{items}}",
};
const ITEM_LENGTH = 120;

/** The note that the saved file still needs something from outside. */
export function notInlinedNotice(t: Translator, addresses: readonly string[]): string {
  const items = addresses.map((a) => (a.length > ITEM_LENGTH ? `${a.slice(0, ITEM_LENGTH)}…` : a)).join("\n");
  const values = { count: addresses.length, items };
  const translated = t(NOT_INLINED_KEY, values);
  if (translated !== NOT_INLINED_KEY) return translated;
  const form = new Intl.PluralRules("en").select(addresses.length) === "one" ? "one" : "other";
  return notInlinedEnglish[form].replace("{{count}}", String(values.count)).replace("{{items}}", items);
}

/** A self-contained HTML file: the print page with one full-bleed slide per page. */
/** The exported page's title: the deck's title, else its first level-1 slide title. */
export function htmlTitle(ctx: Pick<ExportContext, "frontmatter" | "slides">): string {
  const title = ctx.frontmatter.title;
  if (typeof title === "string" && title.trim()) return title.trim();
  if (typeof title === "number" && Number.isFinite(title)) return String(title);
  return ctx.slides.find((s) => s.titleLevel === 1 && s.title)?.title ?? "";
}

/** The page with a `<title>` in its head; the title is text, never markup. */
export function withDocumentTitle(html: string, title: string): string {
  if (!title) return html;
  return html.replace('<meta charset="utf-8">', `<meta charset="utf-8"><title>${escapeHtml(title)}</title>`);
}

// A path as a browser reads it back: `encodeURI` leaves "#" and "?" as they
// are, and a browser would take the rest of the name for a fragment or query.
const fileAddress = (path: string) => encodeURI(path).replace(/[#?]/g, encodeURIComponent);

/**
 * The page with every local file it could not embed addressed by its path
 * from the deck's folder, as the deck writes it, instead of the program's
 * own address, which no browser reads and which names the author's folders.
 */
export function withDeckAddresses(html: string, notInlined: readonly string[], folder: string): string {
  let out = html;
  for (const address of notInlined) {
    const path = localFileUrlPath(address);
    if (path === null) continue;
    const fromDeck = pathFromDeck(path, folder);
    const written = fromDeck === path ? `file://${fileAddress(path)}` : fileAddress(fromDeck);
    out = out.split(escapeHtml(address)).join(escapeHtml(written));
  }
  return out;
}

export async function exportHtml(ctx: ExportContext): Promise<void> {
  if (ctx.slides.length === 0) return;
  let path: string | null;
  try {
    path = await askSavePath(ctx, "html");
  } catch (error) {
    console.error("HTML export failed:", error);
    ctx.alert(ctx.t("app.htmlExportFailed", { error: errorText(error) }));
    return;
  }
  if (!path) return;
  const savePath = path;
  ctx.progress?.(0, ctx.slides.length);
  try {
    const notInlined = await ctx.renderOffscreen(
      "export",
      ctx.slides,
      async (elements) => {
        throwIfCancelled(ctx.signal);
        const page = await buildPrintPage(elements, ctx.aspectRatio, { fullBleed: true }, ctx.signal);
        throwIfCancelled(ctx.signal);
        const html = withDeckAddresses(page.html, page.notInlined, ctx.folder ?? "");
        await invoke("write_file", { path: savePath, content: withDocumentTitle(html, htmlTitle(ctx)) });
        return page.notInlined;
      },
      ctx.progress,
    );
    announceSaved(ctx, ctx.t("app.htmlSavedTo", { path: savePath }), savePath);
    if (notInlined.length > 0) {
      const named = notInlined.map((address) => {
        const path = localFileUrlPath(address);
        return path !== null ? pathFromDeck(path, ctx.folder ?? "") : address;
      });
      ctx.alert(notInlinedNotice(ctx.t, named));
    }
  } catch (error) {
    if (saidCancelled(ctx, error)) return;
    console.error("HTML export failed:", error);
    ctx.alert(ctx.t("app.htmlExportFailed", { error: errorText(error) }));
  }
}

/**
 * Printing: no dialog of its own. The outcome is said as it is: printed,
 * cancelled (nothing printed), or failed; warnings only with a real print.
 */
export async function runPrint(ctx: ExportContext): Promise<void> {
  if (ctx.slides.length === 0) return;
  ctx.progress?.(0, ctx.slides.length);
  try {
    const print = async (slides: HTMLElement[] | SlideSequence) => {
      if (!ctx.printSlides) throw new Error("printing is not available");
      throwIfCancelled(ctx.signal);
      return ctx.printSlides(slides, ctx.theme, ctx.aspectRatio, { onProgress: ctx.progress, signal: ctx.signal });
    };
    const result = await (ctx.renderOffscreenInOrder
      ? ctx.renderOffscreenInOrder("print", ctx.slides, print)
      : ctx.renderOffscreen("print", ctx.slides, print));
    if (!result.printed) {
      ctx.notify?.(ctx.t("app.printCancelled"));
    } else if (result.warnings.length > 0) {
      ctx.alert(
        ctx.t("app.printCompleteWithWarnings", { count: result.warnings.length, warnings: warningsText(ctx, result.warnings) }),
      );
    } else {
      ctx.notify?.(ctx.t("app.printComplete"));
    }
  } catch (error) {
    if (saidCancelled(ctx, error, "app.printCancelled")) return;
    console.error("Print failed:", error);
    ctx.notify?.(ctx.t("app.printFailed", { error: errorText(error) }));
  }
}
