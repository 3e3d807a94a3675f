export {
  createTranslator,
  lookupMessage,
  type MessageTable,
  type PluralCategory,
  type PluralEntry,
  type TranslationValues,
  type Translator,
} from "./translator";
export {
  detectUiLanguage,
  formatLocalDate,
  formatLocalNumber,
  messagesFor,
  resolveLocaleTag,
  translatorForLocale,
  uiLanguageOptions,
  uiLanguages,
  type UiLanguage,
  type UiLanguageOption,
} from "./languages";
export { LocaleProvider, TranslatorContext, useLocaleTranslator, useTranslator } from "./react";
export { englishMessages } from "./messages/en";
export { germanMessages } from "./messages/de";
export { slovenianMessages } from "./messages/sl";
