// The deck model of the open document. An edit re-parses only the slides it
// touched; a newly opened long document is read in a worker (in slices
// where the page has none), so the window keeps drawing while a long deck is
// read and its first slides show early.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import {
  blockReadsAnswered,
  createDeckParser,
  loadTypesetter,
  onBlockRead,
  onTypesetterLoaded,
  textNeedsTypesetter,
  typesetterLoaded,
  type Deck,
  type DeckParser,
  type Slide,
  type TextEdit,
} from "../deck";
import { emptyDeck, parseDocument } from "./derive";
import { firstTurnDue, inFrameTurn } from "../boot/frameTurns";
import { afterNextFrame } from "../boot/nextFrame";
import { prepareBlockReader, prepareSlideWorker, readLongBlocksInWorker, slideWorkerBuilder } from "./slideWorker";

export interface DeckModel {
  deck: Deck;
  /** The deck holds only the first slides of a document still being read. */
  loading: boolean;
  /**
   * The first slides of a deck on its way, to show in the strip in place of
   * `deck` until that deck has slides of its own; null when there are none.
   */
  arriving: Deck | null;
  /**
   * The deck is one the text has left behind: an edit's slides are still
   * being built (a long paste, in the worker or in slices, or maths waiting
   * for its typesetter), so its count of slides is not the text's.
   */
  behind: boolean;
}

// A sliced parse shows what it has after its first slice, then this often.
const partialEveryMs = 250;
// How long the editor's taking in a new long document waits for its first
// slides to be drawn.
const firstSlidesWaitMs = 250;
// A new document with no more slides than this to build is parsed at once.
const slicedAbove = 40;
// An edit whose slides to build hold more characters than this is parsed
// after the frame that shows the key: the Markdown stage takes tens of
// milliseconds over a slide this long, and the editor answers first.
const deferredAbove = 10_000;
const deferredDocumentAbove = 2_000_000;

/**
 * Where the slides of `text` not built yet are read, decided from their
 * count and their texts' length and shape before any of them is read:
 * "now" on this thread in the change's own frame, "next frame" on this
 * thread after the frame that shows the key (a text of megabytes, whose
 * cut into slides alone is too slow for the key's frame, or many slides
 * where there is no worker), "elsewhere" in the worker (or in slices of
 * this thread where there is none). `fresh`: a newly opened document;
 * `worker`: whether there is one, when known.
 */
export function readingPlace(
  parser: DeckParser,
  text: string,
  { edit, fresh = false, worker = true }: { edit?: TextEdit; fresh?: boolean; worker?: boolean } = {},
): "now" | "next frame" | "elsewhere" {
  const many = parser.unbuiltSlides(text, edit) > slicedAbove;
  const costly = parser.unbuiltCost(text, edit) > deferredAbove;
  if (fresh) return many || costly ? "elsewhere" : "now";
  if (!many && !costly && text.length <= deferredDocumentAbove) return "now";
  if (many) return "elsewhere";
  return costly && worker ? "elsewhere" : "next frame";
}

/**
 * Whether `text` can be read now. The deck reader typesets inline maths as
 * it reads, so a text with maths waits for the typesetter, which loads when
 * the first such text comes (or the warm-up asks for it); should it fail to
 * load, the maths is read as code.
 */
function useTypesetterFor(text: string): boolean {
  const loaded = useSyncExternalStore(onTypesetterLoaded, typesetterLoaded, typesetterLoaded);
  const [failed, setFailed] = useState(false);
  const waits = !loaded && !failed && textNeedsTypesetter(text);
  useEffect(() => {
    if (!waits) return;
    loadTypesetter().catch((e) => {
      console.error("[wexa] the maths typesetter failed to load:", e);
      setFailed(true);
    });
  }, [waits]);
  return !waits;
}

/**
 * `generation` counts documents: a new long one is parsed in slices, while
 * every change within one is parsed at once from the slides already built.
 * `edit`, when given, says where `text` differs from the text before it, so
 * only the slides there are looked at (the parser checks that it is the
 * text it saw last). `start`, when given, is the start of a deck still being
 * read (whole slides only): its slides are built first, for `arriving`.
 */
