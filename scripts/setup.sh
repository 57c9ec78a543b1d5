#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages as root, the pinned npm
# DWG readers), then configures and builds the normal build in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
  liblhasa-dev lhasa jlha-utils libfltk1.3-dev fonts-ipafont-gothic locales
  xvfb xauth x11-apps imagemagick libtiff-dev libtiff-tools libmpfr-dev libgeos-dev
  libcairo2-dev libpango1.0-dev fonts-ipafont-mincho xdotool
  libsimdjson-dev
  nodejs npm
  strace time
  ccache
)
# The Windows build (scripts/windows.sh): mingw-w64 for both targets, wine64 for the x86_64
# tests (without recommends: no i386 part is needed), googletest's sources, dpkg-dev for
# apt-get source, zip for the packages.
WIN_PACKAGES=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 googletest dpkg-dev zip
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come from outside Debian on some machines; accept any working npm.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm/}")
fi
want=()
for p in "${missing[@]}"; do [ -n "$p" ] && want+=("$p"); done
if [ ${#want[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${want[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${want[@]}"
fi
win_want=()
for p in "${WIN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || win_want+=("$p")
done
if [ ${#win_want[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${win_want[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${win_want[@]}"
fi

# The Windows build makes lhasa from Debian's source package (scripts/win_deps.sh): a deb-src
# entry made from the machine's own Debian sources entry.
src_list=/etc/apt/sources.list.d/ks-deb-src.sources
if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list.d/debian.sources ] &&
   ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ /etc/apt/sources.list; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: no deb-src entry for apt-get source lhasa (run as root to add it)" >&2
    exit 1
  fi
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list"
  apt-get update -qq
fi

# Independent DWG readers used by the tests (pinned in tools/dwg-readers/package.json).
if [ -f tools/dwg-readers/package.json ] && [ ! -d tools/dwg-readers/node_modules ]; then
  (cd tools/dwg-readers && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
