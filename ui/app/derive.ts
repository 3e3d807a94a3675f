import {
  frontMatterText,
  normalizeLineEndings,
  parseDeck,
  splitFrontMatter,
  type Deck,
  type DeckParser,
  type FrontMatter,
  type Slide,
  type TextEdit,
} from "../deck";
import { formatLocalDate } from "../i18n";
import { fileName } from "./paths";

export const emptyDeck = (): Deck => ({ slides: [], frontmatter: {} });

/**
 * Whether `text` holds only white space; a deck's text answers at its first
 * character, read alone so that a text joined from pieces is not copied.
 */
export function isBlank(text: string): boolean {
  return !/\S/.test(text.slice(0, 1)) && !/\S/.test(text);
}

/** The deck of the text; blank text or a parse that throws gives the empty deck. */
export function parseDocument(text: string, parser?: DeckParser, edit?: TextEdit): Deck {
  if (isBlank(text)) return emptyDeck();
  try {
    return parser ? parser.parse(text, edit) : parseDeck(text);
  } catch (e) {
    console.error("[wexa] deck parse failed:", e);
    return emptyDeck();
  }
}

/** The new-document template; the year is the current local one. */
export function newDocumentTemplate(now: Date = new Date()): string {
  const year = String(now.getFullYear()).padStart(4, "0");
  return [
    "---",
    "title: My Presentation",
    `date: ${year}`,
    "---",
    "",
    "# My Presentation",
    "",
    "---",
    "",
    "## First Slide",
    "",
    "- Point one",
    "- Point two",
    "- Point three",
    "",
  ].join("\n");
}

const rawBlockWithEol = /^\uFEFF?---\r?\n[\s\S]*?\r?\n---\r?\n/;

/**
 * The raw front matter block that the editor hides when `showFrontmatter` is
 * off. Only a block the deck reader takes as front matter is hidden; a block
 * it cannot read stays in the editor's text, and then it must not also be
 * put back in front of that text.
 */
export function hiddenFrontMatterBlock(text: string, readBlock?: BlockReader): string {
  const m = rawBlockWithEol.exec(text);
  if (!m) return "";
  const normalized = normalizeLineEndings(text);
  const length = normalized.length - (normalized.startsWith("\uFEFF") ? 1 : 0);
  const { body } = splitFrontMatter(text, readBlock);
  return body.length === length ? "" : m[0];
}

/** Reads a front matter block's YAML; one made by `createFrontMatterReader` reads an unchanged block once. */
export type BlockReader = (yaml: string) => FrontMatter | null;

/** The text the editor shows. */
export function editorText(text: string, showFrontmatter: boolean, readBlock?: BlockReader): string {
  return showFrontmatter ? text : splitFrontMatter(text, readBlock).body;
}

export { frontMatterText };

export function docTitle(deck: Deck): string {
  const title = frontMatterText(deck.frontmatter.title);
  if (title) return title;
  return deck.slides.find((s) => !s.hidden && s.titleLevel === 1)?.title ?? "";
}

export function docDate(frontmatter: FrontMatter, locale: string, now: Date = new Date()): string {
  return frontMatterText(frontmatter.date) || formatLocalDate(locale, now);
}

/**
 * The window title: the deck's title, else its file name, else the program's
 * name; with no deck open at all, the program's name alone.
 */
export function windowTitle(frontTitle: unknown, documentPath: string | null, isDirty: boolean, hasText = true): string {
  if (!hasText && !documentPath && !isDirty) return "Wexa";
  // A title of megabytes would be handed to the window system whole.
  const title = frontMatterText(frontTitle)?.slice(0, 200);
  const name = title || (documentPath ? fileName(documentPath) : "") || "Wexa";
  return `${name}${isDirty ? " • — Wexa" : " — Wexa"}`;
}

/** `currentSlide` clamped to the slides there are. */
export function clampSlide(currentSlide: number, slideCount: number): number {
  if (slideCount === 0) return 0;
  return Math.max(0, Math.min(currentSlide, slideCount - 1));
}

const plainTextReasons: Record<NonNullable<Slide["plainText"]>, string> = {
  nesting: "its quotes, lists, emphasis or brackets nest too deeply",
  "line-length": "one of its lines is too long",
  time: "reading it took too long",
  maths: "one of its formulas is too long to typeset",
};

/** The notice for the first slide drawn as plain text, or null when every slide was read. */
export function plainTextNotice(slides: readonly Slide[]): string | null {
  const slide = slides.find((s) => s.plainText);
  if (!slide?.plainText) return null;
  return `Slide ${slide.index + 1} is shown as plain text: ${plainTextReasons[slide.plainText]}.`;
}
