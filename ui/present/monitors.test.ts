import { describe, expect, it } from "vitest";
import type { Monitor } from "../shell";
import { audienceGeometry, chooseExternalMonitor, readPresentationMode, resolveMode } from "./monitors";

const mon = (name: string, x: number, y: number, scaleFactor = 1, width = 1920, height = 1080): Monitor => ({
  name,
  position: { x, y },
  size: { width, height },
  scaleFactor,
});

describe("chooseExternalMonitor", () => {
  const a = mon("A", 0, 0);
  const b = mon("B", 1920, 0);
  const c = mon("C", 0, 1080);
  const cases: { name: string; monitors: Monitor[]; current: Monitor | null; want: Monitor | null }[] = [
    { name: "no monitors", monitors: [], current: null, want: null },
    { name: "one monitor", monitors: [a], current: a, want: null },
    { name: "one monitor, current unknown", monitors: [a], current: null, want: null },
    { name: "first with another name", monitors: [a, b, c], current: a, want: b },
    { name: "current listed last", monitors: [b, c, a], current: a, want: b },
    { name: "all share the current name", monitors: [mon("X", 0, 0), mon("X", 1920, 0)], current: mon("X", 0, 0), want: null },
    { name: "unknown current: largest x + y, first on a tie", monitors: [a, b, c], current: null, want: b },
    { name: "unknown current: largest sum wins", monitors: [a, mon("D", 3840, 0), b], current: null, want: mon("D", 3840, 0) },
  ];
  it.each(cases)("$name", ({ monitors, current, want }) => {
    expect(chooseExternalMonitor(monitors, current)).toEqual(want);
  });
});

describe("resolveMode", () => {
  const ext = mon("B", 1920, 0);
  it.each([
    ["auto", ext, "dual"],
    ["auto", null, "single"],
    ["single", ext, "single"],
    ["dual", null, "dual"],
    ["mirror", ext, "mirror"],
  ] as const)("%s with external %# gives %s", (mode, external, want) => {
    expect(resolveMode(mode, external)).toBe(want);
  });

  it("reads unknown settings as auto", () => {
    expect(["auto", "dual", "bogus", 3, undefined].map(readPresentationMode)).toEqual(["auto", "dual", "auto", "auto", "auto"]);
  });
});

describe("audienceGeometry", () => {
  it.each([
    {
      name: "scale 1.5 at physical (2880, 0), 2880 × 1620",
      monitor: mon("B", 2880, 0, 1.5, 2880, 1620),
      want: { x: 1920, y: 0, width: 1920, height: 1080, physicalX: 2880, physicalY: 0 },
    },
    {
      name: "scale 1",
      monitor: mon("B", 1920, 0, 1, 1280, 1024),
      want: { x: 1920, y: 0, width: 1280, height: 1024, physicalX: 1920, physicalY: 0 },
    },
    {
      name: "scale 2 below the main monitor",
      monitor: mon("B", 0, 2160, 2, 3840, 2160),
      want: { x: 0, y: 1080, width: 1920, height: 1080, physicalX: 0, physicalY: 2160 },
    },
    {
      name: "a broken scale factor counts as 1",
      monitor: mon("B", 1920, 0, 0),
      want: { x: 1920, y: 0, width: 1920, height: 1080, physicalX: 1920, physicalY: 0 },
    },
  ])("$name", ({ monitor, want }) => {
    expect(audienceGeometry(monitor)).toEqual(want);
  });
});
