// Writes ui/render/codeLanguageAliases.ts: the other names of the code
// languages, which the page loads only when a deck uses them; a name the
// common languages use is theirs. Run again after updating highlight.js:
// node tools/code-language-aliases.mjs
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const core = require("highlight.js/lib/core");
const common = require("highlight.js/lib/common");
const version = JSON.parse(readFileSync(path.join(root, "node_modules/highlight.js/package.json"), "utf8")).version;

const always = new Set(common.listLanguages());
const files = new Set(
  readdirSync(path.join(root, "node_modules/highlight.js/lib/languages"))
    .filter((f) => f.endsWith(".js") && !f.endsWith(".js.js"))
    .map((f) => f.slice(0, -3)),
);
// The common languages first, so that their names win.
const names = [...files].sort((a, b) => Number(always.has(b)) - Number(always.has(a)) || a.localeCompare(b));
const aliases = {};
for (const name of names) {
  const one = core.newInstance();
  one.registerLanguage(name, require(`highlight.js/lib/languages/${name}`));
  for (const alias of one.getLanguage(name).aliases ?? []) {
    const key = alias.toLowerCase();
    if (!files.has(key)) aliases[key] ??= name;
  }
}
const lines = Object.entries(aliases)
  .sort(([a], [b]) => a.localeCompare(b))
  .map(([alias, name]) => `  ${JSON.stringify(alias)}: ${JSON.stringify(name)},`);
writeFileSync(
  path.join(root, "ui/render/codeLanguageAliases.ts"),
  `// Written by tools/code-language-aliases.mjs from highlight.js ${version}: the
// other names of the code languages, each to its file's name.
export const codeLanguageAliases: Readonly<Record<string, string>> = {
${lines.join("\n")}
};
`,
);
console.log(`${names.length} languages, ${lines.length} other names`);
