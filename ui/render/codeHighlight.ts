// Code colouring. Each language is its own small file, loaded the first time
// a deck names it, and code without a known language is coloured by
// detection among the common languages, which come in one file loaded the
// first time a deck needs them: the start of the program carries none.
import hljs from "highlight.js/lib/core";
import { escapeHtml, type Slide } from "../deck";
import { codeLanguageAliases } from "./codeLanguageAliases";

type LanguageModule = { default: Parameters<typeof hljs.registerLanguage>[1] };

const files = import.meta.glob<LanguageModule>([
  "../../node_modules/highlight.js/es/languages/*.js",
  "!../../node_modules/highlight.js/es/languages/*.js.js",
]);
const loaders = new Map<string, () => Promise<LanguageModule>>();
for (const [file, load] of Object.entries(files)) loaders.set(file.slice(file.lastIndexOf("/") + 1, -".js".length), load);

// The common languages register themselves with the same instance.
const detection = "the common languages";
let detectionReady = false;

const loading = new Map<string, Promise<boolean>>();

/** What has to be loaded before `lang` is coloured: a language's file, the common languages, or nothing. */
function pendingLoad(lang: string): string | null {
  if (lang !== "" && hljs.getLanguage(lang)) return null;
  const key = lang.toLowerCase();
  const name = loaders.has(key) ? key : codeLanguageAliases[key];
  if (name && loaders.has(name)) return hljs.getLanguage(name) ? null : name;
  return detectionReady ? null : detection;
}

/** Whether `lang` still has to be loaded before its code is coloured in it. */
export function codeLanguagePending(lang: string): boolean {
  return pendingLoad(lang) !== null;
}

/** Loads what `lang` needs, when there is anything to load; answers whether something was loaded. */
export function loadCodeLanguage(lang: string): Promise<boolean> {
  const name = pendingLoad(lang);
  if (!name) return Promise.resolve(false);
  let promise = loading.get(name);
  if (!promise) {
    const load =
      name === detection
        ? import("highlight.js/lib/common").then(() => {
            detectionReady = true;
          })
        : loaders
            .get(name)!()
            .then((module) => {
              hljs.registerLanguage(name, module.default);
            });
    promise = load.then(
      () => true,
      (e) => {
        console.warn("[wexa] could not load the code language", name, e);
        return false;
      },
    );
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

/**
 * Characters of code that detection reads. It colours the text in every
 * language it knows to pick the best, so over a slide's 40,000 characters
 * of code it held the page for half a second; the start tells as well.
 */
export const detectedLength = 2000;

/** Coloured code HTML: in the given language when it is known, else by detection. */
export function highlightCode(lang: string, value: string): string {
  try {
    if (lang !== "" && hljs.getLanguage(lang)) {
      return hljs.highlight(value, { language: lang, ignoreIllegals: true }).value;
    }
    if (value.length <= detectedLength) return hljs.highlightAuto(value).value;
    const detected = hljs.highlightAuto(value.slice(0, detectedLength)).language;
    return detected ? hljs.highlight(value, { language: detected, ignoreIllegals: true }).value : escapeHtml(value);
  } catch {
    return escapeHtml(value);
  }
}
