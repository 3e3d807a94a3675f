// The exports as the application view plugs them in: one hook that owns
// the export and print jobs, answers the four actions and the off-screen
// view to render somewhere in the view's tree.
import { memo, useCallback, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { FrontMatter, Slide } from "../deck";
import type { Translator } from "../i18n";
import { DiagramsAhead, designSize, designWidth, loadCodeLanguages, loadMaths, SlideFrame, type AspectRatio } from "../render";
import type { FileDialogOptions } from "../shell";
import { mermaidInitDirective, type Theme } from "../themes";
import type { ExportLayoutOptions } from "./geometry";
import { OffscreenJobRunner, type OffscreenJob } from "./offscreenJob";
import {
  exportHtml,
  exportPptx,
  runPdfExport,
  runPrint,
  type BuildPptx,
  type ExportContext,
  type OffscreenJobKind,
  type PrintSlides,
  type RasterPdfExport,
  type RenderOffscreen,
  type RenderOffscreenInOrder,
} from "./orchestration";

export interface UseExportOptions {
  /** The visible slides: resolved, hidden ones left out. */
  slides: readonly Slide[];
  /** The same slides as written (see `ExportContext.sourceSlides`). */
  sourceSlides?: readonly Slide[];
  folder?: string;
  /** The theme in use (`effectiveTheme`). */
  theme: Theme;
  aspectRatio: AspectRatio;
  docTitle: string;
  docDate: string;
  documentPath: string | null;
  frontmatter: FrontMatter;
  /** The settings' `locale`. */
  locale: string;
  t: Translator;
  /** The page's alert box unless given. */
  alert?: (text: string) => void;
  /** A notice in the status line (see `ExportContext.notify`); none unless given. */
  notify?: (text: string, busy?: boolean) => void;
  /** A finished notice naming the file written (see `ExportContext.saved`). */
  saved?: (text: string, path: string) => void;
  saveDialog?: (options: FileDialogOptions) => Promise<string | null>;
  /** Asks before a file is replaced that the user did not name exactly (see `ExportContext.confirmReplace`). */
  confirmReplace?: (path: string) => Promise<boolean>;
  rasterPdf?: RasterPdfExport;
  printSlides?: PrintSlides;
  buildPptx?: BuildPptx;
}

export interface ExportActions {
  /** PowerPoint. */
  export: () => Promise<void>;
  /** PDF with the Export PDF dialog's options. */
  runPdfExport: (options: ExportLayoutOptions) => Promise<void>;
  exportHtml: () => Promise<void>;
  print: () => Promise<void>;
}

/** The work under way once its file is named: shown with its count and a Cancel. */
export interface ExportProgress {
  kind: "pptx" | "pdf" | "html" | "print";
  /** Slides done of `total`. */
  done: number;
  total: number;
  cancelled: boolean;
  cancel(): void;
}

export interface ExportHandle {
  /** The export or print being prepared, or null. */
  progress: ExportProgress | null;
  /** Stable for the life of the view. */
  actions: ExportActions;
  /** An export (PDF, HTML or PowerPoint) is running: the Export entries show their busy labels. */
  exporting: boolean;
  /** Printing is being prepared or its dialog is open. */
  printing: boolean;
  /** The off-screen slides of the running jobs; render it anywhere in the view. */
  view: ReactNode;
}

// The slides stand one under the other. Each is a box of its own for the
// engine (its size is fixed, nothing in it reaches out): a slide put in later
// leaves the ones above it as they were laid out, where a column of flex
// items was laid out anew, every slide of it, for each one added.
const containerStyle: CSSProperties = {
  position: "fixed",
  top: -99999,
  left: -99999,
  width: designWidth,
  display: "block",
  pointerEvents: "none",
};

interface OffscreenSlidesProps {
  job: OffscreenJob | null;
  runner: OffscreenJobRunner;
  theme: Theme;
  aspectRatio: AspectRatio;
  docTitle: string;
  docDate: string;
  kind: OffscreenJobKind;
}

interface OffscreenSlideProps {
  slide: Slide;
  position: number;
  total: number;
  height: number;
  runner: OffscreenJobRunner;
  theme: Theme;
  docTitle: string;
  docDate: string;
}

/** The values of a slide's diagrams, in order. */
const diagrams = (slide: Slide) => slide.elements.flatMap((el) => (el.type === "mermaid" ? [el.value] : []));

// Drawn once: the slides that follow are added in later turns, and the ones
// already in the page must not be drawn again each time.
const OffscreenSlide = memo(function OffscreenSlide({ slide, position, total, height, runner, theme, docTitle, docDate }: OffscreenSlideProps) {
  return (
    <div ref={runner.captureRef(position)} style={{ width: designWidth, height, overflow: "hidden", contain: "strict" }}>
      <SlideFrame
        slide={slide}
        theme={theme}
        slideNumber={position + 1}
        totalSlides={total}
        docTitle={docTitle}
        docDate={docDate}
        diagramsFromCache
        onAllDiagramsReady={runner.slideReadyAt(position)}
      />
    </div>
  );
});

/**
 * The container of one job: the slides put in so far, each at its layout
 * size; a diagram the page has drawn already is copied, the others drawn.
 */
export function OffscreenSlides({ job, runner, theme, aspectRatio, docTitle, docDate, kind }: OffscreenSlidesProps) {
  if (!job) return null;
  const { height } = designSize(aspectRatio);
  const total = job.slides.length;
  return (
    <div aria-hidden="true" className={`wexa-offscreen wexa-offscreen--${kind}`} style={containerStyle}>
      {job.slides.slice(0, job.mounted).map((slide, position) => (
        <OffscreenSlide
          key={position}
          slide={slide}
          position={position}
          total={total}
          height={height}
          runner={runner}
          theme={theme}
          docTitle={docTitle}
          docDate={docDate}
        />
      ))}
    </div>
  );
}

export function useExport(options: UseExportOptions): ExportHandle {
  const latest = useRef(options);
  latest.current = options;
  const [exportJob, setExportJob] = useState<OffscreenJob | null>(null);
  const [printJob, setPrintJob] = useState<OffscreenJob | null>(null);
  const [pptxRunning, setPptxRunning] = useState(false);
  const [exportRunner] = useState(() => new OffscreenJobRunner(setExportJob));
  const [printRunner] = useState(() => new OffscreenJobRunner(setPrintJob));
  // Set from the moment an action starts (its save dialog included), so a
  // second click cannot open a second dialog.
  const exportActive = useRef(false);
  const printActive = useRef(false);
  const [progress, setProgress] = useState<ExportProgress | null>(null);

  // `releaseFrame` lets go of the diagram frame the action holds (see `work`).
  const context = useCallback((kind: ExportProgress["kind"], controller: AbortController, releaseFrame: () => void): ExportContext => {
    const o = latest.current;
    // Code languages and the maths typesetter load on first use before the
    // slides go in. The diagrams the page has not drawn yet are drawn ahead
    // of the slides, one slide after the other, and each slide goes in once
    // its own are in the cache: it takes them from there.
    const prepared = (slides: readonly Slide[]) => {
      const ahead = new DiagramsAhead(slides.map(diagrams), mermaidInitDirective(o.theme), controller.signal);
      // Once every diagram is drawn the frame is let go: it leaves the page
      // before the file is written.
      void ahead.run().finally(releaseFrame);
      return Promise.all([loadCodeLanguages(slides), loadMaths(slides)]).then(() => ahead);
    };
    const runner = (job: OffscreenJobKind) => (job === "print" ? printRunner : exportRunner);
    const renderOffscreen: RenderOffscreen = (job, slides, work, onReady) =>
      prepared(slides).then((ahead) => runner(job).run(slides, work, onReady, controller.signal, ahead));
    const renderOffscreenInOrder: RenderOffscreenInOrder = (job, slides, work) =>
      prepared(slides).then((ahead) => runner(job).runInOrder(slides, work, controller.signal, ahead));
    const cancel = () => {
      controller.abort();
      setProgress((p) => (p && p.kind === kind ? { ...p, cancelled: true } : p));
    };
    return {
      slides: o.slides,
      sourceSlides: o.sourceSlides,
      folder: o.folder,
      theme: o.theme,
      aspectRatio: o.aspectRatio,
      documentPath: o.documentPath,
      frontmatter: o.frontmatter,
      locale: o.locale,
      t: o.t,
      alert: o.alert ?? ((text) => window.alert(text)),
      notify: o.notify,
      saved: o.saved,
      signal: controller.signal,
      // The first report shows the work; every later one moves its count.
      progress: (done, total) => {
        if (controller.signal.aborted) return;
        setProgress((p) =>
          p && p.kind === kind ? { ...p, done, total } : { kind, done, total, cancelled: false, cancel },
        );
      },
      renderOffscreen,
      renderOffscreenInOrder,
      saveDialog: o.saveDialog,
      confirmReplace: o.confirmReplace,
      rasterPdf: o.rasterPdf,
      printSlides: o.printSlides,
      buildPptx: o.buildPptx,
    };
  }, [exportRunner, printRunner]);

  const actions = useMemo<ExportActions>(() => {
    // One piece of work with its own Cancel; the progress goes with it.
    const work = async (kind: ExportProgress["kind"], run: (ctx: ExportContext) => Promise<void>) => {
      const controller = new AbortController();
      // The diagrams' frame loads while the action's dialogs are open.
      const o = latest.current;
      const release = DiagramsAhead.prepare(o.slides.flatMap(diagrams), mermaidInitDirective(o.theme));
      try {
        await run(context(kind, controller, release));
      } finally {
        release();
        setProgress((p) => (p && p.kind === kind ? null : p));
      }
    };
    const asExport = async (kind: ExportProgress["kind"], run: (ctx: ExportContext) => Promise<void>) => {
      if (exportActive.current) return;
      exportActive.current = true;
      try {
        await work(kind, run);
      } finally {
        exportActive.current = false;
      }
    };
    return {
      export: () =>
        asExport("pptx", async (ctx) => {
          setPptxRunning(true);
          try {
            await exportPptx(ctx);
          } finally {
            setPptxRunning(false);
          }
        }),
      runPdfExport: (layout) => asExport("pdf", (ctx) => runPdfExport(ctx, layout)),
      exportHtml: () => asExport("html", (ctx) => exportHtml(ctx)),
      print: async () => {
        if (printActive.current || exportActive.current) return;
        printActive.current = true;
        try {
          await work("print", (ctx) => runPrint(ctx));
        } finally {
          printActive.current = false;
        }
      },
    };
  }, [context]);

  const o = options;
  const view = (
    <>
      <OffscreenSlides
        kind="export"
        job={exportJob}
        runner={exportRunner}
        theme={o.theme}
        aspectRatio={o.aspectRatio}
        docTitle={o.docTitle}
        docDate={o.docDate}
      />
      <OffscreenSlides
        kind="print"
        job={printJob}
        runner={printRunner}
        theme={o.theme}
        aspectRatio={o.aspectRatio}
        docTitle={o.docTitle}
        docDate={o.docDate}
      />
    </>
  );
  return { actions, progress, exporting: exportJob !== null || pptxRunning, printing: printJob !== null, view };
}
