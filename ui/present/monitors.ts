import type { Monitor } from "../shell";

export type PresentationMode = "auto" | "single" | "dual" | "mirror";
export type ShownMode = Exclude<PresentationMode, "auto">;

/** The `presentationMode` setting; anything unknown counts as `auto`. */
export function readPresentationMode(value: unknown): PresentationMode {
  return value === "single" || value === "dual" || value === "mirror" ? value : "auto";
}

/**
 * The monitor for the audience window, or null. Monitors are told apart by
 * `name` only; with the main window's monitor unknown, the one farthest
 * along x + y (the earliest on a tie) is taken as the external one.
 */
export function chooseExternalMonitor(monitors: readonly Monitor[], current: Monitor | null): Monitor | null {
  if (monitors.length <= 1) return null;
  if (current) return monitors.find((m) => m.name !== current.name) ?? null;
  let best: Monitor | null = null;
  for (const m of monitors) {
    if (!best || m.position.x + m.position.y > best.position.x + best.position.y) best = m;
  }
  return best;
}

/** `auto` becomes `dual` with an external monitor and `single` without one. */
export function resolveMode(mode: PresentationMode, external: Monitor | null): ShownMode {
  if (mode === "auto") return external ? "dual" : "single";
  return mode;
}

/** Whether this start opens an audience window. */
export function opensAudienceWindow(mode: ShownMode, external: Monitor | null): external is Monitor {
  return (mode === "dual" || mode === "mirror") && external !== null;
}

function scaleOf(monitor: Monitor): number {
  return Number.isFinite(monitor.scaleFactor) && monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
}

export interface AudienceGeometry {
  /** Logical position and size, for creating the window. */
  x: number;
  y: number;
  width: number;
  height: number;
  /** The position in physical pixels, as the monitor reports it. */
  physicalX: number;
  physicalY: number;
}

/** Where the audience window goes on `monitor`: its whole area, in logical pixels. */
export function audienceGeometry(monitor: Monitor): AudienceGeometry {
  const scale = scaleOf(monitor);
  return {
    x: monitor.position.x / scale,
    y: monitor.position.y / scale,
    width: monitor.size.width / scale,
    height: monitor.size.height / scale,
    physicalX: monitor.position.x,
    physicalY: monitor.position.y,
  };
}
