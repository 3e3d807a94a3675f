import { englishMessages } from "./messages/en";

export type PluralCategory = "zero" | "one" | "two" | "few" | "many" | "other";

/** A text in several forms, chosen by a count. */
export type PluralEntry = Partial<Record<PluralCategory, string>>;

/** Nested namespaces whose leaves are texts or plural entries. */
export interface MessageTable {
  [key: string]: string | PluralEntry | MessageTable;
}

export type TranslationValues = Record<string, unknown>;

export type Translator = (key: string, values?: TranslationValues) => string;

const pluralCategories: ReadonlySet<string> = new Set(["zero", "one", "two", "few", "many", "other"]);

const hasOwn = (o: object, k: string): boolean => Object.prototype.hasOwnProperty.call(o, k);

function isPluralEntry(node: unknown): node is PluralEntry {
  if (typeof node !== "object" || node === null) return false;
  const keys = Object.keys(node);
  return (
    keys.length > 0 &&
    keys.every((k) => pluralCategories.has(k) && typeof (node as Record<string, unknown>)[k] === "string")
  );
}

type Leaf = string | PluralEntry;

/** Walks a dotted key through the table; namespaces themselves are not leaves. */
export function lookupMessage(table: MessageTable, key: string): Leaf | undefined {
  let node: unknown = table;
  for (const part of key.split(".")) {
    if (typeof node !== "object" || node === null || !hasOwn(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  if (typeof node === "string" || isPluralEntry(node)) return node;
  return undefined;
}

const englishRules = new Intl.PluralRules("en");
const rulesCache = new Map<string, Intl.PluralRules>();

/**
 * The plural rules of a language code. A code the platform does not know, or
 * one it refuses outright, gets the English rules: a stored locale must never
 * be able to break every translated text.
 */
function pluralRulesFor(code: string): Intl.PluralRules {
  const cached = rulesCache.get(code);
  if (cached) return cached;
  let rules = englishRules;
  try {
    if (Intl.PluralRules.supportedLocalesOf(code).length > 0) rules = new Intl.PluralRules(code);
  } catch {
    rules = englishRules;
  }
  rulesCache.set(code, rules);
  return rules;
}

function fillPlaceholders(text: string, values: TranslationValues | undefined): string {
  if (!values) return text;
  // One pass: a value that itself looks like a placeholder stays as it is.
  return text.replace(/\{\{([A-Za-z0-9_]+)\}\}/g, (whole, name: string) =>
    hasOwn(values, name) ? String(values[name]) : whole,
  );
}

function formFor(entry: PluralEntry, count: number, rules: Intl.PluralRules): string | undefined {
  return entry[rules.select(count) as PluralCategory] ?? entry.other;
}

/**
 * A translator over `table` (English when absent) with the plural rules of
 * `code`; anything the table lacks is taken from the English table.
 */
export function createTranslator(table?: MessageTable, code = "en"): Translator {
  const rules = table ? pluralRulesFor(code) : englishRules;
  return (key, values) => {
    let leaf = table ? lookupMessage(table, key) : undefined;
    let leafRules = rules;
    if (leaf === undefined) {
      leaf = lookupMessage(englishMessages, key);
      leafRules = englishRules;
    }
    if (leaf === undefined) return key;
    if (typeof leaf === "string") return fillPlaceholders(leaf, values);

    const count = typeof values?.count === "number" ? values.count : 0;
    let text: string | undefined;
    if (count === 0 && leaf.zero !== undefined) {
      // Whatever the language's rules say, an entry with a zero form uses it.
      text = leaf.zero;
    } else {
      text = formFor(leaf, count, leafRules);
      if (text === undefined) {
        const english = lookupMessage(englishMessages, key);
        if (english !== undefined && typeof english !== "string") text = formFor(english, count, englishRules);
      }
    }
    return text === undefined ? key : fillPlaceholders(text, values);
  };
}
