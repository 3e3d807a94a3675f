import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createTranslator } from "../i18n/translator";
import { englishMessages } from "../i18n";
import { ContextMenu, placeMenu, placeSubmenu } from "./ContextMenu";
import { buildContextMenuEntries, chartSnippets, diagramSnippets, insertSnippets, type MenuEntry } from "./contextMenuEntries";
import { clampTableField, InsertTableDialog, tableColumnRange, tableRowRange } from "./EditorDialogs";
import { checkWords, loadDictionary, resetSpellCheckForTests, setSpellBackend } from "./spellCheck";
import { parseDoc, showDoc } from "./testing/notation";

const t = createTranslator(englishMessages);

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

let views: EditorView[] = [];
afterEach(() => {
  for (const v of views) v.destroy();
  views = [];
  document.body.innerHTML = "";
});

function viewOf(spec: string): EditorView {
  const { doc, anchor, head } = parseDoc(spec);
  const view = new EditorView({ state: EditorState.create({ doc, selection: EditorSelection.single(anchor, head) }), parent: document.body });
  views.push(view);
  return view;
}

function entriesFor(view: EditorView, over: Partial<Parameters<typeof buildContextMenuEntries>[0]> = {}): MenuEntry[] {
  return buildContextMenuEntries({
    t,
    mod: "Ctrl",
    view,
    hasSelection: !view.state.selection.main.empty,
    clickPos: null,
    spellCheckEnabled: true,
    suggestions: [],
    onOpenTablePrompt: () => {},
    onInsertMedia: () => {},
    ...over,
  });
}

const labels = (entries: MenuEntry[]) =>
  entries.map((e) => (e.kind === "divider" ? "—" : e.kind === "item" && e.disabled ? `(${e.label})` : e.label));

function item(entries: MenuEntry[], label: string): Extract<MenuEntry, { kind: "item" }> {
  for (const e of entries) {
    if (e.kind === "item" && e.label === label) return e;
    if (e.kind === "submenu") {
      const inner = e.entries.find((x) => x.kind === "item" && x.label === label);
      if (inner) return inner as Extract<MenuEntry, { kind: "item" }>;
    }
  }
  throw new Error(`no entry ${label}`);
}

describe("buildContextMenuEntries", () => {
  beforeEach(async () => {
    resetSpellCheckForTests();
    setSpellBackend(
      async () => ({ check: async (ws) => ws.map((w) => ["hello", "world"].includes(w)), suggest: async () => [] }),
      async () => new Response("x"),
    );
    await loadDictionary("en_US");
    await checkWords(["hello", "wrold", "qzxv"]);
  });

  const clipboardAndFormat = [
    "Clipboard", "Copy", "Cut", "Paste", "—",
    "Format", "Bold", "Italic", "Underline", "Strikethrough", "Inline Code", "Indent", "Dedent", "—",
    "Insert", "—", "Charts", "Diagrams",
  ];

  it.each([
    ["no selection disables copy and cut", "hello wrold|", null, true, [], ["Clipboard", "(Copy)", "(Cut)", ...clipboardAndFormat.slice(3)]],
    ["a correct word has no spelling section", "[hello] wrold", 2, true, [], clipboardAndFormat],
    ["spelling off has none either", "hello [wrold]", 8, false, ["world"], clipboardAndFormat],
    ["a misspelled word with suggestions", "hello [wrold]", 8, true, ["world", "would"], ['"wrold"', "world", "would", "Add to Wexa's dictionary", "Ignore", "—", ...clipboardAndFormat]],
    ["a misspelled word without suggestions", "[qzxv]", 1, true, [], ['"qzxv"', "(No suggestions)", "Add to Wexa's dictionary", "Ignore", "—", ...clipboardAndFormat]],
  ] as const)("%s", (_name, spec, clickPos, spellOn, suggestions, expected) => {
    const view = viewOf(spec);
    expect(labels(entriesFor(view, { clickPos, spellCheckEnabled: spellOn, suggestions: [...suggestions] }))).toEqual(expected);
  });

  it("replaces the word with a picked suggestion and puts the cursor after it", () => {
    const view = viewOf("hello wrold|");
    item(entriesFor(view, { clickPos: 8, suggestions: ["world"] }), "world").action();
    expect(showDoc(view.state)).toBe("hello world|");
  });

  it("orders the submenus' entries with the table and media flows in place", () => {
    const subs = entriesFor(viewOf("x")).filter((e) => e.kind === "submenu");
    expect(subs.map((s) => [s.label, labels((s as { entries: MenuEntry[] }).entries)])).toEqual([
      ["Insert", ["Code Block", "Blockquote", "Table", "Horizontal Rule", "Image or Video…", "Link", "Math/LaTeX Block", "Speaker Notes", "Reference", "Table of Contents"]],
      ["Charts", ["Pie Chart", "Bar Chart", "Line Chart"]],
      ["Diagrams", ["Progress Bars", "Flowchart", "Timeline", "Sequence Diagram"]],
    ]);
  });

  it.each([
    ["Bold on bold text adds another pair", "[**a**]", "Bold", "****a****|"],
    ["Italic with nothing selected wraps the placeholder", "x|", "Italic", "x*[italic text]*"],
    ["Underline", "[a]", "Underline", "<u>a</u>|"],
    ["Indent", "a|", "Indent", "  a|"],
  ])("%s", (_name, spec, label, expected) => {
    const view = viewOf(spec);
    item(entriesFor(view), label).action();
    expect(showDoc(view.state)).toBe(expected);
  });
});

