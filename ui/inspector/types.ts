import type { FrontMatter } from "../deck";
import type { Theme, ThemeOverrides } from "../themes";

export type DocumentFieldKey = "title" | "author" | "date";

/** The formatting requests the buttons send; the editor carries them out. */
export type InspectorFormatAction =
  | { type: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6 }
  | { type: "bold" | "italic" | "underline" | "strikethrough" | "code" }
  | { type: "ul" | "ol" | "blockquote" }
  | { type: "hr" };

export interface InspectorProps {
  filePath: string | null;
  /** All slides, hidden ones included. */
  slideCount: number;
  frontmatter: FrontMatter;
  /**
   * The deck opens with a front matter block that cannot be rewritten (its
   * YAML does not read as a mapping): the document fields take no input, as
   * nothing typed there could be written into the deck.
   */
  frontMatterLocked?: boolean;
  /** The theme in use: overrides merged, its logo already displayable. */
  theme: Theme;
  allThemes: readonly Theme[];
  onThemeSelect(id: string): void;
  onThemeChange(partial: Partial<ThemeOverrides>): void;
  onMetaChange(key: DocumentFieldKey, value: string): void;
  onFormat(action: InspectorFormatAction): void;
  /** Opens the theme library; its button stays disabled while there is none. */
  onOpenLibrary?: () => void;
}

export type SectionId = "format" | "theme" | "colours" | "fonts" | "document";

export const sectionIds: readonly SectionId[] = ["format", "theme", "colours", "fonts", "document"];
