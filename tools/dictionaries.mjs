// Build step: copies the Hunspell dictionaries of the spelling languages from
// the system's hunspell-* packages into the page's build output, as UTF-8
// (typo-js reads text, and some packages ship a legacy 8-bit encoding), with
// each package's copyright file beside them. Skips a file that is up to date.
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

// code → [Debian package, file name under /usr/share/hunspell without extension]
export const dictionarySources = {
  ca: ["hunspell-ca", "ca"],
  cs_CZ: ["hunspell-cs", "cs_CZ"],
  da_DK: ["hunspell-da", "da_DK"],
  de_DE: ["hunspell-de-de", "de_DE"],
  el_GR: ["hunspell-el", "el_GR"],
  en_AU: ["hunspell-en-au", "en_AU"],
  en_GB: ["hunspell-en-gb", "en_GB"],
  en_US: ["hunspell-en-us", "en_US"],
  es_ES: ["hunspell-es", "es_ES"],
  fr_FR: ["hunspell-fr-classical", "fr"],
  hr_HR: ["hunspell-hr", "hr_HR"],
  hu_HU: ["hunspell-hu", "hu_HU"],
  it_IT: ["hunspell-it", "it_IT"],
  nb_NO: ["hunspell-no", "nb_NO"],
  nl_NL: ["hunspell-nl", "nl"],
  pl_PL: ["hunspell-pl", "pl_PL"],
  pt_PT: ["hunspell-pt-pt", "pt_PT"],
  ro_RO: ["hunspell-ro", "ro_RO"],
  ru_RU: ["hunspell-ru", "ru_RU"],
  sl_SI: ["hunspell-sl", "sl_SI"],
  sv_SE: ["hunspell-sv", "sv_SE"],
  tr_TR: ["hunspell-tr", "tr_TR"],
  uk_UA: ["hunspell-uk", "uk_UA"],
};

const source = "/usr/share/hunspell";

/** The system files each language is copied from: its affix and word files and its package's copyright. */
export function dictionaryFiles(folder = source, docs = "/usr/share/doc") {
  return Object.entries(dictionarySources).map(([code, [pkg, file]]) => ({
    code,
    pkg,
    aff: join(folder, `${file}.aff`),
    dic: join(folder, `${file}.dic`),
    copyright: join(docs, pkg, "copyright"),
  }));
}

// The SET line names the encoding of both files; Node's decoder knows every
// one the packages use (ISO8859-1, -2, -7, UTF-8).
function encodingOf(aff) {
  const m = /^SET\s+(\S+)/m.exec(aff.toString("latin1"));
  const name = (m ? m[1] : "ISO8859-1").toLowerCase();
  return name.replace(/^iso8859/, "iso-8859").replace(/^microsoft-/, "");
}

function toUtf8(bytes, encoding) {
  return new TextDecoder(encoding, { fatal: false }).decode(bytes);
}

function upToDate(out, input) {
  return existsSync(out) && statSync(out).mtimeMs >= statSync(input).mtimeMs;
}

function main(outDir) {
  mkdirSync(outDir, { recursive: true });
  const missing = [];
  for (const { code, pkg, aff, dic, copyright } of dictionaryFiles()) {
    if (!existsSync(aff) || !existsSync(dic)) {
      missing.push(pkg);
      continue;
    }
    const outAff = join(outDir, `${code}.aff`);
    const outDic = join(outDir, `${code}.dic`);
    if (!upToDate(outAff, aff) || !upToDate(outDic, dic)) {
      const affBytes = readFileSync(aff);
      const encoding = encodingOf(affBytes);
      const affText = toUtf8(affBytes, encoding).replace(/^SET\s+\S+/m, "SET UTF-8");
      writeFileSync(outAff, affText);
      writeFileSync(outDic, toUtf8(readFileSync(dic), encoding));
    }
    if (existsSync(copyright)) copyFileSync(copyright, join(outDir, `${code}.LICENSE.txt`));
  }
  if (missing.length) {
    console.error(`dictionaries: missing packages ${missing.join(" ")}`);
    process.exit(1);
  }
}

// Run as a build step; tools/build_page.mjs imports the table above.
if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv[2] ?? "ui-dist/dictionaries");
