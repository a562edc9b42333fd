#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the
# client, then the npm packages of the page tests. Safe to run again: it only
# calls apt-get when a package is missing.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  g++ cmake ninja-build pkg-config git procps
  nlohmann-json3-dev libfmt-dev libsodium-dev libbrotli-dev libcurl4-openssl-dev libzip-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev libre2-dev
  clang libclang-rt-14-dev makeself desktop-file-utils curl libssl-dev
  fonts-dejavu-core fonts-noto-color-emoji fonts-noto-cjk
  xvfb xauth dbus dbus-x11 x11-utils x11-xserver-utils xdotool xclip imagemagick minisign openssl chromium
)

# One query for all of them (a query a package takes seconds in all).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for package in "${packages[@]}"; do
  grep -qxF "$package" <<<"$installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js 20 and npm come with the machine (a build that conflicts with
# Debian's npm package): never install them over it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js 20 and npm are required (node and npm on PATH)" >&2
  exit 1
fi

# npm ci replaces node_modules whole, which takes a while: skip it when the
# tree was installed from this very lock file (its digest is kept beside it).
if [ -f package-lock.json ]; then
  lock_digest=$(sha256sum package-lock.json | cut -d' ' -f1)
  stamp=node_modules/.brimvale-installed-lock
  if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_digest" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$lock_digest" >"$stamp"
  fi
fi

# The stand-in gateway's private runtime: a symlink to this machine's node.
if [ -x dev/make-node-runtime.sh ]; then
  dev/make-node-runtime.sh
fi
