# Windows (i686) with Debian's mingw-w64 (posix thread model: std::thread and std::mutex).
#   cmake -S . -B build/win-i686 -G Ninja --toolchain cmake/toolchains/mingw-i686.cmake \
#     -DKS_NATIVE_BUILD=build/release -DKS_WIN_DEPS=build/win-deps/i686
# KS_NATIVE_BUILD: a Linux build whose tools (ks_rcgen, dwg_make_template) run at build time.
# KS_WIN_DEPS: the prefix scripts/win_deps.sh fills (googletest, lhasa) for this target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
