// The exports as the application view plugs them in: one hook that owns
// the export and print jobs, answers the four actions and the off-screen
// view to render somewhere in the view's tree.
import { useCallback, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { FrontMatter, Slide } from "../deck";
import type { Translator } from "../i18n";
import { designSize, designWidth, loadCodeLanguages, SlideFrame, type AspectRatio } from "../render";
import type { FileDialogOptions } from "../shell";
import type { Theme } from "../themes";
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
} from "./orchestration";

export interface UseExportOptions {
  /** The visible slides: resolved, hidden ones left out. */
  slides: readonly Slide[];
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
  saveDialog?: (options: FileDialogOptions) => Promise<string | null>;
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

export interface ExportHandle {
  /** Stable for the life of the view. */
  actions: ExportActions;
  /** An export (PDF, HTML or PowerPoint) is running: the Export entries show their busy labels. */
  exporting: boolean;
  /** Printing is being prepared or its dialog is open. */
  printing: boolean;
  /** The off-screen slides of the running jobs; render it anywhere in the view. */
  view: ReactNode;
}

const containerStyle: CSSProperties = {
  position: "fixed",
  top: -99999,
  left: -99999,
  width: designWidth,
  display: "flex",
  flexDirection: "column",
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

/** The container of one job: every slide at its layout size, with live diagrams. */
export function OffscreenSlides({ job, runner, theme, aspectRatio, docTitle, docDate, kind }: OffscreenSlidesProps) {
  if (!job) return null;
  const { height } = designSize(aspectRatio);
  const total = job.slides.length;
  return (
    <div aria-hidden="true" className={`wexa-offscreen wexa-offscreen--${kind}`} style={containerStyle}>
      {job.slides.map((slide, position) => (
        <div
          key={position}
          ref={runner.captureRef(position)}
          style={{ width: designWidth, height, flexShrink: 0, overflow: "hidden" }}
        >
          <SlideFrame
            slide={slide}
            theme={theme}
            slideNumber={position + 1}
            totalSlides={total}
            docTitle={docTitle}
            docDate={docDate}
            onAllDiagramsReady={runner.onSlideReady}
          />
        </div>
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

  const context = useCallback((): ExportContext => {
    const o = latest.current;
    // Code languages load on first use: the slides are drawn once they are there.
    const renderOffscreen: RenderOffscreen = (kind, slides, work) =>
      loadCodeLanguages(slides).then(() => (kind === "print" ? printRunner : exportRunner).run(slides, work));
    return {
      slides: o.slides,
      theme: o.theme,
      aspectRatio: o.aspectRatio,
      documentPath: o.documentPath,
      frontmatter: o.frontmatter,
      locale: o.locale,
      t: o.t,
      alert: o.alert ?? ((text) => window.alert(text)),
      notify: o.notify,
      renderOffscreen,
      saveDialog: o.saveDialog,
      rasterPdf: o.rasterPdf,
      printSlides: o.printSlides,
      buildPptx: o.buildPptx,
    };
  }, [exportRunner, printRunner]);

  const actions = useMemo<ExportActions>(() => {
    const asExport = async (run: () => Promise<void>) => {
      if (exportActive.current) return;
      exportActive.current = true;
      try {
        await run();
      } finally {
        exportActive.current = false;
      }
    };
    return {
      export: () =>
        asExport(async () => {
          setPptxRunning(true);
          try {
            await exportPptx(context());
          } finally {
            setPptxRunning(false);
          }
        }),
      runPdfExport: (layout) => asExport(() => runPdfExport(context(), layout)),
      exportHtml: () => asExport(() => exportHtml(context())),
      print: async () => {
        if (printActive.current || exportActive.current) return;
        printActive.current = true;
        try {
          await runPrint(context());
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
  return { actions, exporting: exportJob !== null || pptxRunning, printing: printJob !== null, view };
}
