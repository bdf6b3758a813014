# Warnings are errors in every preset; ZEL44_WERROR=OFF is only for local experiments.
option(ZEL44_WERROR "Treat compiler warnings as errors" ON)

add_library(zel44_warnings INTERFACE)
target_compile_options(zel44_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  -Wformat=2 -Wmissing-declarations
  $<$<BOOL:${ZEL44_WERROR}>:-Werror>)
