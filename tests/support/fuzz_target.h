#pragma once
// What a fuzz target that runs the tests' own checks does before its first input: their
// failures end the process (so the fuzzer keeps the input), the driver image the runs
// load and unload stays mapped (the fuzzer keeps reading the coverage counters inside
// it), and `-zel44_seeds=DIR` writes a seed corpus into DIR and exits.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zel44::testing {

class AbortOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?",
                   result.line_number(), result.message());
      std::abort();
    }
  }
};

inline void prepare_fuzz_target(int argc, char** argv, const std::string& driver_image,
                                void (*write_seeds)(const std::filesystem::path& directory)) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
  if (dlopen(driver_image.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", driver_image.c_str(), dlerror());
    std::exit(1);
  }
  constexpr char kSeedFlag[] = "-zel44_seeds=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kSeedFlag, sizeof kSeedFlag - 1) == 0) {
      write_seeds(argv[i] + sizeof kSeedFlag - 1);
      std::exit(0);
    }
  }
}

}  // namespace zel44::testing
