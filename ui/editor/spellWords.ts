// The spelling languages, the default one, and the words the user added or
// ignored. Kept free of editor imports: the settings read the default from here.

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

/** Where a browser language has no dictionary of its own code. The Australian and British dictionaries need an exact match. */
export const spellLanguageByPrimaryTag: Readonly<Record<string, string>> = {
  ca: "ca", cs: "cs_CZ", da: "da_DK", de: "de_DE", el: "el_GR", en: "en_US", es: "es_ES", fr: "fr_FR",
  hr: "hr_HR", hu: "hu_HU", it: "it_IT", nb: "nb_NO", nl: "nl_NL", no: "nb_NO", pl: "pl_PL", pt: "pt_PT",
  ro: "ro_RO", ru: "ru_RU", sl: "sl_SI", sv: "sv_SE", tr: "tr_TR", uk: "uk_UA",
};

/** The dictionary for a browser language tag: its own code when there is one, else its primary subtag's. */
export function spellLanguageForTag(tag: string): string {
  const code = tag.replace(/-/g, "_");
  if (spellLanguages.some((l) => l.code === code)) return code;
  const primary = tag.split("-")[0].toLowerCase();
  return Object.prototype.hasOwnProperty.call(spellLanguageByPrimaryTag, primary)
    ? spellLanguageByPrimaryTag[primary]
    : "en_US";
}

export function defaultSpellLanguage(): string {
  return spellLanguageForTag((typeof navigator !== "undefined" && navigator.language) || "en-US");
}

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
// Lost when the page reloads, on purpose.
const ignoredWords = new Set<string>();
const listeners = new Set<() => void>();
const changeHooks = new Set<() => void>();

/** Clears what depends on the words (the checker's verdicts), then tells every listener. */
export function announceSpellChange(): void {
  for (const hook of changeHooks) hook();
  for (const listener of [...listeners]) listener();
}

/** For the checker's result cache, which must be empty before any listener runs. */
export function onBeforeSpellChange(hook: () => void): void {
  changeHooks.add(hook);
}

function store(): void {
  try {
    globalThis.localStorage.setItem(customWordsKey, JSON.stringify([...customWords]));
  } catch {
    // Storage full or unavailable: the words stay for this run.
  }
  announceSpellChange();
}

/** The user's words in the order they were added. */
export function getCustomWords(): string[] {
  return [...customWords];
}

/** The user's words sorted by code units. */
export function listCustomWords(): string[] {
  return [...customWords].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function customWordCount(): number {
  return customWords.size;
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

export function ignoreWord(word: string): void {
  const lower = word.toLowerCase();
  if (lower === "" || ignoredWords.has(lower)) return;
  ignoredWords.add(lower);
  announceSpellChange();
}

/** True for a word the user added or ignored, in any letter case. */
export function isAcceptedWord(word: string): boolean {
  const lower = word.toLowerCase();
  return customWords.has(lower) || ignoredWords.has(lower);
}

/** Called after every change of the spelling state; answers the unsubscribe. */
export function subscribeSpellCheck(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The settings dialog's name for the same subscription. */
export const onCustomWordsChange = subscribeSpellCheck;
