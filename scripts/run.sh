#!/usr/bin/env bash
# Sets up, builds and starts Wexa, optionally with a deck: scripts/run.sh [deck.md]
# Only the program is built; scripts/test.sh builds the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --program
exec build/wexa "$@"
