// What the rest of the page may show of the spelling state.
import { useSyncExternalStore } from "react";
import { loadingSpellLanguage } from "./spellCheck";
import { spellLanguages, subscribeSpellCheck } from "./spellWords";

/** The name of the language whose dictionary is loading, or null; follows every change. */
export function useLoadingDictionary(): string | null {
  const code = useSyncExternalStore(subscribeSpellCheck, loadingSpellLanguage);
  return code === null ? null : (spellLanguages.find((l) => l.code === code)?.label ?? code);
}
