# The Windows build, configured with cmake/toolchains/mingw-{i686,x86_64}.cmake (see
# scripts/windows.sh). The same folders as the Linux build, each choosing its Windows back
# ends itself, less what has no Windows form: the FLTK window front end and the drawing
# window, the picture renderer (Cairo, GEOS), the benchmarks and the Linux test tree.
# Tools that run during the build (ks_rcgen, dwg_make_template) come from a Linux build:
if(NOT KS_NATIVE_BUILD OR NOT EXISTS ${KS_NATIVE_BUILD}/bin/ks_rcgen)
  message(FATAL_ERROR "KS_NATIVE_BUILD must name a Linux build folder with bin/ks_rcgen and "
    "bin/dwg_make_template built (scripts/windows.sh does this)")
endif()
get_filename_component(KS_NATIVE_BUILD ${KS_NATIVE_BUILD} ABSOLUTE)

# Windows headers: no min/max macros, the lean set of declarations.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Header-only libraries of the build machine (nlohmann-json, CLI11): their packages name
# /usr/include, which would bring the Linux C headers in; a folder of links to just their
# headers stands in for it.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
ks_require_package(nlohmann_json nlohmann-json3-dev)
ks_require_package(CLI11 libcli11-dev CONFIG)
set(ks_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ks_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${ks_host_headers}/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/CLI ${ks_host_headers}/CLI SYMBOLIC)
foreach(t nlohmann_json::nlohmann_json CLI11::CLI11)
  set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ks_host_headers})
endforeach()

foreach(dir framework platform geometry dwg commands/mirror commands/cuterase dwgexport updater apps
            tests/win)
  add_subdirectory(${dir})
endforeach()

# What the Windows stage builds: the deliverables that build for Windows so far (kshost and
# setup do not yet: see the README).
add_custom_target(ks_windows DEPENDS ks_lib txdwg MIREL TESSIL QUARNEX UNLHA32)
