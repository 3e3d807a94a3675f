// Code colouring. The common languages come with the page; every other one
// is its own small file, loaded the first time a deck names it, so the
// start of the program does not carry some 150 languages no deck may use.
import hljs from "highlight.js/lib/common";
import type { Slide } from "../deck";
import { codeLanguageAliases } from "./codeLanguageAliases";

type LanguageModule = { default: Parameters<typeof hljs.registerLanguage>[1] };

const files = import.meta.glob<LanguageModule>([
  "../../node_modules/highlight.js/es/languages/*.js",
  "!../../node_modules/highlight.js/es/languages/*.js.js",
]);
const loaders = new Map<string, () => Promise<LanguageModule>>();
for (const [file, load] of Object.entries(files)) {
  const name = file.slice(file.lastIndexOf("/") + 1, -".js".length);
  if (!hljs.getLanguage(name)) loaders.set(name, load);
}

const loading = new Map<string, Promise<boolean>>();

/** The file name of a language that is known but not loaded yet; null when there is nothing to load. */
function pendingLanguage(lang: string): string | null {
  if (lang === "" || hljs.getLanguage(lang)) return null;
  const key = lang.toLowerCase();
  const name = loaders.has(key) ? key : codeLanguageAliases[key];
  return name && loaders.has(name) && !hljs.getLanguage(name) ? name : null;
}

/** Whether `lang` still has to be loaded before its code is coloured in it. */
export function codeLanguagePending(lang: string): boolean {
  return pendingLanguage(lang) !== null;
}

/** Loads the language `lang` names, when there is one to load; answers whether one was loaded. */
export function loadCodeLanguage(lang: string): Promise<boolean> {
  const name = pendingLanguage(lang);
  if (!name) return Promise.resolve(false);
  let promise = loading.get(name);
  if (!promise) {
    promise = loaders
      .get(name)!()
      .then((module) => {
        hljs.registerLanguage(name, module.default);
        return true;
      })
      .catch((e) => {
        console.warn("[wexa] could not load the code language", name, e);
        return false;
      });
    loading.set(name, promise);
  }
  return promise;
}

/** Loads every language the slides' code names, so what is drawn next shows it coloured. */
export async function loadCodeLanguages(slides: readonly Slide[]): Promise<void> {
  const langs = new Set<string>();
  for (const slide of slides) for (const el of slide.elements) if (el.type === "code") langs.add(el.lang);
  await Promise.all([...langs].map(loadCodeLanguage));
}

/** Coloured code HTML: in the given language when it is known, else by detection. */
export function highlightCode(lang: string, value: string): string {
  try {
    if (lang !== "" && hljs.getLanguage(lang)) {
      return hljs.highlight(value, { language: lang, ignoreIllegals: true }).value;
    }
    return hljs.highlightAuto(value).value;
  } catch {
    return hljs.highlight(value, { language: "plaintext", ignoreIllegals: true }).value;
  }
}
