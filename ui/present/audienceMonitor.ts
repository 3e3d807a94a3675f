// The audience window follows its monitor: a projector whose cable comes
// loose takes the window's place away (the window manager puts the window on
// the presenter's screen), and when it comes back the window goes back to it.
import { listen, type Monitor } from "../shell";
import { audienceGeometry, chooseExternalMonitor, type AudienceGeometry } from "./monitors";
import { monitorsChangedEvent } from "./protocol";

/** What a change of the monitors means for the audience window. */
export type AudienceMonitorChange =
  | { kind: "gone" }
  | { kind: "stay" }
  | { kind: "move"; monitor: Monitor };

const sameArea = (a: Monitor, b: Monitor) =>
  a.name === b.name &&
  a.position.x === b.position.x &&
  a.position.y === b.position.y &&
  a.size.width === b.size.width &&
  a.size.height === b.size.height &&
  a.scaleFactor === b.scaleFactor;

/**
 * Where the audience window belongs once the monitors are `monitors`:
 * `wanted` names the monitor it was opened on, `placed` is the monitor it
 * was last put on (null while it has none). The wanted monitor comes first
 * when it is back; another external one (a projector swapped for another)
 * serves as well.
 */
export function audienceMonitorAfterChange(
  wanted: string,
  placed: Monitor | null,
  monitors: readonly Monitor[],
  current: Monitor | null,
): AudienceMonitorChange {
  const own = monitors.length > 1 ? monitors.find((m) => m.name === wanted && m.name !== current?.name) : undefined;
  const target = own ?? chooseExternalMonitor(monitors, current);
  if (!target) return { kind: "gone" };
  if (placed && sameArea(placed, target)) return { kind: "stay" };
  return { kind: "move", monitor: target };
}

export interface AudienceMonitorFollower {
  /** The monitor the audience window was opened on. */
  monitor: Monitor;
  /** The monitors now, and the main window's. */
  query(): Promise<{ monitors: Monitor[]; current: Monitor | null }>;
  /** The audience monitor went away (true) or is back (false). */
  onGone(gone: boolean): void;
  /** Puts the audience window full screen at `geometry`. */
  place(geometry: AudienceGeometry): Promise<unknown>;
}

/**
 * Listens for monitor changes while an audience window is open and keeps
 * the window where the audience is; answers the way to stop. Changes that
 * come quickly one after another are answered by the last one only.
 */
export function followAudienceMonitor(follower: AudienceMonitorFollower): () => void {
  let placed: Monitor | null = follower.monitor;
  let asked = 0;
  let stopped = false;
  const check = async () => {
    const seen = ++asked;
    const { monitors, current } = await follower.query();
    if (stopped || seen !== asked) return;
    const change = audienceMonitorAfterChange(follower.monitor.name, placed, monitors, current);
    if (change.kind === "stay") return;
    if (change.kind === "gone") {
      if (placed === null) return;
      placed = null;
      follower.onGone(true);
      return;
    }
    const wasGone = placed === null;
    placed = change.monitor;
    if (wasGone) follower.onGone(false);
    await follower.place(audienceGeometry(change.monitor));
  };
  const stop = listen(monitorsChangedEvent, () => void check());
  return () => {
    stopped = true;
    stop();
  };
}
