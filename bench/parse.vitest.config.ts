import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Benchmarks only: npx vitest bench --run --config bench/parse.vitest.config.ts
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: [],
    environment: "node",
    benchmark: { include: ["bench/parse.bench.ts"] },
  },
});
