#pragma once
// For a fuzz target that runs the tests' own checks: outside a test their failures end
// the process, so the fuzzer keeps the input. Install with
// ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace zel44::testing
