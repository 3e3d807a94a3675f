import { act, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { besideEntry, fitAxis, menuMargin, useMenuInsideWindow, type MenuKind } from "./menuPlacement";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("menu placement", () => {
  // A menu 200 × 300 in a window 1000 × 700.
  it.each([
    ["room everywhere", 100, 100, { left: 100, top: 100 }],
    ["near the right edge", 950, 100, { left: 1000 - 200 - menuMargin, top: 100 }],
    ["near the bottom edge", 100, 650, { left: 100, top: 700 - 300 - menuMargin }],
    ["in the bottom right corner", 990, 690, { left: 1000 - 200 - menuMargin, top: 700 - 300 - menuMargin }],
    ["past the left and top edges", -20, 2, { left: menuMargin, top: menuMargin }],
  ])("%s", (_name, x, y, expected) => {
    expect({ left: fitAxis(x, 200, 1000), top: fitAxis(y, 300, 700) }).toEqual(expected);
  });

  it("starts a menu taller than the window at its top margin", () => {
    expect(fitAxis(400, 900, 700)).toBe(menuMargin);
  });

  // A submenu 200 wide beside an entry 200 wide.
  it.each([
    ["opens to the right when it fits", 100, 1000, 300],
    ["flips to the left near the right edge", 700, 1000, 500],
    ["stays inside a window too narrow for either side", 100, 450, 450 - 200 - menuMargin],
  ])("a submenu %s", (_name, entryLeft, page, expected) => {
    expect(besideEntry(entryLeft, entryLeft + 200, 200, page)).toBe(expected);
  });
});

describe("a menu in the page", () => {
  let host: HTMLElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(700);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.restoreAllMocks();
  });

  function Menu({ place, rect }: { place: MenuKind; rect: Partial<DOMRect> }) {
    const ref = useRef<HTMLDivElement>(null);
    useMenuInsideWindow(ref, place, [place]);
    return (
      <div
        className="entry"
        ref={(el) => {
          if (el) el.getBoundingClientRect = () => ({ left: 700, right: 900, top: 650, bottom: 680 }) as DOMRect;
        }}
      >
        <div
          className="menu"
          ref={(el) => {
            ref.current = el;
            if (el) el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 300, ...rect }) as DOMRect;
          }}
        />
      </div>
    );
  }
  const menu = () => host.querySelector<HTMLElement>(".menu")!.style;

  it("moves one opened at the pointer near the bottom right corner inside", () => {
    act(() => root.render(<Menu place={{ kind: "at", x: 950, y: 690 }} rect={{}} />));
    expect([menu().left, menu().top, menu().overflowY]).toEqual(["792px", "392px", ""]);
  });

  it("lets one taller than the window scroll", () => {
    act(() => root.render(<Menu place={{ kind: "at", x: 10, y: 600 }} rect={{ height: 900 }} />));
    expect([menu().top, menu().maxHeight, menu().overflowY]).toEqual(["8px", "684px", "auto"]);
  });

  it("shifts a drop-down left of the right edge and bounds it by the room below", () => {
    act(() => root.render(<Menu place={{ kind: "dropdown" }} rect={{ left: 900, top: 40, height: 800 }} />));
    expect([menu().left, menu().maxHeight, menu().overflowY]).toEqual(["-108px", "652px", "auto"]);
  });

  it("flips a submenu near the right edge to its entry's left, and up from the bottom", () => {
    act(() => root.render(<Menu place={{ kind: "submenu" }} rect={{}} />));
    expect([menu().position, menu().left, menu().top]).toEqual(["fixed", "500px", "392px"]);
  });
});
