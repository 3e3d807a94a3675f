import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Benchmarks only: npx vitest bench --run --config bench/import.vitest.config.ts
// The PowerPoint import reads XML through the page engine's parser, which
// jsdom stands in for here; its figures are an upper bound of the engine's.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: [],
    environment: "jsdom",
    benchmark: { include: ["bench/import.bench.ts"] },
  },
});
