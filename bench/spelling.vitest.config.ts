import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Benchmarks only, after scripts/setup.sh built the dictionaries:
// npx vitest bench --run --config bench/spelling.vitest.config.ts
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: [],
    environment: "node",
    benchmark: { include: ["bench/spelling.bench.ts"] },
  },
});
