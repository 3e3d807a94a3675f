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
# The set-up scripts' own logic (the page step), with the build stood in for.
node --test tests/scripts/

echo "== end-to-end tests"
# A display of our own, so a desktop session or CI runs the same way. Each
# test has a time-out (ten minutes where it names none) and ends what it
# started when it times out or fails; a test file's process then exits even
# if something still holds it open. The bound on the whole run is the last
# guard: on it, everything the run started is sent the signal.
timeout --kill-after=60 "${WEXA_E2E_TIME_LIMIT:-90m}" \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 --test-force-exit --test-timeout=600000 tests/e2e/
