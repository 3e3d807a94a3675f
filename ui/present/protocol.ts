// The events that keep the main window and the audience window in step.
// Both windows load the same page, so both sides import these names and
// payload shapes from here. Every `index` is a position in the presented list
// of visible slides (the snapshot of `present:init`), never a slide's own
// `index` field.
import type { Slide } from "../deck";
import type { AspectRatio } from "../render";
import type { Theme } from "../themes";

export const presentEvents = {
  /** audience → all, null: the audience view's listeners are in place. */
  ready: "present:ready",
  /** main → audience, `PresentInitPayload`. */
  init: "present:init",
  /** main → audience, `PresentNavigatePayload`. */
  navigate: "present:navigate",
  /** main → audience, `PresentLaserPayload` (presenter view only). */
  laser: "present:laser",
  /** main → audience, `PresentBlankPayload` (presenter view only). */
  blank: "present:blank",
  /** main → all, null: the audience view closes its own window. */
  exit: "present:exit",
} as const;

export const audienceEvents = {
  /** audience → main, `AudienceKeyPayload`: replayed as a key-down in the main window. */
  key: "audience:key",
  /** audience → main, `AudienceWheelPayload`: replayed as a wheel event in the main window. */
  wheel: "audience:wheel",
  /** audience → main, `AudienceNavigatePayload`: a slide link in the audience window. */
  navigate: "audience:navigate",
} as const;

/** The shell's broadcast when a window has gone, with {label}. */
export const windowDestroyedEvent = "window:destroyed";
/** The shell's broadcast when a monitor was plugged in or taken away, null. */
export const monitorsChangedEvent = "monitors-changed";

export const audienceLabel = "audience";
export const mainLabel = "main";
/** The page's own address with the fragment that selects the audience view. */
export const audienceUrl = "/#audience";
export const audienceWindowTitle = "Wexa — Presentation";
/** How long the controller waits for `present:ready`. */
export const audienceReadyTimeoutMs = 10000;

export interface PresentInitPayload {
  /** The visible slides as they were when the presentation started. */
  slides: Slide[];
  theme: Theme;
  /** The position to show first. */
  index: number;
  aspectRatio: AspectRatio;
  docTitle: string;
  docDate: string;
}

export interface PresentNavigatePayload {
  index: number;
}

export interface PresentLaserPayload {
  x: number;
  y: number;
  active: boolean;
  /** Missing means the default laser colour. */
  color?: string;
}

export type BlankMode = "black" | "white";

export interface PresentBlankPayload {
  mode: BlankMode | null;
}

export interface AudienceKeyPayload {
  key: string;
}

export interface AudienceWheelPayload {
  deltaY: number;
}

/** `AudienceKeyPayload` and `AudienceWheelPayload` travel under one name. */
export type AudienceInputPayload = Partial<AudienceKeyPayload & AudienceWheelPayload>;

export interface AudienceNavigatePayload {
  index: number;
}

// Payloads come from another page; each reader checks the shape it relies on
// and answers null for anything else, so a malformed event does nothing.

function record(payload: unknown): Record<string, unknown> | null {
  return typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : null;
}

/** A position from a navigate payload: a whole number not below 0. */
export function readIndex(payload: unknown): number | null {
  const index = record(payload)?.index;
  return typeof index === "number" && Number.isInteger(index) && index >= 0 ? index : null;
}

export function readKey(payload: unknown): string | null {
  const key = record(payload)?.key;
  return typeof key === "string" && key !== "" ? key : null;
}

export function readDeltaY(payload: unknown): number | null {
  const deltaY = record(payload)?.deltaY;
  return typeof deltaY === "number" && Number.isFinite(deltaY) ? deltaY : null;
}

export function readBlankMode(payload: unknown): BlankMode | null {
  const mode = record(payload)?.mode;
  return mode === "black" || mode === "white" ? mode : null;
}

/** The dot a `present:laser` payload asks for, or null to hide it. */
export function readLaser(payload: unknown, defaultColor = "#ff2020"): { x: number; y: number; color: string } | null {
  const p = record(payload);
  if (!p || p.active !== true) return null;
  const unit = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : 0);
  const color = typeof p.color === "string" && p.color !== "" ? p.color : defaultColor;
  return { x: unit(p.x), y: unit(p.y), color };
}

/** The label of a `window:destroyed` payload. */
export function readWindowLabel(payload: unknown): string | null {
  const label = record(payload)?.label;
  return typeof label === "string" ? label : null;
}
