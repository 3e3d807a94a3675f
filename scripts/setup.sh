#!/usr/bin/env bash
# Installs what is missing (Debian packages, the locked npm packages) and
# builds the page and the program into build/. Safe to run again: each step
# only does work when something changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  nlohmann-json3-dev libgtest-dev googletest libfontconfig-dev
  xvfb xauth webkit2gtk-driver poppler-utils fonts-dejavu-core openbox xdotool x11-utils xclip
  libxcb1-dev dbus-daemon xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # the spelling dictionaries, copied into the page by tools/dictionaries.mjs
  hunspell-ca hunspell-cs hunspell-da hunspell-de-de hunspell-el hunspell-en-au hunspell-en-gb
  hunspell-en-us hunspell-es hunspell-fr-classical hunspell-hr hunspell-hu hunspell-it hunspell-no
  hunspell-nl hunspell-pl hunspell-pt-pt hunspell-ro hunspell-ru hunspell-sl hunspell-sv hunspell-tr
  hunspell-uk
)
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.wexa-lock 2>/dev/null)" != "$lock_hash" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" > node_modules/.wexa-lock
fi

echo "setup: building the page"
npx vite build --logLevel warn
node tools/dictionaries.mjs ui-dist/dictionaries
echo "setup: building the program"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${WEXA_JOBS:-$(nproc)}" -- --no-print-directory 2>&1 | grep -Ev '^\[ *[0-9]+%\]|^(Consolidate|Scanning)' || true
test -x build/wexa
