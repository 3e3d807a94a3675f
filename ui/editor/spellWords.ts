// The spelling languages and the user's own dictionary. The words are kept
// lower-cased in web storage, in the order they were added.

export interface SpellLanguage {
  code: string;
  label: string;
}

export const spellLanguages: readonly SpellLanguage[] = [
  { code: "ca", label: "Català" },
  { code: "cs_CZ", label: "Čeština" },
  { code: "da_DK", label: "Dansk" },
  { code: "de_DE", label: "Deutsch" },
  { code: "el_GR", label: "Ελληνικά" },
  { code: "en_AU", label: "English (AU)" },
  { code: "en_GB", label: "English (UK)" },
  { code: "en_US", label: "English (US)" },
  { code: "es_ES", label: "Español" },
  { code: "fr_FR", label: "Français" },
  { code: "hr_HR", label: "Hrvatski" },
  { code: "hu_HU", label: "Magyar" },
  { code: "it_IT", label: "Italiano" },
  { code: "nb_NO", label: "Norsk bokmål" },
  { code: "nl_NL", label: "Nederlands" },
  { code: "pl_PL", label: "Polski" },
  { code: "pt_PT", label: "Português" },
  { code: "ro_RO", label: "Română" },
  { code: "ru_RU", label: "Русский" },
  { code: "sl_SI", label: "Slovenščina" },
  { code: "sv_SE", label: "Svenska" },
  { code: "tr_TR", label: "Türkçe" },
  { code: "uk_UA", label: "Українська" },
];

export const customWordsKey = "wexa:spell-custom-words";

function readStored(): string[] {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage.getItem(customWordsKey) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((w): w is string => typeof w === "string") : [];
  } catch {
    return [];
  }
}

// Read once when the page starts; every change is written back whole.
const customWords = new Set(readStored().map((w) => w.toLowerCase()));
const listeners = new Set<() => void>();

function store(): void {
  try {
    globalThis.localStorage.setItem(customWordsKey, JSON.stringify([...customWords]));
  } catch {
    // Storage full or unavailable: the words stay for this run.
  }
  for (const listener of listeners) listener();
}

export function getCustomWords(): string[] {
  return [...customWords];
}

export function addCustomWord(word: string): void {
  const lower = word.toLowerCase();
  if (lower === "" || customWords.has(lower)) return;
  customWords.add(lower);
  store();
}

export function removeCustomWord(word: string): void {
  if (customWords.delete(word.toLowerCase())) store();
}

/** Called after every change of the user's words; answers the unsubscribe. */
export function onCustomWordsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
