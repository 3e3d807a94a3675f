// The start command's page step: the page is built again only when one of
// its inputs changed, checked on a small copy of the inputs with the build's
// commands stood in for, so no real build runs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, unlinkSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { buildPage } from "../../tools/build_page.mjs";

/** A tree with the inputs the page is built from, and a system dictionary. */
function makeTree() {
  const root = mkdtempSync(path.join(tmpdir(), "wexa-page-"));
  const files = {
    "ui/app/App.tsx": "export const App = () => null;\n",
    "ui/static/index.html": "<!doctype html><div id=root></div>\n",
    "ui/static/public/wexa-favicon.svg": "<svg/>\n",
    "vite.config.ts": "export default {};\n",
    "tsconfig.json": "{}\n",
    "package.json": "{}\n",
    "package-lock.json": "{}\n",
    VERSION: "1.0.0\n",
    "tools/dictionaries.mjs": "\n",
    "dict/en_US.aff": "SET UTF-8\n",
  };
  for (const [rel, text] of Object.entries(files)) write(root, rel, text);
  return root;
}

function write(root, rel, text) {
  mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
  writeFileSync(path.join(root, rel), text);
}

/** Stands in for vite and the dictionary copy: writes what they would and records the call. */
function stubBuild(calls) {
  return (root, command, args, env) => {
    const step = args.includes("tools/dictionaries.mjs") ? "dictionaries" : env.WEXA_PAGE === "gallery" ? "gallery" : "vite";
    calls.push(step);
    const out = path.join(root, "ui-dist");
    if (step === "vite") rmSync(out, { recursive: true, force: true });
    mkdirSync(out, { recursive: true });
    if (step === "vite") writeFileSync(path.join(out, "index.html"), "built");
    if (step === "gallery") writeFileSync(path.join(out, "gallery.html"), "built");
  };
}

function builder(root) {
  const calls = [];
  const systemFiles = [path.join(root, "dict/en_US.aff")];
  const build = (options = {}) => {
    calls.length = 0;
    buildPage(root, { systemFiles, run: stubBuild(calls), ...options });
    return [...calls];
  };
  return build;
}

test("a second build with nothing changed runs nothing; a changed input builds again", () => {
  const root = makeTree();
  try {
    const build = builder(root);
    assert.deepEqual(build(), ["vite", "dictionaries"], "the first build");
    assert.deepEqual(build(), [], "nothing changed");

    // Each of these changes the page, so each builds it again, once.
    const changes = [
      ["a source edited", () => write(root, "ui/app/App.tsx", "export const App = () => 1;\n")],
      ["a new file not yet known to git", () => write(root, "ui/app/New.tsx", "export {};\n")],
      ["a source deleted", () => unlinkSync(path.join(root, "ui/app/New.tsx"))],
      ["the page's markup", () => write(root, "ui/static/index.html", "<!doctype html><main></main>\n")],
      ["a public file", () => write(root, "ui/static/public/wexa-favicon.svg", "<svg></svg>\n")],
      ["the lock file", () => write(root, "package-lock.json", '{"lockfileVersion":3}\n')],
      ["the build configuration", () => write(root, "vite.config.ts", "export default { base: '/' };\n")],
      ["the TypeScript configuration", () => write(root, "tsconfig.json", '{"compilerOptions":{}}\n')],
      ["the version", () => write(root, "VERSION", "1.0.1\n")],
      ["the dictionary copier", () => write(root, "tools/dictionaries.mjs", "// copies\n")],
      ["a system dictionary updated", () => utimesSync(path.join(root, "dict/en_US.aff"), new Date(), new Date(2000, 0, 1))],
      ["the output removed", () => rmSync(path.join(root, "ui-dist"), { recursive: true })],
    ];
    for (const [what, change] of changes) {
      change();
      assert.deepEqual(build(), ["vite", "dictionaries"], what);
      assert.deepEqual(build(), [], `${what}, then nothing changed`);
    }

    // A file saved again with the same bytes is not a change.
    write(root, "ui/app/App.tsx", "export const App = () => 1;\n");
    assert.deepEqual(build(), [], "the same bytes written again");
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test("a build cut short is run again, and the gallery is built beside the page only when asked", () => {
  const root = makeTree();
  try {
    const build = builder(root);
    const failing = (root, command, args) => {
      if (args.includes("tools/dictionaries.mjs")) throw new Error("dictionaries failed");
      stubBuild([])(root, command, args, {});
    };
    assert.throws(() => buildPage(root, { systemFiles: [], run: failing }), /dictionaries failed/);
    assert.deepEqual(build(), ["vite", "dictionaries"], "after a failed build");

    assert.deepEqual(build({ gallery: true }), ["gallery"], "the gallery added to a page that is up to date");
    assert.deepEqual(build({ gallery: true }), [], "both up to date");
    assert.deepEqual(build(), [], "the program's page alone is up to date with the gallery beside it");
    write(root, "ui/app/App.tsx", "export const App = () => 2;\n");
    assert.deepEqual(build({ gallery: true }), ["vite", "dictionaries", "gallery"], "a changed source builds both");
    write(root, "ui/app/App.tsx", "export const App = () => 3;\n");
    assert.deepEqual(build(), ["vite", "dictionaries"], "a changed source, the program's page alone");
    assert.deepEqual(build({ gallery: true }), ["gallery"], "then the gallery");
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
