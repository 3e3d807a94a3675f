import { createContext, useContext, useMemo, type ReactNode } from "react";
import { translatorForLocale } from "./languages";
import { createTranslator, type Translator } from "./translator";

/** The translator of a view tree; English outside any provider. */
export const TranslatorContext = createContext<Translator>(createTranslator());

/** The translator for a `locale` setting, rebuilt only when the setting changes. */
export function useLocaleTranslator(locale: string): Translator {
  return useMemo(() => translatorForLocale(locale), [locale]);
}

export function LocaleProvider({ locale, children }: { locale: string; children?: ReactNode }) {
  const t = useLocaleTranslator(locale);
  return <TranslatorContext.Provider value={t}>{children}</TranslatorContext.Provider>;
}

export function useTranslator(): Translator {
  return useContext(TranslatorContext);
}
