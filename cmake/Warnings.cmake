# Warnings are errors on every target of ours.
add_library(ks_warnings INTERFACE)
target_compile_options(ks_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2)
