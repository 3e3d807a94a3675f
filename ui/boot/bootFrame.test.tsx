import { readFileSync } from "node:fs";
import { act, lazy, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainPanels } from "../app/strip/MainPanels";
import { settingsStorageKey } from "../settings/settings";
import { RootTree } from "./RootTree";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The panel library watches its group's size; the test page lays nothing out.
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

const source = (path: string) => readFileSync(new URL(path, import.meta.url), "utf8");
const page = new DOMParser().parseFromString(source("../static/index.html"), "text/html");
const bootScript = source("../static/public/boot-frame.js");

/** The page's body as the engine first lays it out, before any of its code has run. */
function loadPageBody() {
  document.body.innerHTML = page.body.innerHTML;
}

function runBootScript() {
  new Function(bootScript)();
}

function resetRoot() {
  document.documentElement.className = "";
  document.documentElement.removeAttribute("style");
}

describe("the page's markup", () => {
  it("draws the frame beside an empty root, and runs the boot script before the page's code", () => {
    expect(page.getElementById("root")?.childElementCount).toBe(0);
    const frame = page.getElementById("boot-frame")!;
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    for (const part of [".boot-toolbar", ".boot-thumb .boot-header", ".boot-editor .boot-header", ".boot-inspector .boot-header", ".boot-status"])
      expect(frame.querySelector(part), part).not.toBeNull();
    expect(frame.querySelectorAll(".boot-separator")).toHaveLength(2);
    // A plain script ahead of the module: it runs before the first paint.
    const scripts = [...page.head.querySelectorAll("script")];
    expect(scripts[0].getAttribute("src")).toBe("/boot-frame.js");
    expect(scripts[0].type).toBe("");
    expect(scripts[1].type).toBe("module");
    // The policy runs no inline script.
    expect(scripts.every((s) => s.src !== "" && s.textContent === "")).toBe(true);
  });

  // What the frame mirrors, rule by rule: a change to one side alone would
  // make the view jump when it replaces the frame.
  const rules = (css: string, selector: string) => {
    const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const body = new RegExp(`(?:^|\\n)${escaped} \\{([^}]*)\\}`).exec(css)?.[1];
    if (body === undefined) throw new Error(`no rule ${selector}`);
    return Object.fromEntries(body.split(";").map((d) => d.split(":").map((s) => s.trim())).filter((d) => d.length === 2));
  };
  const frameCss = source("./frame.css");
  it.each([
    [".boot-toolbar", "../app/toolbar/toolbar.css", ".toolbar", ["height", "background", "border-bottom"]],
    [".boot-status", "../app/toolbar/toolbar.css", ".status-bar", ["height", "background", "border-top"]],
    [".boot-header", "../app/strip/strip.css", ".slides-panel-header", ["height", "border-bottom"]],
    [".boot-header", "../app/app.css", ".panel-header", ["height", "background", "border-bottom"]],
    [".boot-separator", "../app/strip/strip.css", ".wexa-panel-separator", ["width"]],
    [".boot-editor", "../editor/editor.css", ".editor-panel", ["background"]],
  ])("%s is drawn as the view's %s %s", (ours, file, theirs, properties) => {
    const frame = rules(frameCss, ours);
    const view = rules(source(file), theirs);
    // The view's rules may name a fallback colour for a missing palette.
    const plain = (value: string | undefined) => value?.replace(/var\((--[\w-]+), [^)]*\)/g, "var($1)");
    for (const property of properties) expect(plain(frame[property]), property).toBe(plain(view[property]));
  });
});

