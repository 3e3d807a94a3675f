import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { MainPanels } from "./MainPanels";
import { createPanelStorage } from "./panelStorage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The panel library measures its group; the test page has no layout engine.
// The panel library watches its group's size; the test page lays nothing out.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= NoResizeObserver;

class MemoryStorage {
  items = new Map<string, string>();
  writes: [string, string][] = [];
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes.push([key, value]);
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const KEY2 = "react-resizable-panels:wexa-main:thumb:editor";
const KEY3 = "react-resizable-panels:wexa-main:thumb:editor:inspector";

describe("stored panel layout", () => {
  // [stored value, answer on reading (undefined: the value as stored), entry kept]
  it.each<[string, string | null | undefined, boolean]>([
    ['{"thumb":22,"editor":64,"inspector":14}', undefined, true],
    ['{"thumb":0,"editor":86,"inspector":14}', null, false],
    ['{"thumb":22,"editor":78,"inspector":0}', null, false],
    ['{"thumb":0.5,"editor":99.5}', undefined, true],
    ["not json", undefined, true],
  ])("reading %s", (stored, answer, kept) => {
    const backing = new MemoryStorage();
    backing.items.set(KEY3, stored);
    const storage = createPanelStorage(backing, () => false);
    expect(storage.getItem(KEY3)).toBe(answer === undefined ? stored : answer);
    expect(backing.items.has(KEY3)).toBe(kept);
  });

  it("writes only outside focus mode", () => {
    const backing = new MemoryStorage();
    let focus = true;
    const storage = createPanelStorage(backing, () => focus);
    storage.setItem(KEY2, '{"thumb":0,"editor":100}');
    expect(backing.writes).toEqual([]);
    focus = false;
    storage.setItem(KEY2, '{"thumb":30,"editor":70}');
    expect(backing.writes).toEqual([[KEY2, '{"thumb":30,"editor":70}']]);
  });

  it("answers nothing when the storage is refused", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
      removeItem: () => {},
    };
    const storage = createPanelStorage(refusing, () => false);
    expect(storage.getItem(KEY2)).toBeNull();
    expect(() => storage.setItem(KEY2, "{}")).not.toThrow();
  });
});

describe("MainPanels", () => {
  let root: Root | undefined;
  afterEach(() => {
    act(() => root?.unmount());
    root = undefined;
    document.body.innerHTML = "";
  });

  async function draw(props: { focusMode: boolean; inspectorVisible: boolean; storage: MemoryStorage }) {
    const host = document.body.appendChild(document.createElement("div"));
    root ??= createRoot(host);
    await act(async () => {
      root!.render(
        <MainPanels
          {...props}
          strip={<div data-testid="strip">strip</div>}
          editor={<div>editor</div>}
          inspector={<div data-testid="inspector">inspector</div>}
        />,
      );
      await Promise.resolve();
    });
  }

  // The library reads the layout under the group's id and the ids of the panels present.
  it.each([
    [false, KEY2, KEY3],
    [true, KEY3, KEY2],
  ])("discards a stored layout with a collapsed panel at start (inspector shown: %s)", async (inspectorVisible, read, other) => {
    const storage = new MemoryStorage();
    storage.items.set(read, '{"thumb":0,"editor":100}');
    storage.items.set(other, '{"thumb":0,"editor":90,"inspector":10}');
    await draw({ focusMode: false, inspectorVisible, storage });
    expect(storage.items.has(read)).toBe(false);
    expect(storage.items.has(other)).toBe(true);
    expect(storage.writes.some(([, v]) => v === '{"thumb":0,"editor":100}')).toBe(false);
  });

  it("shows the inspector panel only while it is visible", async () => {
    const storage = new MemoryStorage();
    await draw({ focusMode: false, inspectorVisible: false, storage });
    expect(document.querySelector('[data-testid="inspector"]')).toBeNull();
    await draw({ focusMode: false, inspectorVisible: true, storage });
    expect(document.querySelector('[data-testid="inspector"]')).not.toBeNull();
  });
});
