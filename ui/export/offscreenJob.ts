// One off-screen rendering job (an export or a print): the slides it draws,
// the rendered elements it collects, and the wait until every slide has
// reported its diagrams ready.
import type { Slide } from "../deck";

export interface OffscreenJob {
  slides: Slide[];
}

export class OffscreenJobRunner {
  private readonly captures = new Map<number, HTMLElement>();
  private readonly captureRefs = new Map<number, (el: HTMLElement | null) => void>();
  private readyCount = 0;
  private expectedCount = 0;
  private continuation: (() => void) | null = null;
  private onReady: ((ready: number, total: number) => void) | undefined;
  private current: OffscreenJob | null = null;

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

  /**
   * Renders `slides`, runs `work` on the rendered elements once every slide
   * is ready, and clears the job whatever the outcome. `onReady` hears the
   * slides that are ready of the total, after each.
   */
  run<T>(
    slides: readonly Slide[],
    work: (elements: HTMLElement[]) => Promise<T>,
    onReady?: (ready: number, total: number) => void,
  ): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const job: OffscreenJob = { slides: [...slides] };
      this.captures.clear();
      this.readyCount = 0;
      this.expectedCount = job.slides.length;
      this.onReady = onReady;
      this.continuation = () => {
        let outcome: Promise<T>;
        try {
          outcome = work(this.collected());
        } catch (error) {
          outcome = Promise.reject(error);
        }
        outcome
          .finally(() => {
            this.current = null;
            this.show(null);
            this.captures.clear();
            this.continuation = null;
            this.onReady = undefined;
          })
          .then(resolve, reject);
      };
      this.current = job;
      this.show(job);
      // Nothing to wait for: no slide would ever report.
      if (this.expectedCount === 0) this.onSlideReady();
    });
  }
}
