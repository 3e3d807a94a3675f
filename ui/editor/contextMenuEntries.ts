// What the editor's context menu offers: spelling help for the word under the
// pointer, the clipboard, formatting, and ready-made Markdown to insert.
import type { EditorView } from "@codemirror/view";
import type { Translator } from "../i18n/translator";
import { copySelection, cutSelection, pasteClipboardText } from "./clipboardActions";
import { dedentLine, indentLine, insertSnippet, wrapMarkers, wrapSelection } from "./formatting";
import { isSpellCheckReady, isWordCorrect } from "./spellCheck";
import { wordAt } from "./spellExtension";
import { addCustomWord, ignoreWord } from "./spellWords";

export type MenuEntry =
  | { kind: "item"; label: string; shortcut?: string; action: () => void; disabled?: boolean }
  | { kind: "submenu"; label: string; entries: MenuEntry[] }
  | { kind: "header"; label: string }
  | { kind: "divider" };

export interface Snippet {
  key: string;
  text: string;
  offset: number;
}

const fence = (lines: string[]) => `\n\`\`\`mermaid\n${lines.join("\n")}\n\`\`\`\n`;
const in4 = (line: string) => `    ${line}`;
const in9 = (line: string) => `         ${line}`;

export const insertSnippets: readonly Snippet[] = [
  { key: "editor.menuCodeBlock", text: "```\n\n```", offset: 3 },
  { key: "editor.menuBlockquote", text: "> ", offset: 2 },
  { key: "editor.menuHorizontalRule", text: "\n<hr>\n", offset: 5 },
  { key: "editor.menuLink", text: "[link text](url)", offset: 1 },
  { key: "editor.menuMathBlock", text: "$$\nE = mc^2\n$$", offset: 3 },
  { key: "editor.menuSpeakerNotes", text: "\n\n???\n\n", offset: 7 },
  { key: "editor.menuReference", text: "!ref[]", offset: 5 },
  { key: "editor.menuTableOfContents", text: "## Agenda\n\n!toc\n", offset: 3 },
];

export const chartSnippets: readonly Snippet[] = [
  {
    key: "editor.menuPieChart",
    text: fence(["pie title Distribution", in4('"Category A" : 40'), in4('"Category B" : 35'), in4('"Category C" : 25')]),
    offset: 22,
  },
  {
    key: "editor.menuBarChart",
    text: fence(["xychart-beta", in4('title "Sales by Quarter"'), in4("x-axis [Q1, Q2, Q3, Q4]"), in4("y-axis 0 --> 100"), in4("bar [40, 65, 55, 80]")]),
    offset: 36,
  },
  {
    key: "editor.menuLineChart",
    text: fence(["xychart-beta", in4('title "Trend Over Time"'), in4("x-axis [Jan, Feb, Mar, Apr, May]"), in4("y-axis 0 --> 100"), in4("line [30, 45, 60, 55, 75]")]),
    offset: 36,
  },
];

export const diagramSnippets: readonly Snippet[] = [
  {
    key: "editor.menuProgressBars",
    text: "\n!progress[Task Complete](75)\n!progress[In Progress](40)\n!progress[Planned](10)\n",
    offset: 11,
  },
  {
    key: "editor.menuFlowchart",
    text: fence(["flowchart TD", in4("A([Start]) --> B[Process Step]"), in4("B --> C{Decision?}"), in4("C -- Yes --> D([End])"), in4("C -- No --> B")]),
    offset: 46,
  },
  {
    key: "editor.menuTimeline",
    text: fence([
      "timeline",
      in4("title Company Milestones"),
      in4("2022 : Founded"),
      in9(": Seed Funding"),
      in4("2023 : Product Launch"),
      in9(": 1K Users"),
      in4("2024 : Series A"),
      in9(": 10K Users"),
    ]),
    offset: 31,
  },
  {
    key: "editor.menuSequenceDiagram",
    text: fence([
      "sequenceDiagram",
      in4("participant U as User"),
      in4("participant A as App"),
      in4("participant D as Database"),
      in4("U->>A: Login Request"),
      in4("A->>D: Verify Credentials"),
      in4("D-->>A: User Found"),
      in4("A-->>U: Access Granted"),
    ]),
    offset: 49,
  },
];

