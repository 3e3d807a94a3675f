// One off-screen rendering job (an export or a print): the slides it draws,
// the rendered elements it collects, and the wait until every slide has
// reported its diagrams ready.
import { flushSync } from "react-dom";
import { frameTurn } from "../boot/frameTurns";
import type { Slide } from "../deck";
import { ExportCancelled, type SlideSequence } from "./orchestration";

/**
 * What holds slides back until they can go in: `ready` slides, from the
 * first, may; `changed` resolves once that has moved (the diagrams drawn
 * ahead, `DiagramsAhead`).
 */
export interface SlideGate {
  readonly ready: number;
  changed(): Promise<void>;
}

export interface OffscreenJob {
  slides: Slide[];
  /** How many of the slides, from the first, are in the page so far. */
  mounted: number;
}

// The slides go into the page one at a time, in turns of about this long,
// then the page has its turn (input, a frame), so a long deck never holds
// the window. Drawing all of them in one go held it for seconds. A turn
// ends by the clock, not by a count: a slide that copies a drawing from the
// cache costs ten times one of text.
const turnMs = 25;

export class OffscreenJobRunner {
  private readonly captures = new Map<number, HTMLElement>();
  private readonly captureRefs = new Map<number, (el: HTMLElement | null) => void>();
  private readonly readyCallbacks = new Map<number, () => void>();
  // Positions whose slide has reported ready in this run, and who waits for one.
  private readonly readyPositions = new Set<number>();
  private positionWaiters: (() => void)[] = [];
  private readyCount = 0;
  private expectedCount = 0;
  private continuation: (() => void) | null = null;
  private onReady: ((ready: number, total: number) => void) | undefined;
  private current: OffscreenJob | null = null;
  // Tells one run's turns from the next run's.
  private runs = 0;

  /** `show` mounts the job's container (a job) or removes it (null). */
  constructor(private readonly show: (job: OffscreenJob | null) => void) {}

  get job(): OffscreenJob | null {
    return this.current;
  }

  /**
   * The ready callback of every slide view of this job; one identity for
   * the runner's life. Once all slides have reported, the continuation runs
   * after the current rendering has finished.
   */
  readonly onSlideReady = (): void => {
    this.readyCount += 1;
    if (this.expectedCount > 0) this.onReady?.(Math.min(this.readyCount, this.expectedCount), this.expectedCount);
    if (this.readyCount >= this.expectedCount && this.continuation) {
      const run = this.continuation;
      this.continuation = null;
      setTimeout(run, 0);
    }
  };

  /** The ready callback of the slide at `position` (`onSlideReady`, and the position noted); one per position. */
  slideReadyAt(position: number): () => void {
    let ready = this.readyCallbacks.get(position);
    if (!ready) {
      ready = () => {
        this.readyPositions.add(position);
        this.onSlideReady();
        this.wakePositionWaiters();
      };
      this.readyCallbacks.set(position, ready);
    }
    return ready;
  }

  private wakePositionWaiters(): void {
    const waiting = this.positionWaiters;
    this.positionWaiters = [];
    for (const wake of waiting) wake();
  }

  /** The ref for the wrapper of the slide at `position`, kept per position. */
  captureRef(position: number): (el: HTMLElement | null) => void {
    let ref = this.captureRefs.get(position);
    if (!ref) {
      ref = (el) => {
        if (el) this.captures.set(position, el);
        else this.captures.delete(position);
      };
      this.captureRefs.set(position, ref);
    }
    return ref;
  }

  /** The rendered elements in position order; positions without an element are left out. */
  private collected(): HTMLElement[] {
    return [...this.captures.entries()].sort((a, b) => a[0] - b[0]).map(([, el]) => el);
  }

  /** Puts the next few slides of run `run` into the page, then yields, until all are in. */
  private async mountInTurns(run: number, gate?: SlideGate, signal?: AbortSignal): Promise<void> {
    const live = () => this.runs === run && this.current !== null && !signal?.aborted;
    while (live() && this.current!.mounted < this.current!.slides.length) {
      const job = this.current!;
      const open = Math.min(job.slides.length, gate ? gate.ready : job.slides.length);
      if (job.mounted >= open) {
        // Woken by the end of a drawing: the slides go in after its task.
        await gate?.changed();
        await frameTurn();
        continue;
      }
      const started = performance.now();
      let mounted = job.mounted;
      do {
        mounted += 1;
        const next: OffscreenJob = { slides: job.slides, mounted };
        this.current = next;
        flushSync(() => this.show(next));
        // The slide is laid out now, in the turn that is timed: left to the
        // frame, the layout of a turn's slides came on top of the turn.
        void this.captures.get(mounted - 1)?.offsetHeight;
      } while (mounted < open && live() && performance.now() - started < turnMs);
      await frameTurn();
    }
  }

