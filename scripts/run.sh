#!/usr/bin/env bash
# Sets up, builds and starts Wexa, optionally with a deck: scripts/run.sh [deck.md]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/wexa "$@"
