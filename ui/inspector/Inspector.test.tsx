import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({
  fonts: [] as string[] | "fail",
  fontCalls: 0,
  dialogAnswers: [] as (string | null)[],
  dialogOptions: [] as unknown[],
}));
vi.mock("../shell", () => ({
  invoke: async (name: string) => {
    if (name !== "list_system_fonts") throw `unexpected ${name}`;
    shell.fontCalls++;
    if (shell.fonts === "fail") throw "no fonts";
    return shell.fonts;
  },
  openFileDialog: async (options: unknown) => {
    shell.dialogOptions.push(options);
    return shell.dialogAnswers.shift() ?? null;
  },
}));

import { mount, type Mounted } from "../render/testing";
import { builtInThemes, chartPalette, defaultTheme, type Theme } from "../themes";
import { Inspector } from "./Inspector";
import type { InspectorProps } from "./types";

// The page measures families on a canvas; here "DejaVu Sans" draws wider
// than the fallback and every other family draws like it.
beforeAll(() => {
  const context = {
    font: "",
    measureText(this: { font: string }) {
      return { width: this.font.includes('"DejaVu Sans"') ? 120 : 100 };
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as never);
});

let mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted) m.unmount();
  mounted = [];
});
beforeEach(() => {
  shell.fonts = [];
  shell.fontCalls = 0;
  shell.dialogAnswers = [];
  shell.dialogOptions = [];
});

function withTheme(over: Partial<Theme> = {}): Theme {
  return { ...defaultTheme, ...over };
}

function props(over: Partial<InspectorProps> = {}): InspectorProps {
  return {
    filePath: "/home/ana/talks/deck.md",
    slideCount: 3,
    frontmatter: { title: "Talk", author: "Ana", date: null },
    theme: withTheme(),
    allThemes: builtInThemes,
    onThemeSelect: vi.fn(),
    onThemeChange: vi.fn(),
    onMetaChange: vi.fn(),
    onFormat: vi.fn(),
    ...over,
  };
}

function draw(p: InspectorProps) {
  const m = mount(<Inspector {...p} />);
  mounted.push(m);
  return { ...m, redraw: (next: InspectorProps) => m.rerender(<Inspector {...next} />) };
}

const all = <T extends Element = HTMLElement>(selector: string) => [...document.querySelectorAll<T & Element>(selector)] as T[];
const one = <T extends Element = HTMLElement>(selector: string) => {
  const found = document.querySelector(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found as T;
};
const buttonWith = (text: string) => {
  const found = all<HTMLButtonElement>("button").find((b) => b.textContent?.startsWith(text));
  if (!found) throw new Error(`no button ${text}`);
  return found;
};
const click = (el: Element) => act(() => (el as HTMLElement).click());
const press = (el: Element) =>
  act(() => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 })));
const openSection = (id: string) => click(one(`[data-section="${id}"] .inspector-section-head`));
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

