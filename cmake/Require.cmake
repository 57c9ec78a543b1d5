# Every part of the build is required: a missing library or program stops the configure
# step with the Debian package that brings it (scripts/setup.sh installs them all).
#
#   ks_require_package(<find_package name> <Debian package> [find_package arguments...])
#   ks_require_pkgconfig(<prefix> <pkg-config module> <Debian package>)
#   ks_require_program(<variable> <program> <Debian package>)
#   ks_require_file(<path> <what> <Debian package>)

macro(ks_require_package name debian)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} was not found: install the Debian package ${debian} "
                        "(scripts/setup.sh installs everything the build needs)")
  endif()
endmacro()

macro(ks_require_pkgconfig prefix module debian)
  ks_require_package(PkgConfig pkg-config)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${module} was not found: install the Debian package ${debian} "
                        "(scripts/setup.sh installs everything the build needs)")
  endif()
endmacro()

function(ks_require_program var program debian)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "The program ${program} was not found: install the Debian package ${debian} "
                        "(scripts/setup.sh installs everything the tests need)")
  endif()
endfunction()

function(ks_require_file path what debian)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${what} (${path}) was not found: install the Debian package ${debian} "
                        "(scripts/setup.sh installs everything the tests need)")
  endif()
endfunction()
