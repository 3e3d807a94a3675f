import { germanMessages } from "./messages/de";
import { slovenianMessages } from "./messages/sl";
import { createTranslator, type MessageTable, type Translator } from "./translator";

export interface UiLanguage {
  code: string;
  label: string;
  /** Absent for English, whose table every lookup falls back to anyway. */
  messages?: MessageTable;
}

export const uiLanguages: readonly UiLanguage[] = [
  { code: "en", label: "English" },
  { code: "de", label: "Deutsch", messages: germanMessages },
  { code: "sl", label: "Slovenščina", messages: slovenianMessages },
];

export interface UiLanguageOption {
  code: string;
  label: string;
}

/** What the settings dialog offers for the `locale` setting. */
export const uiLanguageOptions: readonly UiLanguageOption[] = [
  { code: "auto", label: "System default" },
  ...uiLanguages.map(({ code, label }) => ({ code, label })),
];

function systemLanguageTag(): string {
  const tag = typeof navigator !== "undefined" ? navigator.language : undefined;
  return tag ? tag : "en-US";
}

/** The interface language the system asks for, when Wexa has it; else English. */
export function detectUiLanguage(): string {
  const primary = systemLanguageTag().split("-")[0].toLowerCase();
  return uiLanguages.some((l) => l.code === primary) ? primary : "en";
}

/** The language tag that dates and numbers are formatted with. */
export function resolveLocaleTag(locale: string): string {
  return locale === "auto" ? systemLanguageTag() : locale;
}

/** The table of an interface language; nothing for English and unknown codes. */
export function messagesFor(code: string): MessageTable | undefined {
  return uiLanguages.find((l) => l.code === code)?.messages;
}

/** The translator for a `locale` setting; unknown codes read English. */
export function translatorForLocale(locale: string): Translator {
  const code = locale === "auto" ? detectUiLanguage() : locale;
  if (code === "en") return createTranslator();
  return createTranslator(messagesFor(code), code);
}

function isoCalendarDate(date: Date): string {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

/**
 * The default document date: numeric year with two-digit month and day in the
 * language's own order and separators, or the ISO date (UTC) when the tag is
 * refused by the platform.
 */
export function formatLocalDate(locale: string, date: Date = new Date()): string {
  try {
    return new Intl.DateTimeFormat(resolveLocaleTag(locale), {
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
    }).format(date);
  } catch {
    return isoCalendarDate(date);
  }
}

/**
 * A number with the digit grouping of the `locale` setting (the system's for
 * "auto"). The setting is stored unchecked, so a tag the platform refuses
 * formats as English rather than throwing inside a render.
 */
export function formatLocalNumber(locale: string, value: number): string {
  try {
    return new Intl.NumberFormat(locale === "auto" ? undefined : locale).format(value);
  } catch {
    return new Intl.NumberFormat("en").format(value);
  }
}