export function useDeckModel(text: string, generation: number, edit?: TextEdit, start?: string | null): DeckModel {
  const [parser] = useState(() => {
    // Long front matter blocks are read off this thread from the first deck on.
    readLongBlocksInWorker();
    return createDeckParser();
  });
  // A long block's read elsewhere that came in: the deck is read again with it.
  const blockReads = useSyncExternalStore(onBlockRead, blockReadsAnswered, blockReadsAnswered);
  const builtGeneration = useRef(-1);
  const [done, setDone] = useState<{ text: string; deck: Deck } | null>(null);
  const [partial, setPartial] = useState<{ generation: number; deck: Deck } | null>(null);

  // The slides of the start of a deck on its way, built with the document's
  // parser: once the whole deck is in, it finds them built, the very records
  // the strip has drawn.
  const [arrived, setArrived] = useState<{ start: string; deck: Deck } | null>(null);
  useEffect(() => {
    if (!start) return;
    const signal = { aborted: false };
    // Here, in slices, after the frame that shows the editor's part of it:
    // this thread has read slides like these before, where a worker that
    // has not yet took many times as long over its first ones.
    // Slides whose cost is not known to be small (maths, slides of many
    // characters) are read by the worker all the same.
    const parsed = afterNextFrame().then(() => {
      if (signal.aborted) return null;
      const builder = readingPlace(parser, start, { fresh: true }) === "now" ? null : slideWorkerBuilder();
      return builder
        ? parser.parseElsewhere(start, builder, { signal, sliceMs: 30 })
        : parser.parseInSlices(start, { signal, sliceMs: 30, pause: afterNextFrame });
    });
    parsed.then(
      (deck) => {
        if (!signal.aborted && deck) flushSync(() => setArrived({ start, deck }));
      },
      (e) => console.error("[wexa] deck parse failed:", e),
    );
    return () => {
      signal.aborted = true;
    };
  }, [start, parser]);

  // The deck last handed out, shown while a long edit waits for its frame.
  const shown = useRef<Deck | null>(null);
  const ready = useTypesetterFor(text);

  // A new document with a slide of many lines is read after the frame that
  // shows the editor too: the two together held the page for half a second.
  const sliced =
    ready &&
    generation !== builtGeneration.current &&
    text.trim() !== "" &&
    readingPlace(parser, text, { fresh: true }) !== "now";
  const deferred =
    ready &&
    !sliced &&
    generation === builtGeneration.current &&
    shown.current !== null &&
    readingPlace(parser, text, { edit }) !== "now";
  // The edit belongs to its text: a new one comes with it.
  const editRef = useRef(edit);
  editRef.current = edit;
  const now = useMemo(() => {
    if (!ready || sliced || deferred) return null;
    builtGeneration.current = generation;
    return parseDocument(text, parser, editRef.current);
  }, [text, ready, sliced, deferred, generation, parser, blockReads]);

  // The text a deferred parse builds in slices, the deck before it shown meanwhile.
  const [slicing, setSlicing] = useState<string | null>(null);
  useEffect(() => {
    if (!deferred) return;
    const signal = { aborted: false };
    void afterNextFrame().then(async () => {
      if (signal.aborted) return;
      // Many slides to build at once (a large paste) are built the way a new
      // document's are, off this thread or in slices: in one piece, 800
      // slides of lists and tables held the page for seconds.
      // The key's edit says where the text changed: the rest is not cut again.
      // Only slides known to be cheap to read are read here: the others, of
      // a cost not known before it is paid, go to the worker.
      const edit = editRef.current;
      const builder = slideWorkerBuilder();
      if (readingPlace(parser, text, { edit, worker: builder !== null }) !== "elsewhere") {
        setDone({ text, deck: parseDocument(text, parser, edit) });
        return;
      }
      setSlicing(text);
      let deck: Deck | null;
      try {
        deck = await (builder
          ? parser.parseElsewhere(text, builder, { signal, sliceMs: 30, edit })
          : parser.parseInSlices(text, { sliceMs: 30, signal, pause: afterNextFrame }));
      } catch (e) {
        console.error("[wexa] deck parse failed:", e);
        deck = signal.aborted ? null : parseDocument(text, parser);
      }
      if (!signal.aborted && deck) setDone({ text, deck });
    });
    return () => {
      signal.aborted = true;
    };
  }, [text, deferred, parser, blockReads]);

  // Started as the new document is committed, before the editor's effects
  // take it in: the worker reads the first slides meanwhile.
  useLayoutEffect(() => {
    if (!sliced) return;
    const signal = { aborted: false };
    let shownAt = -Infinity;
    // The first slides are drawn in a frame's turn of their own, ahead of
    // the editor's taking in the text (see inFrameTurn); each later partial
    // deck at once in the task that brought it.
    let untakeFirst = () => {};
    // The editor's turns wait for the first slides, for a while.
    const undue = firstTurnDue(firstSlidesWaitMs);
    const show = (deck: Deck) => flushSync(() => setPartial({ generation, deck }));
    const onSlice = (deck: Deck) => {
      const t = performance.now();
      if (t - shownAt < partialEveryMs) return;
      const first = shownAt === -Infinity;
      shownAt = t;
      if (!first) show(deck);
      else untakeFirst = inFrameTurn(() => !signal.aborted && show(deck), { first: true });
    };
    const builder = slideWorkerBuilder();
    // A worker builds the slides while this thread draws the new editor; its
    // first batch is a screen of slides. Without one, slices of 30 ms start
    // after the frame that shows the new editor, so that neither task runs
    // long; the first builds a screen of slides and draws them in its own
    // task (drawn from a state set in this effect, the first slides waited
    // behind two more slices and frames).
    const parsed = builder
      ? parser.parseElsewhere(text, builder, { signal, onSlice, sliceMs: 30 })
      : afterNextFrame().then(() =>
          signal.aborted
            ? null
            : parser.parseInSlices(text, {
                // Long enough that waiting for frames costs little, short enough for no long task.
                sliceMs: 30,
                // A strip's screen of slides, drawn in the same task.
                firstSliceMs: 0,
                firstSlides: 12,
                signal,
                pause: afterNextFrame,
                onSlice,
              }),
        );
    parsed.then(
      (deck) => {
        if (signal.aborted || !deck) return;
        untakeFirst();
        undue();
        builtGeneration.current = generation;
        setDone({ text, deck });
        setPartial(null);
      },
      (e) => {
        console.error("[wexa] deck parse failed:", e);
        if (signal.aborted) return;
        builtGeneration.current = generation;
        setDone({ text, deck: emptyDeck() });
      },
    );
    return () => {
      signal.aborted = true;
      untakeFirst();
      undue();
    };
  }, [text, sliced, generation, parser]);

  const settled = now ?? (done?.text === text ? done.deck : null);
  // Once the deck that came is built, its start is let go.
  const startShown = start || settled === null;
  useEffect(() => {
    if (!startShown) setArrived(null);
  }, [startShown]);
  // While the deck is read its start stands for it; once in, until its own
  // first slides are built, if it is the deck that start was read from.
  const arrivedFor = (deck: Deck | null): Deck | null => {
    if (!arrived) return null;
    if (start) return start === arrived.start ? arrived.deck : null;
    return deck === null && text.startsWith(arrived.start) ? arrived.deck : null;
  };
  if (settled) {
    // The slices or the deferred parse finished in an effect above when `now` is null.
    shown.current = settled;
    return { deck: settled, loading: false, arriving: arrivedFor(settled), behind: false };
  }
  // The same document, one frame behind its text (or, for the moment the
  // typesetter takes to load, behind the key that brought the first maths).
  if (deferred && shown.current) {
    return { deck: shown.current, loading: slicing === text, arriving: arrivedFor(shown.current), behind: true };
  }
  if (!ready && shown.current && builtGeneration.current === generation) {
    return { deck: shown.current, loading: false, arriving: arrivedFor(shown.current), behind: true };
  }
  // Typing while a long deck is read starts the slices again (what they
  // built is kept); until they catch up the slides read so far stay shown.
  const deck = partial?.generation === generation ? partial.deck : null;
  return { deck: deck ?? emptyDeck(), loading: true, arriving: arrivedFor(deck), behind: true };
}

