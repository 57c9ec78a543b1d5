# Shared part of the mingw-w64 toolchains (see mingw-i686.cmake, mingw-x86_64.cmake).
set(CMAKE_C_COMPILER ${KS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KS_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KS_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The variables below reach try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KS_WIN_DEPS KS_NATIVE_BUILD)

# Headers and libraries of the target only: the mingw sysroot and our dependency prefix.
# Header-only packages of the build machine (nlohmann-json, CLI11) are found through
# their CMake packages under /usr, which are architecture-independent.
set(CMAKE_FIND_ROOT_PATH /usr/${KS_MINGW_TRIPLE} ${KS_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No mingw runtime DLL beside our binaries: libgcc, libstdc++ and winpthread are linked
# statically into every executable and DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config answers from our dependency prefix only, never with the build machine's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${KS_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