  /**
   * Renders `slides`, a few at a time and none before `gate` lets it in,
   * runs `work` on the rendered elements once every slide is ready, and
   * clears the job whatever the outcome.
   * `onReady` hears the slides that are ready of the total, after each.
   * Aborting `signal` before `work` starts ends the job at once with
   * `ExportCancelled`; once it has started, `work` answers the cancel.
   */
  run<T>(
    slides: readonly Slide[],
    work: (elements: HTMLElement[]) => Promise<T>,
    onReady?: (ready: number, total: number) => void,
    signal?: AbortSignal,
    gate?: SlideGate,
  ): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const run = ++this.runs;
      const job: OffscreenJob = { slides: [...slides], mounted: 0 };
      this.begin(job, onReady);
      const clear = () => {
        signal?.removeEventListener("abort", cancel);
        this.end(run);
      };
      const continuation = () => {
        let outcome: Promise<T>;
        try {
          outcome = work(this.collected());
        } catch (error) {
          outcome = Promise.reject(error);
        }
        outcome.finally(clear).then(resolve, reject);
      };
      // Before the work has started nothing waits on it: the job ends now.
      const cancel = () => {
        if (this.continuation !== continuation) return;
        clear();
        reject(new ExportCancelled());
      };
      if (signal?.aborted) {
        reject(new ExportCancelled());
        return;
      }
      signal?.addEventListener("abort", cancel);
      this.continuation = continuation;
      this.current = job;
      this.show(job);
      // Nothing to wait for: no slide would ever report.
      if (this.expectedCount === 0) this.onSlideReady();
      else void this.mountInTurns(run, gate, signal);
    });
  }

  /**
   * `run` whose work starts at once and takes the slides in order, each once
   * it is in the page and ready: the work on the first slides goes on while
   * the later ones still go in. A slide asked for after a cancel, or after
   * the job has ended, answers null; the work answers the cancel itself.
   */
  runInOrder<T>(
    slides: readonly Slide[],
    work: (slides: SlideSequence) => Promise<T>,
    signal?: AbortSignal,
    gate?: SlideGate,
  ): Promise<T> {
    if (signal?.aborted) return Promise.reject(new ExportCancelled());
    const run = ++this.runs;
    const job: OffscreenJob = { slides: [...slides], mounted: 0 };
    this.begin(job, undefined);
    const wake = () => this.wakePositionWaiters();
    signal?.addEventListener("abort", wake);
    const live = () => this.runs === run && this.current !== null && !signal?.aborted;
    const sequence: SlideSequence = {
      length: job.slides.length,
      at: async (position) => {
        while (live() && !this.readyPositions.has(position)) {
          await new Promise<void>((resolve) => this.positionWaiters.push(resolve));
        }
        // Each slide is taken in a turn of its own: the work on it would
        // otherwise run in the task that put it in, or in the one that ended
        // the work on the slide before.
        await frameTurn();
        return live() ? (this.captures.get(position) ?? null) : null;
      },
    };
    this.current = job;
    this.show(job);
    void this.mountInTurns(run, gate, signal);
    let outcome: Promise<T>;
    try {
      outcome = work(sequence);
    } catch (error) {
      outcome = Promise.reject(error);
    }
    return outcome.finally(() => {
      signal?.removeEventListener("abort", wake);
      this.end(run);
    });
  }

  // A run's counts and captures start empty.
  private begin(job: OffscreenJob, onReady: ((ready: number, total: number) => void) | undefined): void {
    this.captures.clear();
    this.readyPositions.clear();
    this.readyCount = 0;
    this.expectedCount = job.slides.length;
    this.onReady = onReady;
    this.continuation = null;
  }

  // Clears the job of run `run` unless a later run has taken its place.
  private end(run: number): void {
    if (this.runs !== run) return;
    this.current = null;
    this.show(null);
    this.captures.clear();
    this.readyPositions.clear();
    this.continuation = null;
    this.onReady = undefined;
    this.wakePositionWaiters();
  }
}