describe("insert snippets", () => {
  const fenced = (lines: string[]) => "\n```mermaid\n" + lines.join("\n") + "\n```\n";
  it.each([
    ["Code Block", "```|\n\n```"],
    ["Blockquote", "> |"],
    ["Horizontal Rule", "\n<hr>|\n"],
    ["Link", "[|link text](url)"],
    ["Math/LaTeX Block", "$$\n|E = mc^2\n$$"],
    ["Speaker Notes", "\n\n???\n\n|"],
    ["Reference", "!ref[|]"],
    ["Table of Contents", "## |Agenda\n\n!toc\n"],
    ["Pie Chart", fenced(["pie title |Distribution", '    "Category A" : 40', '    "Category B" : 35', '    "Category C" : 25'])],
    ["Bar Chart", fenced(["xychart-beta", '    title "|Sales by Quarter"', "    x-axis [Q1, Q2, Q3, Q4]", "    y-axis 0 --> 100", "    bar [40, 65, 55, 80]"])],
    ["Line Chart", fenced(["xychart-beta", '    title "|Trend Over Time"', "    x-axis [Jan, Feb, Mar, Apr, May]", "    y-axis 0 --> 100", "    line [30, 45, 60, 55, 75]"])],
    ["Progress Bars", "\n!progress[|Task Complete](75)\n!progress[In Progress](40)\n!progress[Planned](10)\n"],
    ["Flowchart", fenced(["flowchart TD", "    A([Start]) --> B[|Process Step]", "    B --> C{Decision?}", "    C -- Yes --> D([End])", "    C -- No --> B"])],
    ["Timeline", fenced(["timeline", "    title |Company Milestones", "    2022 : Founded", "         : Seed Funding", "    2023 : Product Launch", "         : 1K Users", "    2024 : Series A", "         : 10K Users"])],
    ["Sequence Diagram", fenced(["sequenceDiagram", "    participant U as |User", "    participant A as App", "    participant D as Database", "    U->>A: Login Request", "    A->>D: Verify Credentials", "    D-->>A: User Found", "    A-->>U: Access Granted"])],
  ])("%s", (label, expected) => {
    const view = viewOf("[selected]");
    item(entriesFor(view), label).action();
    expect(showDoc(view.state)).toBe(expected);
  });

  it("has one table row per snippet", () => {
    expect(insertSnippets.length + chartSnippets.length + diagramSnippets.length).toBe(15);
  });
});

