// Builds the page into ui-dist/ only when what it is built from has changed.
// A digest of every input (the page's sources and static files, tracked by
// git or not, the build's configuration, the lock file of its packages and
// the system dictionaries it copies) is kept beside the output, in
// ui-dist/.inputs; while it matches, the build is not run again.
//
//   node tools/build_page.mjs [--gallery]          builds what is out of date
//   node tools/build_page.mjs --state [--gallery]  prints "up to date" or
//                                                  "out of date"
//
// --gallery also builds the slide gallery (gallery.html), a page for
// developing and for the slide tests, into the same folder. It is a build of
// its own, so the program's page comes out the same with or without it; a
// later build without --gallery leaves it there while the inputs are the same.
import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { dictionaryFiles } from "./dictionaries.mjs";

/** What the page's build reads from the repository: folders are taken whole. */
export const pageInputs = [
  "ui",
  "vite.config.ts",
  "tsconfig.json",
  "package.json",
  "package-lock.json",
  "VERSION",
  "tools/dictionaries.mjs",
  "tools/build_page.mjs",
];

const outDir = "ui-dist";
const stampName = ".inputs";

function filesUnder(root, rel, out) {
  const full = path.join(root, rel);
  let stat;
  try {
    stat = statSync(full);
  } catch {
    return; // an input that is not there (an optional file) adds nothing
  }
  if (stat.isDirectory()) {
    for (const name of readdirSync(full).sort()) filesUnder(root, path.posix.join(rel, name), out);
  } else if (stat.isFile()) {
    out.push(rel);
  }
}

/**
 * The digest of the page's inputs under `root`: each file's path and bytes,
 * and the path, size and time of each system dictionary file (tens of
 * megabytes that only a package update changes).
 */
export function inputsDigest(root, systemFiles = dictionaryFiles().flatMap((d) => [d.aff, d.dic, d.copyright])) {
  const hash = createHash("sha256");
  const files = [];
  for (const input of pageInputs) filesUnder(root, input, files);
  for (const rel of files) {
    const bytes = readFileSync(path.join(root, rel));
    hash.update(`${rel}\0${bytes.length}\0`).update(bytes);
  }
  for (const file of systemFiles) {
    let mark = "missing";
    try {
      const s = statSync(file);
      mark = `${s.size}:${s.mtimeMs}`;
    } catch {
      /* the dictionary step says which package is missing */
    }
    hash.update(`${file}\0${mark}\0`);
  }
  return hash.digest("hex");
}

function readStamp(root) {
  try {
    return JSON.parse(readFileSync(path.join(root, outDir, stampName), "utf8"));
  } catch {
    return null;
  }
}

/** What is out of date: { digest, page, gallery }. */
export function stalePage(root, { gallery = false, systemFiles } = {}) {
  const digest = inputsDigest(root, systemFiles);
  const stamp = readStamp(root);
  const page = stamp?.digest !== digest || !existsSync(path.join(root, outDir, "index.html"));
  const galleryStale = gallery && (page || stamp?.gallery !== true || !existsSync(path.join(root, outDir, "gallery.html")));
  return { digest, page, gallery: galleryStale };
}

function runStep(root, command, args, env) {
  const r = spawnSync(command, args, { cwd: root, stdio: "inherit", env: { ...process.env, ...env } });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")} failed (${r.status ?? r.signal})`);
}

/**
 * Builds what is out of date under `root` and answers which builds ran.
 * The stamp is written only once a build has finished, so a build that fails
 * or is cut short runs again the next time.
 */
export function buildPage(root, { gallery = false, systemFiles, run = runStep } = {}) {
  const stale = stalePage(root, { gallery, systemFiles });
  const stampFile = path.join(root, outDir, stampName);
  const ran = [];
  const vite = ["vite", "build", "--logLevel", "warn"];
  if (stale.page) {
    rmSync(stampFile, { force: true });
    run(root, "npx", vite, {});
    run(root, process.execPath, ["tools/dictionaries.mjs", `${outDir}/dictionaries`], {});
    writeFileSync(stampFile, JSON.stringify({ digest: stale.digest, gallery: false }) + "\n");
    ran.push("page");
  }
  if (stale.gallery) {
    rmSync(stampFile, { force: true });
    run(root, "npx", vite, { WEXA_PAGE: "gallery" });
    writeFileSync(stampFile, JSON.stringify({ digest: stale.digest, gallery: true }) + "\n");
    ran.push("gallery");
  }
  return ran;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const gallery = args.includes("--gallery");
  if (args.includes("--state")) {
    const stale = stalePage(root, { gallery });
    console.log(stale.page || stale.gallery ? "out of date" : "up to date");
    process.exit(0);
  }
  try {
    buildPage(root, { gallery });
  } catch (e) {
    console.error(`build_page: ${e.message}`);
    process.exit(1);
  }
}
