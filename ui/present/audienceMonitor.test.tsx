import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseSlide } from "../deck";
import { defaultSettings } from "../settings";
import type { Monitor } from "../shell";
import { defaultTheme } from "../themes";
import { audienceMonitorAfterChange } from "./audienceMonitor";
import { usePresentationController, type PresentationController } from "./controller";
import { PresentationLayer } from "./PresentationLayer";
import { fake } from "./testing/fakeShell";

vi.mock("../shell", () => import("./testing/fakeShell"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const monitor = (name: string, x: number, width = 1920, scaleFactor = 1): Monitor => ({
  name,
  position: { x, y: 0 },
  size: { width, height: (width * 9) / 16 },
  scaleFactor,
});
const laptop = monitor("eDP-1", 0);
const projector = monitor("HDMI-1", 1920);

describe("where the audience window belongs after the monitors change", () => {
  const other = monitor("DP-2", 1920);
  it.each([
    { name: "its monitor has gone", placed: projector, monitors: [laptop], current: laptop, want: "gone" },
    { name: "no monitor is left beside the presenter's", placed: null, monitors: [laptop], current: laptop, want: "gone" },
    { name: "a monitor was added elsewhere", placed: projector, monitors: [laptop, projector, monitor("DP-3", 3840)], current: laptop, want: "stay" },
    { name: "its monitor is back", placed: null, monitors: [laptop, projector], current: laptop, want: "move HDMI-1" },
    { name: "another projector in its place", placed: null, monitors: [laptop, other], current: laptop, want: "move DP-2" },
    { name: "its own comes first among others", placed: null, monitors: [laptop, other, projector], current: laptop, want: "move HDMI-1" },
    { name: "its monitor came back at another place", placed: projector, monitors: [laptop, monitor("HDMI-1", 2560)], current: laptop, want: "move HDMI-1" },
    { name: "the main window's monitor unknown", placed: null, monitors: [laptop, projector], current: null, want: "move HDMI-1" },
  ])("$name: $want", ({ placed, monitors, current, want }) => {
    const change = audienceMonitorAfterChange("HDMI-1", placed, monitors, current);
    expect(change.kind === "move" ? `move ${change.monitor.name}` : change.kind).toBe(want);
  });
});

describe("a presentation on two monitors when the projector's cable comes loose", () => {
  let host: HTMLElement;
  let root: Root;
  let ctl: PresentationController;

  function View({ mode }: { mode: string }) {
    ctl = usePresentationController({
      slides: ["# One", "## Two"].map((raw, i) => parseSlide(raw, i)),
      currentSlide: 0,
      theme: defaultTheme,
      aspectRatio: { w: 16, h: 9 },
      docTitle: "",
      docDate: "",
      settings: { ...defaultSettings(), presentationMode: mode },
      onEnd: () => {},
    });
    return <PresentationLayer presentation={ctl} />;
  }
  const run = (f: () => Promise<unknown> | void) =>
    act(async () => {
      await f();
    });
  const monitorsChange = (monitors: Monitor[]) =>
    run(async () => {
      fake.monitors = monitors;
      fake.deliver("monitors-changed");
      // The controller asks for the monitors before it acts.
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
  const placements = () => fake.of("invoke", "setup_audience_window").map((s) => s.payload);
  const goneBar = () => host.querySelector(".pres-audience-gone")?.textContent ?? null;

  beforeEach(() => {
    fake.reset();
    fake.monitors = [laptop, projector];
    fake.current = laptop;
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it.each(["dual", "mirror"])("%s: the presenter is told, and the window goes back full screen when the monitor returns", async (mode) => {
    act(() => root.render(<View mode={mode} />));
    await run(() => ctl.present());
    await run(() => fake.deliver("present:ready"));
    expect(placements()).toEqual([{ x: 1920, y: 0, physicalX: 1920, physicalY: 0 }]);
    const focusBefore = fake.of("window", "setFocus").length;

    await monitorsChange([laptop]);
    expect(ctl.audienceScreenGone).toBe(true);
    expect(goneBar()).toBe("The audience screen is disconnected. The slides go back to it when it returns.");
    // The presenter's view is brought in front of the audience window the system moved onto it.
    expect(fake.of("window", "setFocus").length).toBe(focusBefore + 1);
    expect(placements()).toHaveLength(1);
    // A second report of the same state changes nothing.
    await monitorsChange([laptop]);
    expect(fake.of("window", "setFocus").length).toBe(focusBefore + 1);

    // Back at a larger scale: the window goes to its logical place.
    await monitorsChange([laptop, monitor("HDMI-1", 2880, 2880, 1.5)]);
    expect(ctl.audienceScreenGone).toBe(false);
    expect(goneBar()).toBeNull();
    expect(placements()).toEqual([
      { x: 1920, y: 0, physicalX: 1920, physicalY: 0 },
      { x: 1920, y: 0, physicalX: 2880, physicalY: 0 },
    ]);
    expect([ctl.overlayActive || ctl.presenterActive, fake.windows.has("audience")]).toEqual([true, true]);
  });

  it("listens only while the audience window is open", async () => {
    act(() => root.render(<View mode="dual" />));
    expect(fake.listening("monitors-changed")).toBe(0);
    await run(() => ctl.present());
    expect(fake.listening("monitors-changed")).toBe(1);
    await monitorsChange([laptop]);
    await run(() => ctl.exitPresentation());
    expect(fake.listening("monitors-changed")).toBe(0);
    expect(ctl.audienceScreenGone).toBe(false);
    await monitorsChange([laptop, projector]);
    expect(placements()).toEqual([]);
  });
});
