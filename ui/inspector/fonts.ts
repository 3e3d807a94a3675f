// The font pickers' fixed choices, what a picker lists, and whether the
// page can draw a family at all.

export interface FontChoice {
  label: string;
  value: string;
}

export const sansChoices: readonly FontChoice[] = [
  { label: "Inter", value: "Inter, Helvetica Neue, Arial, sans-serif" },
  { label: "Helvetica Neue", value: "Helvetica Neue, Arial, sans-serif" },
  { label: "Arial", value: "Arial, Helvetica, sans-serif" },
  { label: "Verdana", value: "Verdana, Geneva, sans-serif" },
  { label: "Trebuchet MS", value: "Trebuchet MS, Helvetica, sans-serif" },
];

export const serifChoices: readonly FontChoice[] = [
  { label: "Georgia", value: "Georgia, Times New Roman, serif" },
  { label: "Charter", value: "Charter, Georgia, serif" },
  { label: "Palatino", value: "Palatino Linotype, Book Antiqua, Palatino, serif" },
  { label: "Times New Roman", value: "Times New Roman, Times, serif" },
];

export const monoChoices: readonly FontChoice[] = [
  { label: "JetBrains Mono", value: "JetBrains Mono, Fira Code, Cascadia Code, monospace" },
  { label: "Fira Code", value: "Fira Code, JetBrains Mono, monospace" },
  { label: "Cascadia Code", value: "Cascadia Code, Consolas, monospace" },
  { label: "Menlo", value: "Menlo, Monaco, Consolas, monospace" },
  { label: "Courier New", value: "Courier New, Courier, monospace" },
];

export type FontFieldKey = "title" | "body" | "code";

export interface FontField {
  key: FontFieldKey;
  labelKey: string;
  choices: readonly FontChoice[];
}

export const fontFields: readonly FontField[] = [
  { key: "title", labelKey: "inspector.fontFieldTitle", choices: [...sansChoices, ...serifChoices] },
  { key: "body", labelKey: "inspector.fontFieldBody", choices: [...sansChoices, ...serifChoices] },
  { key: "code", labelKey: "inspector.fontFieldCode", choices: monoChoices },
];

/** The first family of a font stack, trimmed, without quotes. */
export function firstFamily(value: string): string {
  return value.split(",")[0].trim().replace(/["']/g, "");
}

// The part of a 2D canvas context that measuring needs.
export interface MeasuringContext {
  font: string;
  measureText(text: string): { width: number };
}

const SAMPLE = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/**
 * Availability by measurement: a family the page cannot draw falls back to
 * sans-serif and measures the same. Answers are kept per value; the context
 * is made once, on the first question.
 */
export function createFontAvailability(makeContext: () => MeasuringContext | null): (value: string) => boolean {
  const answers = new Map<string, boolean>();
  let context: MeasuringContext | null | undefined;
  return (value) => {
    const known = answers.get(value);
    if (known !== undefined) return known;
    if (context === undefined) {
      try {
        context = makeContext();
      } catch {
        context = null;
      }
    }
    let available = false;
    if (context) {
      context.font = "14px sans-serif";
      const fallback = context.measureText(SAMPLE).width;
      context.font = `14px "${firstFamily(value)}", sans-serif`;
      available = context.measureText(SAMPLE).width !== fallback;
    }
    answers.set(value, available);
    return available;
  };
}

/** The page's one availability cache. */
export const isFontAvailable = createFontAvailability(() => document.createElement("canvas").getContext("2d"));

export type FontGroupTitle = "Current" | "Common" | "System Fonts";

export interface FontGroup {
  title: FontGroupTitle;
  options: readonly FontChoice[];
}

const isChoice = (value: string, choices: readonly FontChoice[]) => choices.some((c) => c.value === value);

/** The groups a picker lists for `value`, in order; empty groups are left out. */
export function fontPickerGroups(value: string, choices: readonly FontChoice[], installed: readonly string[]): FontGroup[] {
  const groups: FontGroup[] = [];
  if (value !== "" && !isChoice(value, choices) && !installed.includes(value)) {
    groups.push({ title: "Current", options: [{ label: firstFamily(value), value }] });
  }
  groups.push({ title: "Common", options: choices });
  if (installed.length > 0) {
    groups.push({ title: "System Fonts", options: installed.map((name) => ({ label: name, value: name })) });
  }
  return groups;
}

/** What the picker's button shows: the label of the first option holding `value`, else its first family. */
export function fontButtonLabel(value: string, groups: readonly FontGroup[]): string {
  for (const group of groups) {
    const option = group.options.find((o) => o.value === value);
    if (option) return option.label;
  }
  return firstFamily(value);
}

/** A value outside the fixed choices that the page cannot draw. */
export function showsFontWarning(value: string, choices: readonly FontChoice[], available: (value: string) => boolean): boolean {
  return !isChoice(value, choices) && !available(value);
}
