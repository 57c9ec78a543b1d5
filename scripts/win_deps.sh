#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian has no mingw build of, from
# Debian's own sources, into a prefix per target inside the build folder:
#   googletest  from /usr/src/googletest (package googletest)
#   lhasa       from Debian's source package (apt-get source lhasa; setup.sh adds the
#               deb-src entry)
# Usage: scripts/win_deps.sh OUT  -> OUT/i686 and OUT/x86_64 (skipped when already built).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build/win-deps}")
mkdir -p "$out/src"

# The lhasa sources, once for both targets.
if ! ls -d "$out"/src/lhasa-*/ >/dev/null 2>&1; then
  (cd "$out/src" && apt-get source -qq lhasa >/dev/null) || {
    echo "win_deps: apt-get source lhasa failed (is the deb-src entry of scripts/setup.sh there?)" >&2
    exit 1
  }
fi
lhasa_src=$(ls -d "$out"/src/lhasa-*/ | head -1)

for arch in i686 x86_64; do
  prefix=$out/$arch
  triple=$arch-w64-mingw32
  [ -f "$prefix/.done" ] && continue
  rm -rf "$prefix" "$out/build-$arch"
  mkdir -p "$out/build-$arch"
  cmake -S /usr/src/googletest -B "$out/build-$arch/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    --toolchain "$root/cmake/toolchains/mingw-$arch.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_CXX_FLAGS="-std=c++20" >/dev/null
  cmake --build "$out/build-$arch/googletest" >/dev/null
  cmake --install "$out/build-$arch/googletest" >/dev/null
  # The library part of lhasa, compiled as its lib/Makefile.am lists it (the package's
  # autotools are not needed for a static library of plain C files).
  mkdir -p "$out/build-$arch/lhasa" "$prefix/lib/pkgconfig" "$prefix/include/liblhasa-1.0"
  srcs=$(sed -n '/^SRC =/,/^$/p' "$lhasa_src/lib/Makefile.am" | grep -o '[a-z0-9_]*\.c')
  objs=()
  for c in $srcs; do
    "$triple-gcc-posix" -O2 -std=gnu99 -I"$lhasa_src/lib" -I"$lhasa_src/lib/public" \
      -c "$lhasa_src/lib/$c" -o "$out/build-$arch/lhasa/${c%.c}.o"
    objs+=("$out/build-$arch/lhasa/${c%.c}.o")
  done
  "$triple-gcc-ar-posix" rcs "$prefix/lib/liblhasa.a" "${objs[@]}"
  for h in $(sed -n '/^headerfiles_HEADERS/,/^$/p' "$lhasa_src/lib/public/Makefile.am" | grep -o '[a-z_]*\.h'); do
    cp "$lhasa_src/lib/public/$h" "$prefix/include/liblhasa-1.0/"
  done
  version=$(sed -n "s/^AC_INIT([^,]*, *\\([0-9.]*\\).*/\\1/p" "$lhasa_src/configure.ac")
  sed -e "s|@prefix@|$prefix|; s|@exec_prefix@|\${prefix}|; s|@libdir@|\${prefix}/lib|" \
      -e "s|@includedir@|\${prefix}/include|; s|@PACKAGE_VERSION@|${version:-0}|" \
      "$lhasa_src/liblhasa.pc.in" >"$prefix/lib/pkgconfig/liblhasa.pc"
  [ -f "$prefix/lib/liblhasa.a" ] || { echo "win_deps: lhasa for $arch did not build" >&2; exit 1; }
  touch "$prefix/.done"
done
