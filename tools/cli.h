#pragma once
// CLI11, whose inlined string code trips GCC's null-dereference analysis in the
// optimised build (a false alarm inside the library); the warning is off for this
// command's own files only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