describe("insert-table fields", () => {
  it.each([
    ["0", tableColumnRange, 1],
    ["99", tableColumnRange, 20],
    ["7", tableColumnRange, 7],
    ["", tableRowRange, 2],
    ["abc", tableRowRange, 2],
    ["80", tableRowRange, 50],
  ] as const)("%j in %j gives %d", (text, range, expected) => {
    expect(clampTableField(text, range)).toBe(expected);
  });
});

describe("menu placement", () => {
  // Pointer, page and panel share the page's CSS pixels at every interface
  // scale (the window's own zoom), so placement needs no scale of its own.
  it.each([
    ["room everywhere", 100, 100, 300, 1920, 1080, { left: 100, top: 100 }],
    ["bottom-right corner", 1900, 1070, 300, 1920, 1080, { left: 1920 - 205 - 8, top: 1080 - 300 - 8 }],
    ["bottom-right of a page zoomed to 125 %", 1530, 860, 300, 1536, 864, { left: 1536 - 205 - 8, top: 864 - 300 - 8 }],
  ])("%s", (_name, x, y, h, w, pageH, expected) => {
    expect(placeMenu(x, y, h, w, pageH)).toEqual(expected);
  });

  it.each([
    ["a submenu opens to the right when there is room", 100, 100 + 205 + 2],
    ["and to the left near the right edge", 1920 - 205 - 8, 1920 - 205 - 8 - 205 - 2],
  ])("%s", (_name, left, expected) => {
    expect(placeSubmenu(left, 1920)).toBe(expected);
  });
});

describe("ContextMenu keys", () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => act(() => root.unmount()));

  it("focuses the first enabled entry and skips disabled ones with the arrows, wrapping", () => {
    const ran: string[] = [];
    const entries: MenuEntry[] = [
      { kind: "header", label: "Clipboard" },
      { kind: "item", label: "Copy", action: () => ran.push("copy"), disabled: true },
      { kind: "item", label: "Paste", action: () => ran.push("paste") },
      { kind: "divider" },
      { kind: "item", label: "Bold", action: () => ran.push("bold") },
    ];
    let closed = 0;
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries} onClose={() => closed++} />));
    const focused = () => document.activeElement?.textContent;
    expect(focused()).toBe("Paste");
    const key = (k: string) => act(() => void document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    key("ArrowDown");
    expect(focused()).toBe("Bold");
    key("ArrowDown");
    expect(focused()).toBe("Paste");
    key("ArrowUp");
    expect(focused()).toBe("Bold");
    key("Enter");
    expect([ran, closed]).toEqual([["bold"], 1]);
    key("Escape");
    expect(closed).toBe(2);
  });
});

