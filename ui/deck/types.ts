// The deck model every view reads. Records are treated as immutable once
// built: views derive new records instead of changing them, which is what
// makes reusing unchanged slides between parses safe.

/** The parsed front matter mapping; unknown keys are carried as they are. */
export interface FrontMatter {
  title?: unknown;
  author?: unknown;
  date?: unknown;
  theme?: unknown;
  theme_overrides?: unknown;
  aspect_ratio?: unknown;
  [key: string]: unknown;
}

export type LayoutName =
  | "title"
  | "section"
  | "title-content"
  | "title-image"
  | "split"
  | "full-bleed"
  | "quote"
  | "two-column"
  | "bsp"
  | "grid"
  | "media"
  | "code"
  | "math"
  | "blank";

export type CalloutType = "note" | "tip" | "warning" | "danger" | "info";

export type TableAlign = "left" | "right" | "center";

/** A background-image line: `![bg left fit](src)`. */
export interface BackgroundImage {
  src: string;
  side?: "left" | "right";
  size: "cover" | "contain";
}

export interface ListItem {
  text: string;
  html: string;
  children: ListItem[];
}

export interface TocEntry {
  title: string;
  index: number;
}

export type SlideElement =
  | { type: "paragraph"; text: string; html: string }
  /** `numberStart`: items counted before this one, as in the second column of a split ordered list. */
  | { type: "list"; ordered: boolean; items: ListItem[]; numberStart?: number }
  | { type: "code"; lang: string; value: string }
  | { type: "mermaid"; value: string }
  /** `html`: the formula already typeset, where the slide was read off the page's thread. */
  | { type: "math"; value: string; display: boolean; html?: string }
  | {
      type: "blockquote";
      text: string;
      html: string;
      calloutType?: CalloutType;
      title?: string;
      attribution?: string;
    }
  | { type: "table"; headers: string[]; rows: string[][]; align: (TableAlign | null)[] }
  | { type: "image"; src: string; alt: string; title?: string }
  | { type: "video"; label: string; src: string }
  | { type: "youtube"; label: string; url: string }
  | { type: "poll"; label: string; url: string }
  | { type: "progress"; label: string; value: number }
  | { type: "toc"; entries: TocEntry[]; numberStart?: number }
  | { type: "column-break" };

export interface Slide {
  index: number;
  raw: string;
  title: string;
  titleLevel: number;
  elements: SlideElement[];
  speakerNotes: string;
  references: string[];
  layout: LayoutName;
  layoutOverride?: string;
  hidden: boolean;
  backgroundImage?: { src: string; size: "cover" | "contain" };
  /** Set when the slide's text is drawn as plain text rather than read as Markdown, and why. */
  plainText?: "nesting" | "line-length" | "time" | "maths";
}

export interface Deck {
  slides: Slide[];
  frontmatter: FrontMatter;
}
