import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const version = readFileSync(new URL("./VERSION", import.meta.url), "utf8").trim();
const page = (name: string) => fileURLToPath(new URL(`./ui/static/${name}`, import.meta.url));
// The slide gallery (gallery.html) is a page for developing and for the
// slide tests, not part of the program: tools/build_page.mjs builds it on its
// own, after the program's page and into the same folder, so that the
// program's page is split into the same chunks with or without it.
const gallery = process.env.WEXA_PAGE === "gallery";

// The page is built into ui-dist/, which the native build embeds whole.
export default defineConfig({
  root: fileURLToPath(new URL("./ui/static", import.meta.url)),
  publicDir: gallery ? false : "public",
  base: "/",
  plugins: [react()],
  define: { __WEXA_VERSION__: JSON.stringify(version) },
  worker: {
    // A worker has no document: the Markdown reader's entity decoder takes
    // its table form there, not the one that decodes through an element.
    plugins: () => [
      {
        name: "wexa-worker-entities",
        enforce: "pre" as const,
        resolveId(id: string) {
          if (id === "decode-named-character-reference") return createRequire(import.meta.url).resolve(id);
          return null;
        },
      },
    ],
  },
  build: {
    outDir: fileURLToPath(new URL("./ui-dist", import.meta.url)),
    emptyOutDir: !gallery,
    assetsDir: gallery ? "gallery-assets" : "assets",
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 8000,
    // The engine does not count a module preload as used by the import that
    // follows it: it warns and reads the chunk again. The chunks come from
    // the program itself, so a chain of imports costs next to nothing.
    modulePreload: false,
    // diagrams.html is the hidden frame the exports draw their diagrams in.
    rollupOptions: {
      input: gallery ? { gallery: page("gallery.html") } : { index: page("index.html"), diagrams: page("diagrams.html") },
    },
  },
  test: {
    root: fileURLToPath(new URL(".", import.meta.url)),
    include: ["ui/**/*.test.ts", "ui/**/*.test.tsx"],
    environment: "jsdom",
    // Rendering and export tests take seconds on a loaded machine; a test
    // must never fail only because the machine was busy.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