function typeInto(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
function setChecked(input: HTMLInputElement, checked: boolean) {
  act(() => {
    if (input.checked !== checked) input.click();
  });
}
const field = (placeholder: string) => one<HTMLInputElement>(`input[placeholder="${placeholder}"]`);
const lastChange = (p: InspectorProps) => vi.mocked(p.onThemeChange).mock.lastCall?.[0];

describe("document block", () => {
  it.each([
    ["/home/ana/talks/deck.md", 3, "…/talks/deck.md", "3"],
    ["C:\\Users\\ana\\deck.md", 1, "…/ana/deck.md", "1"],
    ["talks/deck.md", 0, "talks/deck.md", "—"],
    [null, 0, "—", "—"],
  ])("shows %s with %i slides", (filePath, slideCount, file, slides) => {
    draw(props({ filePath, slideCount }));
    const values = all(".inspector-fact-value");
    expect(values.map((v) => v.textContent)).toEqual([file, slides]);
    expect(values[0].title).toBe(file);
  });

  it("shows the front matter's values, a null date as empty", () => {
    draw(props({ frontmatter: { title: "Talk", author: 42, date: null } }));
    expect([field("Untitled").value, field("Author").value, field("Date").value]).toEqual(["Talk", "42", ""]);
  });

  it("writes the title once on Enter and keeps typed text against front matter changes", () => {
    const p = props();
    const { redraw } = draw(p);
    const title = field("Untitled");
    act(() => title.focus());
    typeInto(title, "Typed");
    redraw({ ...p, frontmatter: { ...p.frontmatter, title: "From the editor" } });
    expect(title.value).toBe("Typed");
    act(() => void title.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(document.activeElement).not.toBe(title);
    expect(p.onMetaChange).toHaveBeenCalledTimes(1);
    expect(p.onMetaChange).toHaveBeenCalledWith("title", "Typed");
    redraw({ ...p, frontmatter: { ...p.frontmatter, title: "Typed" } });
    expect(title.value).toBe("Typed");
  });

  it.each([
    ["a blank title is reported, for the view to remove the key", "Untitled", "  ", [["title", "  "]]],
    ["an author left unchanged is not rewritten", "Author", "Ana", []],
    ["a date typed into an empty field", "Date", "2026-05-01", [["date", "2026-05-01"]]],
  ])("%s", (_, placeholder, text, calls) => {
    const p = props();
    draw(p);
    const input = field(placeholder);
    act(() => input.focus());
    typeInto(input, text);
    act(() => input.blur());
    expect(vi.mocked(p.onMetaChange).mock.calls).toEqual(calls);
  });

  it("takes no input and says why while the front matter cannot be read", () => {
    const p = props({ frontmatter: {}, frontMatterLocked: true });
    const { redraw } = draw(p);
    expect(one('[role="note"]').textContent).toBe(
      "The front matter could not be read. Mend it in the editor to change the title, author or date.",
    );
    for (const placeholder of ["Untitled", "Author", "Date"]) expect(field(placeholder).disabled).toBe(true);
    redraw({ ...p, frontmatter: { title: "Mended" }, frontMatterLocked: false });
    expect(all('[role="note"]')).toEqual([]);
    expect(field("Untitled").disabled).toBe(false);
    expect(field("Untitled").value).toBe("Mended");
  });

  it("follows the front matter while not focused", () => {
    const p = props();
    const { redraw } = draw(p);
    redraw({ ...p, frontmatter: { title: "Renamed" } });
    expect(field("Untitled").value).toBe("Renamed");
  });
});

describe("sections", () => {
  const openIds = () => all("[data-section]").filter((s) => s.querySelector(".inspector-section-body")).map((s) => s.dataset.section);

  it("starts with format open and expands or collapses all five", () => {
    draw(props());
    const toggleAll = one<HTMLButtonElement>(".inspector-collapse-all");
    expect(openIds()).toEqual(["format"]);
    expect([toggleAll.textContent, toggleAll.title]).toEqual(["▼▼", "Expand all sections"]);
    click(toggleAll);
    expect(openIds()).toEqual(["format", "theme", "colours", "fonts", "document"]);
    expect([toggleAll.textContent, toggleAll.title]).toEqual(["▲▲", "Collapse all sections"]);
    openSection("fonts");
    expect(toggleAll.textContent).toBe("▼▼");
    click(toggleAll);
    expect(openIds()).toHaveLength(5);
    click(toggleAll);
    expect(openIds()).toEqual([]);
    expect(document.querySelector("input[type=color]")).toBeNull();
  });

  it("marks open and closed section heads", () => {
    draw(props());
    const marks = () => all("[data-section] .inspector-section-head").map((h) => h.lastElementChild!.textContent);
    expect(marks()).toEqual(["▲", "▼", "▼", "▼", "▼"]);
  });
});

describe("format", () => {
  it.each([
    ["H3", "Heading 3", { type: "heading", level: 3 }],
    ["B", "Bold (Ctrl+B)", { type: "bold" }],
    ["`", "Inline code", { type: "code" }],
    ["OL", "Numbered list", { type: "ol" }],
    ["—", "Horizontal rule", { type: "hr" }],
  ])("%s sends its action", (text, title, action) => {
    const p = props();
    draw(p);
    const button = buttonWith(text);
    expect(button.title).toBe(title);
    click(button);
    expect(p.onFormat).toHaveBeenCalledWith(action);
  });
});

describe("theme", () => {
  it("checks the theme in use, reports a choice and offers the library when there is one", () => {
    const onOpenLibrary = vi.fn();
    const p = props({ theme: withTheme({ ...builtInThemes[1] }), onOpenLibrary });
    draw(p);
    openSection("theme");
    const checked = all(".inspector-theme-row").filter((r) => r.textContent?.includes("✓"));
    expect(checked.map((r) => r.dataset.themeId)).toEqual([builtInThemes[1].id]);
    expect(all(".inspector-theme-row")).toHaveLength(builtInThemes.length);
    click(one(`[data-theme-id="${builtInThemes[2].id}"]`));
    expect(p.onThemeSelect).toHaveBeenCalledWith(builtInThemes[2].id);
    click(buttonWith("More Themes…"));
    expect(onOpenLibrary).toHaveBeenCalledOnce();
  });

  it("leaves More Themes disabled without a library", () => {
    draw(props());
    openSection("theme");
    expect(buttonWith("More Themes…").disabled).toBe(true);
  });
});

describe("colours", () => {
  const colorInputs = () => all<HTMLInputElement>(".inspector-color-row input[type=color]");
  const paletteToggle = () => one<HTMLButtonElement>(".inspector-palette-toggle");
  const changeColor = (input: HTMLInputElement, value: string) => typeInto(input, value);

  it("replaces one colour and keeps the others", () => {
    const p = props();
    draw(p);
    openSection("colours");
    expect(colorInputs().map((i) => i.value)).toHaveLength(7);
    changeColor(colorInputs()[1], "#00ff00");
    expect(lastChange(p)).toEqual({ colors: { ...defaultTheme.colors, accent: "#00ff00" } });
  });

  it.each([
    ["none", undefined, false],
    ["five entries", ["#111111", "#222222", "#333333", "#444444", "#555555"], false],
    ["eight entries", ["#a00000", "#b00000", "#c00000", "#d00000", "#e00000", "#f00000", "#0a0000", "#0b0000"], true],
  ])("a chart palette with %s", (_, chart_colors, custom) => {
    const colors = { ...defaultTheme.colors, chart_colors };
    const p = props({ theme: withTheme({ colors }) });
    draw(p);
    openSection("colours");
    expect(paletteToggle().textContent).toBe(`Diagram palette${custom ? " *" : ""} ▼`);
    click(paletteToggle());
    expect(paletteToggle().textContent).toBe(`Diagram palette${custom ? " *" : ""} ▲`);
    const shown = custom ? chart_colors! : chartPalette(colors.accent, 8);
    const rows = all(".inspector-palette .inspector-color-row");
    expect(rows.map((r) => r.querySelector(".inspector-label")!.textContent)).toEqual(
      [1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Chart ${n}`),
    );
    expect(rows.map((r) => r.querySelector("code")!.textContent)).toEqual(shown);

    changeColor(rows[2].querySelector("input")!, "#abcdef");
    const stored = [...shown];
    stored[2] = "#abcdef";
    expect(lastChange(p)).toEqual({ colors: { ...colors, chart_colors: stored } });

    const reset = all("button").find((b) => b.textContent === "Reset to theme defaults");
    expect(Boolean(reset)).toBe(custom);
    if (reset) {
      click(reset);
      const { chart_colors: _gone, ...rest } = colors;
      expect(lastChange(p)).toEqual({ colors: rest });
    }
  });
});

describe("fonts", () => {
  const pickers = () => all(".inspector-font-row");
  const buttonLabels = () => pickers().map((r) => r.querySelector(".inspector-font-button-label")!.textContent);
  const warnings = () => pickers().map((r) => r.querySelector<HTMLElement>(".inspector-font-warning")?.title ?? null);
  const groupsOf = (row: number) => {
    click(pickers()[row].querySelector(".inspector-font-button")!);
    const groups = all(".inspector-font-group").map((g) => [
      g.querySelector(".inspector-font-group-title")!.textContent,
      all(".inspector-font-option").filter((o) => g.contains(o)).map((o) => o.textContent),
    ]);
    return groups;
  };
  const fontsTheme = (title: string, body = defaultTheme.fonts.body, code = defaultTheme.fonts.code) =>
    withTheme({ fonts: { title, body, code } });

  it.each([
    ["a fixed choice", "Georgia, Times New Roman, serif", "Georgia", null],
    ["a family not installed", "Fancy Font", "Fancy Font", "Fancy Font"],
    ["a stack led by a quoted family", "'Fancy Font', serif", "Fancy Font", "Fancy Font"],
    ["an installed family the page draws", "DejaVu Sans", "DejaVu Sans", null],
    ["an installed family that draws like the fallback", "DejaVu Serif", "DejaVu Serif", "DejaVu Serif"],
  ])("%s: button and warning", async (_, title, label, warnedFamily) => {
    shell.fonts = ["DejaVu Sans", "DejaVu Serif"];
    draw(props({ theme: fontsTheme(title) }));
    openSection("fonts");
    await settle();
    expect(buttonLabels()[0]).toBe(label);
    expect(warnings()[0]).toBe(
      warnedFamily === null
        ? null
        : `"${warnedFamily}" isn't installed on this computer. Wexa is falling back to a substitute font here — and the same substitution may happen differently (or not at all) on another OS, so this deck may look different when opened elsewhere.`,
    );
  });

  it("lists Current, Common and System Fonts as the value asks", async () => {
    shell.fonts = ["DejaVu Sans", "Noto Serif"];
    draw(props({ theme: fontsTheme("Fancy Font", "DejaVu Sans") }));
    openSection("fonts");
    await settle();
    const title = groupsOf(0);
    expect(title.map(([name]) => name)).toEqual(["Current", "Common", "System Fonts"]);
    expect(title[0][1]).toEqual(["Fancy Font✓"]);
    expect(title[1][1]).toEqual(["Inter", "Helvetica Neue", "Arial", "Verdana", "Trebuchet MS", "Georgia", "Charter", "Palatino", "Times New Roman"]);
    expect(title[2][1]).toEqual(["DejaVu Sans", "Noto Serif"]);
    click(pickers()[0].querySelector(".inspector-font-button")!);
    const body = groupsOf(1);
    expect(body.map(([name]) => name)).toEqual(["Common", "System Fonts"]);
    expect(body[1][1]).toEqual(["DejaVu Sans✓", "Noto Serif"]);
    click(pickers()[1].querySelector(".inspector-font-button")!);
    const code = groupsOf(2);
    expect(code[0][1]).toEqual(["JetBrains Mono✓", "Fira Code", "Cascadia Code", "Menlo", "Courier New"]);
  });

  it("chooses on a press, closes, and closes on a press outside", async () => {
    shell.fonts = ["Noto Serif"];
    const p = props();
    draw(p);
    openSection("fonts");
    await settle();
    groupsOf(1);
    press(all(".inspector-font-option").find((o) => o.textContent === "Noto Serif")!);
    expect(lastChange(p)).toEqual({ fonts: { ...defaultTheme.fonts, body: "Noto Serif" } });
    expect(document.querySelector(".inspector-font-list")).toBeNull();
    groupsOf(0);
    press(document.body);
    expect(document.querySelector(".inspector-font-list")).toBeNull();
  });

  it("asks for the installed fonts on every opening and shows none after a failure", async () => {
    shell.fonts = "fail";
    draw(props());
    openSection("fonts");
    await settle();
    expect(groupsOf(0).map(([name]) => name)).toEqual(["Common"]);
    openSection("fonts");
    shell.fonts = ["Noto Serif"];
    openSection("fonts");
    await settle();
    expect(groupsOf(0).map(([name]) => name)).toEqual(["Common", "System Fonts"]);
    expect(shell.fontCalls).toBe(2);
  });
});

describe("document section", () => {
  const footerShown = (text: string, show = true) => withTheme({ footer: { ...defaultTheme.footer, show, text } });

  it.each([
    ["an empty text becomes {title}", "", "{title}"],
    ["a blank text becomes {title}", "   ", "{title}"],
    ["a text of its own is kept", "Page {slide_number}", "Page {slide_number}"],
  ])("turning the footer on: %s", (_, text, stored) => {
    const p = props({ theme: footerShown(text, false) });
    draw(p);
    openSection("document");
    setChecked(one<HTMLInputElement>(".inspector-check-row:nth-of-type(2) input"), true);
    expect(lastChange(p)).toEqual({ footer: { ...defaultTheme.footer, show: true, text: stored } });
  });

  it.each([
    [false, false],
    [true, true],
  ])("the slide-number box and footer text with the footer shown: %s", (show, exists) => {
    draw(props({ theme: footerShown("x", show) }));
    openSection("document");
    const labels = all(".inspector-check-row").map((l) => l.textContent);
    expect(labels.includes("Slide number")).toBe(exists);
    expect(Boolean(document.querySelector('input[placeholder="Footer text ({title}, {date})"]'))).toBe(exists);
  });

  it.each([
    ["header text", "Header text ({title}, {date})", "header", "Intro {date}", true],
    ["header text with a ;", "Header text ({title}, {date})", "header", "a;b", false],
    ["footer text", "Footer text ({title}, {date})", "footer", "{title} — 2026", true],
  ] as const)("%s on every keystroke", (_, placeholder, group, text, sent) => {
    const theme = withTheme({ header: { show: true, text: "" }, footer: { ...defaultTheme.footer, show: true, text: "" } });
    const p = props({ theme });
    draw(p);
    openSection("document");
    typeInto(field(placeholder), text);
    expect(lastChange(p)).toEqual(sent ? { [group]: { ...theme[group], text } } : undefined);
  });

  it("toggles header and table-of-contents numbering", () => {
    const p = props();
    draw(p);
    openSection("document");
    const boxes = all<HTMLInputElement>(".inspector-check-row input");
    setChecked(boxes[0], true);
    expect(lastChange(p)).toEqual({ header: { ...defaultTheme.header, show: true } });
    setChecked(boxes.at(-1)!, !defaultTheme.toc.numbered);
    expect(lastChange(p)).toEqual({ toc: { ...defaultTheme.toc, numbered: !defaultTheme.toc.numbered } });
  });

  it("chooses a logo through the file dialog and does nothing on cancel", async () => {
    const p = props();
    draw(p);
    openSection("document");
    shell.dialogAnswers = [null, "/home/ana/logo.svg"];
    await act(async () => buttonWith("Choose…").click());
    expect(p.onThemeChange).not.toHaveBeenCalled();
    await act(async () => buttonWith("Choose…").click());
    expect(lastChange(p)).toEqual({ logo: "/home/ana/logo.svg" });
    expect(shell.dialogOptions[0]).toEqual({ filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "svg", "gif"] }] });
  });

  it("with a logo: preview, change, remove, position and opacity", async () => {
    const p = props({ theme: withTheme({ logo: "data:image/png;base64,AA==", logo_position: "top-right", logo_opacity: 0.456 }) });
    draw(p);
    openSection("document");
    const preview = one<HTMLImageElement>(".inspector-logo-preview");
    expect([preview.getAttribute("src"), preview.alt]).toEqual(["data:image/png;base64,AA==", "logo preview"]);
    expect(document.querySelector(".inspector-opacity-value")!.textContent).toBe("46%");
    const positions = all<HTMLButtonElement>(".inspector-position");
    expect(positions.map((b) => b.textContent)).toEqual(["Top left", "Top right", "Bottom left", "Bottom right"]);
    expect(positions.map((b) => b.classList.contains("inspector-position--active"))).toEqual([false, true, false, false]);
    click(positions[2]);
    expect(lastChange(p)).toEqual({ logo_position: "bottom-left" });
    typeInto(one<HTMLInputElement>(".inspector-opacity input"), "20");
    expect(lastChange(p)).toEqual({ logo_opacity: 0.2 });
    click(buttonWith("Remove"));
    expect(lastChange(p)).toEqual({ logo: null });
    shell.dialogAnswers = ["/home/ana/other.png"];
    await act(async () => buttonWith("Change").click());
    expect(lastChange(p)).toEqual({ logo: "/home/ana/other.png" });
  });
});

describe("a front matter value too long for a field", () => {
  it("shows its start, cut and read-only with a word of why, and never writes it back", () => {
    const title = "t".repeat(10 * 1024 * 1024);
    const p = props({ frontmatter: { title, author: "Ana" } });
    draw(p);
    const input = field("Untitled");
    expect(input.value).toBe(`${"t".repeat(200)}…`);
    expect(input.readOnly).toBe(true);
    expect(one('[role="note"]').textContent).toBe(`Shown cut: the value is ${title.length.toLocaleString()} characters long. Change it in the editor.`);
    act(() => input.focus());
    typeInto(input, "x");
    act(() => input.blur());
    // The other fields take input as ever.
    const author = field("Author");
    expect(author.readOnly).toBe(false);
    act(() => author.focus());
    typeInto(author, "Bea");
    act(() => author.blur());
    expect(vi.mocked(p.onMetaChange).mock.calls).toEqual([["author", "Bea"]]);
  });
});