export interface ContextMenuOptions {
  t: Translator;
  mod: string;
  view: EditorView;
  hasSelection: boolean;
  clickPos: number | null;
  spellCheckEnabled: boolean;
  /** The dictionary's suggestions for the word under the pointer; null while they are being looked for. */
  suggestions: readonly string[] | null;
  onOpenTablePrompt: () => void;
  onInsertMedia: () => void;
}

export function buildContextMenuEntries(o: ContextMenuOptions): MenuEntry[] {
  const { t, mod, view } = o;
  // Every action is a no-op once the view is gone.
  const act = (run: (v: EditorView) => void) => () => {
    if (view.dom.isConnected) run(view);
  };
  const entries: MenuEntry[] = [];

  if (o.spellCheckEnabled && o.clickPos !== null && isSpellCheckReady()) {
    const word = wordAt(view, o.clickPos);
    if (word && !isWordCorrect(word.word)) {
      entries.push({ kind: "header", label: `"${word.word}"` });
      const suggestions = o.suggestions?.slice(0, 6) ?? [];
      for (const s of suggestions) {
        entries.push({
          kind: "item",
          label: s,
          action: act((v) => v.dispatch({ changes: { from: word.from, to: word.to, insert: s }, selection: { anchor: word.from + s.length } })),
        });
      }
      if (o.suggestions === null) entries.push({ kind: "item", label: t("editor.menuLookingForSuggestions"), action: () => {}, disabled: true });
      else if (suggestions.length === 0) entries.push({ kind: "item", label: t("editor.menuNoSuggestions"), action: () => {}, disabled: true });
      entries.push(
        { kind: "item", label: t("editor.menuAddToDictionary"), action: () => addCustomWord(word.word) },
        { kind: "item", label: t("editor.menuIgnore"), action: () => ignoreWord(word.word) },
        { kind: "divider" },
      );
    }
  }

  const key = (k: string) => `${mod}+${k}`;
  entries.push(
    { kind: "header", label: t("editor.menuClipboard") },
    { kind: "item", label: t("editor.menuCopy"), shortcut: key("C"), action: act((v) => void copySelection(v)), disabled: !o.hasSelection },
    { kind: "item", label: t("editor.menuCut"), shortcut: key("X"), action: act((v) => void cutSelection(v)), disabled: !o.hasSelection },
    { kind: "item", label: t("editor.menuPaste"), shortcut: key("V"), action: act((v) => void pasteClipboardText(v)) },
    { kind: "divider" },
  );

  const wrap = (format: keyof typeof wrapMarkers) =>
    act((v) => {
      const [before, after, placeholder] = wrapMarkers[format];
      wrapSelection(v, before, after, placeholder);
    });
  entries.push(
    { kind: "header", label: t("editor.menuFormat") },
    { kind: "item", label: t("editor.menuBold"), shortcut: key("B"), action: wrap("bold") },
    { kind: "item", label: t("editor.menuItalic"), shortcut: key("I"), action: wrap("italic") },
    { kind: "item", label: t("editor.menuUnderline"), shortcut: key("U"), action: wrap("underline") },
    { kind: "item", label: t("editor.menuStrikethrough"), shortcut: key("Shift+X"), action: wrap("strikethrough") },
    { kind: "item", label: t("editor.menuInlineCode"), shortcut: key("`"), action: wrap("code") },
    { kind: "item", label: t("editor.menuIndent"), shortcut: key("]"), action: act((v) => void indentLine(v)) },
    { kind: "item", label: t("editor.menuDedent"), shortcut: key("["), action: act((v) => void dedentLine(v)) },
    { kind: "divider" },
  );

  const snippetItem = (s: Snippet): MenuEntry => ({
    kind: "item",
    label: t(s.key),
    action: act((v) => insertSnippet(v, s.text, s.offset)),
  });
  const insert: MenuEntry[] = [];
  for (const s of insertSnippets) {
    insert.push(snippetItem(s));
    if (s.key === "editor.menuBlockquote") insert.push({ kind: "item", label: t("editor.menuTable"), action: o.onOpenTablePrompt });
    if (s.key === "editor.menuHorizontalRule") insert.push({ kind: "item", label: t("editor.menuImageOrVideo"), action: o.onInsertMedia });
  }
  entries.push(
    { kind: "submenu", label: t("editor.menuInsert"), entries: insert },
    { kind: "divider" },
    { kind: "submenu", label: t("editor.menuCharts"), entries: chartSnippets.map(snippetItem) },
    { kind: "submenu", label: t("editor.menuDiagrams"), entries: diagramSnippets.map(snippetItem) },
  );
  return entries;
}
