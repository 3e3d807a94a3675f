#!/usr/bin/env bash
# Installs what is missing (Debian packages, the locked npm packages) and
# builds the page and the program into build/. Safe to run again: each step
# only does work when something changed.
#
#   scripts/setup.sh            everything the tests need too: their packages,
#                               the native tests, the drag helper, the benches
#   scripts/setup.sh --program  only what starts Wexa
#
# It says what it does in a few lines; the tools' own output goes to
# build/setup.log and is shown when a step fails (the full build shows the
# compiler's warnings as well).
set -euo pipefail
cd "$(dirname "$0")/.."

program_only=0
case "${1:-}" in
  --program) program_only=1 ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--program]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake pkg-config ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  nlohmann-json3-dev libfontconfig-dev libxcb1-dev libqpdf-dev libjpeg62-turbo-dev libsoup-3.0-dev
  # the spelling dictionaries, copied into the page by tools/dictionaries.mjs
  hunspell-ca hunspell-cs hunspell-da hunspell-de-de hunspell-el hunspell-en-au hunspell-en-gb
  hunspell-en-us hunspell-es hunspell-fr-classical hunspell-hr hunspell-hu hunspell-it hunspell-no
  hunspell-nl hunspell-pl hunspell-pt-pt hunspell-ro hunspell-ru hunspell-sl hunspell-sv hunspell-tr
  hunspell-uk
)
if ((!program_only)); then
  # The native tests, and the displays, drivers and tools of the end-to-end tests.
  packages+=(
    libgtest-dev googletest
    xvfb xauth webkit2gtk-driver poppler-utils fonts-dejavu-core openbox xdotool x11-utils xclip
    dbus-daemon xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  )
fi
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

mkdir -p build
log=build/setup.log
: > "$log"
say() { echo "$*"; }
# Runs a step with its output in the log, shown only when it fails.
step() {
  if ! "$@" >>"$log" 2>&1; then
    echo "setup: failed: $*" >&2
    tail -n 40 "$log" >&2
    echo "setup: the whole output is in $log" >&2
    exit 1
  fi
}

# One query for all of them: a start with nothing to do stays quick.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  say "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  step $sudo apt-get update -qq
  step $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.wexa-lock 2>/dev/null)" != "$lock_hash" ]; then
  say "setup: installing the npm packages"
  step npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" > node_modules/.wexa-lock
fi

# The page is built again only when its inputs changed (tools/build_page.mjs);
# the tests also need the slide gallery beside it.
page_args=()
((program_only)) || page_args=(--gallery)
if [ "$(node tools/build_page.mjs --state "${page_args[@]}" || true)" != "up to date" ]; then
  say "setup: building the page"
  step node tools/build_page.mjs "${page_args[@]}"
fi
say "setup: building the program"
if ((program_only)); then
  step cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXA_BUILD_TESTS=OFF
  step cmake --build build --target wexa -j"${WEXA_JOBS:-$(nproc)}"
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXA_BUILD_TESTS=ON >/dev/null
  # The progress lines are dropped; a failed build still fails the set-up
  # (a stale program from an earlier build must not pass for a new one).
  status=0
  cmake --build build -j"${WEXA_JOBS:-$(nproc)}" -- --no-print-directory 2>&1 | grep -Ev '^\[ *[0-9]+%\]|^(Consolidate|Scanning)' || status=${PIPESTATUS[0]}
  if ((status)); then
    echo "setup: the build failed" >&2
    exit "$status"
  fi
fi
test -x build/wexa