// A little of every kind of slide, so the parser's code has run once before
// the first real deck is opened.
const warmUpText = [
  "---\ntitle: Warm-up\n---\n# Title\n\nSubtitle",
  "## List\n\n- one **bold** *it* `code` [link](https://example.com)\n  - nested\n1. first",
  "## Table\n\n| a | b |\n|:--|--:|\n| 1 | 2 |",
  // Code and maths apart: drawn together for the first time, they held the
  // page for a tenth of a second.
  "## Code\n\n```ts\nconst x = 1;\n```",
  "## Maths\n\n$$\nx^2\n$$",
  "> [!note] Callout\n> text\n\n???\nnotes",
  "![bg left](a.png)\n## Split\n\n!progress[Done](50)\n\n|||\n\nright <!-- hidden -->",
].join("\n\n---\n\n");

/**
 * Parses a small deck with a parser of its own, to warm the code a first
 * open runs; answers its slides, for warming the code that draws them.
 */
export function warmUpDeckParser(): Slide[] {
  // The worker that reads the first long deck loads and warms its code
  // meanwhile, and so does the one that reads long front matter blocks.
  prepareSlideWorker(warmUpText);
  prepareBlockReader();
  try {
    return createDeckParser().parse(warmUpText).slides;
  } catch {
    // Only a warm-up: the real parse reports its own trouble.
    return [];
  }
}
