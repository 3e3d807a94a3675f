import { useTranslator, type Translator } from "../i18n";
import type { InspectorFormatAction } from "./types";

interface FormatButton {
  text: string;
  title: (t: Translator) => string;
  action: InspectorFormatAction;
}

const key = (k: string) => (t: Translator) => t(k);

const headings: readonly FormatButton[] = ([1, 2, 3, 4, 5, 6] as const).map((level) => ({
  text: `H${level}`,
  title: (t: Translator) => t("inspector.headingTitle", { level }),
  action: { type: "heading", level },
}));

const inline: readonly FormatButton[] = [
  { text: "B", title: key("inspector.bold"), action: { type: "bold" } },
  { text: "I", title: key("inspector.italic"), action: { type: "italic" } },
  { text: "U", title: key("inspector.underline"), action: { type: "underline" } },
  { text: "S", title: key("inspector.strikethrough"), action: { type: "strikethrough" } },
  { text: "`", title: key("inspector.inlineCode"), action: { type: "code" } },
];

const block: readonly FormatButton[] = [
  { text: "UL", title: key("inspector.bulletList"), action: { type: "ul" } },
  { text: "OL", title: key("inspector.numberedList"), action: { type: "ol" } },
  { text: "❝", title: key("inspector.blockquote"), action: { type: "blockquote" } },
  { text: "—", title: key("inspector.horizontalRule"), action: { type: "hr" } },
];

export function FormatSection({ onFormat }: { onFormat(action: InspectorFormatAction): void }) {
  const t = useTranslator();
  const group = (label: string, buttons: readonly FormatButton[]) => (
    <>
      <div className="inspector-group-label">{t(label)}</div>
      <div className="inspector-button-row">
        {buttons.map((b) => (
          <button
            key={b.text}
            type="button"
            className="inspector-format-btn"
            title={b.title(t)}
            // A press must leave the focus in the editor: the command works on its selection.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onFormat(b.action)}
          >
            {b.text}
          </button>
        ))}
      </div>
    </>
  );
  return (
    <>
      {group("inspector.headingsLabel", headings)}
      {group("inspector.inlineLabel", inline)}
      {group("inspector.blockLabel", block)}
    </>
  );
}