describe("the whole menu by keyboard", () => {
  let root: Root;
  let host: HTMLDivElement;
  let closed: number;
  let flows: string[];
  const focused = () => document.activeElement?.querySelector("span")?.textContent ?? document.activeElement?.textContent;
  const key = (k: string, init: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
    act(() => void document.activeElement?.dispatchEvent(e));
    return e;
  };
  function open(view: EditorView) {
    closed = 0;
    flows = [];
    const entries = entriesFor(view, { onOpenTablePrompt: () => flows.push("table"), onInsertMedia: () => flows.push("media") });
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries} onClose={() => { closed++; act(() => root.render(<></>)); }} />));
  }
  const walkTo = (label: string) => {
    for (let k = 0; k < 30 && focused() !== label; k++) key("ArrowDown");
    expect(focused()).toBe(label);
  };
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => act(() => root.unmount()));

  const submenus = [
    ["Insert", ["Code Block", "Blockquote", "Table", "Horizontal Rule", "Image or Video…", "Link", "Math/LaTeX Block", "Speaker Notes", "Reference", "Table of Contents"]],
    ["Charts", ["Pie Chart", "Bar Chart", "Line Chart"]],
    ["Diagrams", ["Progress Bars", "Flowchart", "Timeline", "Sequence Diagram"]],
  ] as const;
  const cases = submenus.flatMap(([sub, labels]) => labels.map((label, k) => [sub, label, k] as const));
  it.each(cases)("%s → %s is reached and run from the keyboard", (sub, label, k) => {
    const view = viewOf("|");
    open(view);
    walkTo(sub);
    // Right on some, Enter on the others: both go into the submenu.
    key(k % 2 === 0 ? "ArrowRight" : "Enter");
    for (let n = 0; n < k; n++) key("ArrowDown");
    expect(focused()).toBe(label);
    key("Enter");
    expect(closed).toBe(1);
    const flow = label === "Table" ? ["table"] : label === "Image or Video…" ? ["media"] : [];
    expect(flows).toEqual(flow);
    if (flow.length === 0) expect(view.state.doc.length).toBeGreaterThan(0);
  });

  it("Left leaves a submenu for its row; Tab and Shift+Tab stay in the menu; Escape closes from a submenu", () => {
    open(viewOf("|"));
    walkTo("Charts");
    key("ArrowRight");
    expect(focused()).toBe("Pie Chart");
    expect(document.querySelectorAll(".context-menu").length).toBe(2);
    key("ArrowLeft");
    expect(focused()).toBe("Charts");
    expect(document.querySelectorAll(".context-menu").length).toBe(1);
    const seen = new Set<string>();
    for (let n = 0; n < 20; n++) {
      const e = key("Tab");
      expect(e.defaultPrevented).toBe(true);
      seen.add(focused() ?? "");
      expect(document.activeElement?.closest(".context-menu")).not.toBeNull();
    }
    expect(seen.has("Paste") && seen.has("Diagrams")).toBe(true);
    walkTo("Paste");
    key("Tab", { shiftKey: true });
    expect(focused()).toBe("Diagrams");
    key("ArrowRight");
    expect(focused()).toBe("Progress Bars");
    const esc = key("Escape");
    expect([esc.defaultPrevented, closed]).toEqual([true, 1]);
  });

  it("keeps the focus on its entry when entries arrive above it", () => {
    const entries = (suggestions: string[] | null) => entriesFor(viewOf("hello [wrold]"), { clickPos: 8, suggestions });
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries(null)} onClose={() => {}} />));
    expect(focused()).toBe("Add to Wexa's dictionary");
    // Untouched, the focus follows the first entry when the suggestions come.
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries(["world"])} onClose={() => {}} />));
    expect(focused()).toBe("world");
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries(null)} onClose={() => {}} />));
    key("ArrowDown");
    expect(focused()).toBe("Ignore");
    act(() => root.render(<ContextMenu x={10} y={10} entries={entries(["world", "would"])} onClose={() => {}} />));
    expect(focused()).toBe("Ignore");
  });
});

describe("InsertTableDialog", () => {
  it("starts at 3 by 3 with Columns focused, and Enter inserts the clamped size", () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    const inserted: Array<[number, number]> = [];
    let closed = 0;
    const Frame = ({ children }: { children: React.ReactNode }) => <div>{children}</div>;
    act(() => root.render(<InsertTableDialog Frame={Frame} onInsert={(r, c) => inserted.push([r, c])} onClose={() => closed++} />));
    const [columns, rows] = [...host.querySelectorAll("input")];
    expect([document.activeElement === columns, columns.value, rows.value]).toEqual([true, "3", "3"]);
    const setValue = (input: HTMLInputElement, v: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => setValue(columns, "99"));
    act(() => setValue(rows, ""));
    act(() => void rows.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect([inserted, closed]).toEqual([[[2, 20]], 1]);
    act(() => root.unmount());
  });
});