describe("the boot script", () => {
  beforeEach(() => {
    localStorage.clear();
    resetRoot();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    window.location.hash = "";
    resetRoot();
  });

  const prefersDark = (dark: boolean) =>
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: dark && query === "(prefers-color-scheme: dark)" }));

  // [stored uiTheme, system prefers dark, light palette]
  it.each<[string | undefined, boolean, boolean]>([
    [undefined, false, true],
    [undefined, true, false],
    ["auto", true, false],
    ["light", true, true],
    ["dark", false, false],
  ])("with the theme setting %s and a dark system %s, the light palette is %s", (uiTheme, dark, light) => {
    prefersDark(dark);
    if (uiTheme) localStorage.setItem(settingsStorageKey, JSON.stringify({ uiTheme }));
    runBootScript();
    expect(document.documentElement.classList.contains("theme-light")).toBe(light);
  });

  it("takes the light palette when the stored settings cannot be read", () => {
    prefersDark(false);
    localStorage.setItem(settingsStorageKey, "{not json");
    runBootScript();
    expect(document.documentElement.classList.contains("theme-light")).toBe(true);
  });

  it("sizes the frame's panels as the view lays out the sizes it stored", async () => {
    const key = "react-resizable-panels:wexa-main:thumb:editor:inspector";
    localStorage.setItem(key, JSON.stringify({ thumb: 30, editor: 55, inspector: 15 }));
    // The view's own panel row, reading the same storage.
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    await act(async () => {
      root.render(<MainPanels strip={null} editor={null} inspector={null} inspectorVisible focusMode={false} storage={localStorage} />);
    });
    const grow = [...host.querySelectorAll<HTMLElement>("[data-panel]")].map((p) => Number(p.style.flexGrow));
    act(() => root.unmount());
    host.remove();

    runBootScript();
    const style = document.documentElement.style;
    const frame = ["thumb", "editor", "inspector"].map((name) => Number(style.getPropertyValue(`--boot-${name}`)));
    expect(frame).toEqual([30, 55, 15]);
    // The same shares of the row as the view's panels.
    const total = grow.reduce((a, b) => a + b, 0);
    expect(grow.map((g) => g / total)).toEqual(frame.map((f) => expect.closeTo(f / 100, 3)));
  });

  it.each([
    ['{"thumb":0,"editor":86,"inspector":14}'],
    ['{"thumb":30,"editor":70}'],
    ['{"thumb":"wide","editor":64,"inspector":14}'],
    ["not json"],
  ])("leaves the default sizes for the stored layout %s, as the view does", (stored) => {
    localStorage.setItem("react-resizable-panels:wexa-main:thumb:editor:inspector", stored);
    runBootScript();
    expect(document.documentElement.style.getPropertyValue("--boot-thumb")).toBe("");
  });

  it("hides the frame in the audience window", () => {
    window.location.hash = "#audience";
    runBootScript();
    expect(document.documentElement.classList.contains("boot-audience")).toBe(true);
  });
});

describe("the view replaces the frame", () => {
  let root: Root | undefined;
  beforeEach(loadPageBody);
  afterEach(() => {
    act(() => root?.unmount());
    root = undefined;
    document.body.innerHTML = "";
  });

  /** A view whose code arrives when `arrive` is called, as the view's chunk does. */
  function viewArriving(View: ComponentType) {
    let arrive!: () => void;
    const code = new Promise<{ default: ComponentType }>((resolve) => (arrive = () => resolve({ default: View })));
    return { Lazy: lazy(() => code), arrive: () => act(async () => arrive()) };
  }

  it("keeps the frame while the view's code loads, and takes it away as the view is drawn", async () => {
    const { Lazy, arrive } = viewArriving(() => <div className="app-root">the view</div>);
    root = createRoot(document.getElementById("root")!);
    await act(async () => root!.render(<RootTree view={<Lazy />} />));
    expect(document.getElementById("boot-frame")).not.toBeNull();
    expect(document.getElementById("root")!.childElementCount).toBe(0);

    await arrive();
    expect(document.querySelector("#root .app-root")?.textContent).toBe("the view");
    expect(document.getElementById("boot-frame")).toBeNull();
    expect(document.body.childElementCount).toBe(1);
  });

  it("takes the frame away for the crash screen when the view fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const Broken = () => {
      throw new Error("broken view");
    };
    root = createRoot(document.getElementById("root")!);
    await act(async () => root!.render(<RootTree view={<Broken />} />));
    expect(document.body.textContent).toContain("Wexa hit an unexpected error");
    expect(document.getElementById("boot-frame")).toBeNull();
    vi.restoreAllMocks();
  });
});
