#!/usr/bin/env bash
# Sets up and builds, then runs every test: native (ctest), page (Vitest and
# the type check) and end-to-end (the real program under Xvfb, driven through
# WebKitWebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j"${WEXA_JOBS:-$(nproc)}" --timeout 300

echo "== page tests"
npx tsc --noEmit -p tsconfig.json
npx vitest run --reporter=dot

echo "== end-to-end tests"
# A display of our own, so a desktop session or CI runs the same way.
xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 tests/e2e/
