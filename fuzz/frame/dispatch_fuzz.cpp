// The loaded driver's request dispatch under the fuzzer's bytes. Each input is
// a run of random requests (codes, buffers, lengths, handles, closes,
// cancellations, time passing) and of real streams built step by step, on
// every kind of device of a freshly booted machine whose first card is
// operational and whose others, when it has them, never came up. Along the
// run no position goes back and no engine restarts while it runs; after it
// every request has ended, every stream's buffer came back once, a short
// stream still plays, and the unload leaves nothing behind; a verifier breach
// or a failed check aborts, so the fuzzer keeps the input.
//
// `-zel44_seeds=DIR` writes a small seed corpus into DIR and exits: seeded
// runs recorded as the bytes that make the same choices.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/frame/request_chaos.h"

namespace {

using zel44::frame::testing::ByteChoices;
using zel44::frame::testing::DriverMachine;
using zel44::frame::testing::RecordedChoices;
using zel44::frame::testing::RequestChaos;
using zel44::frame::testing::SeededChoices;

constexpr int kMaxSteps = 400;
constexpr int kSeedSteps = 60;
constexpr std::uint32_t kSeeds = 12;

// The checks are the tests' own; outside a test their failures end the process.
class AbortOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?",
                   result.line_number(), result.message());
      std::abort();
    }
  }
};

void write_seeds(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SeededChoices seeded(seed);
    RecordedChoices recorded(seeded);
    DriverMachine m(zel44::frame::testing::chaos_machine(recorded));
    {
      RequestChaos chaos(m, recorded);
      for (int i = 0; i < kSeedSteps; ++i) chaos.step();
      chaos.finish();
    }
    std::ofstream(directory / ("seed-" + std::to_string(seed)), std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.bytes().data()),
               static_cast<std::streamsize>(recorded.bytes().size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
  // The driver's image stays mapped across the loads and unloads of the runs:
  // the fuzzer keeps reading the coverage counters inside it.
  if (dlopen(ZEL44_DRIVER_IMAGE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZEL44_DRIVER_IMAGE, dlerror());
    std::exit(1);
  }
  constexpr char kSeedFlag[] = "-zel44_seeds=";
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], kSeedFlag, sizeof kSeedFlag - 1) == 0) {
      write_seeds((*argv)[i] + sizeof kSeedFlag - 1);
      std::exit(0);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteChoices choices(data, size);
  DriverMachine m(zel44::frame::testing::chaos_machine(choices));
  {
    RequestChaos chaos(m, choices);
    for (int i = 0; i < kMaxSteps && !choices.exhausted(); ++i) chaos.step();
    chaos.finish();
  }
  zel44::frame::testing::expect_a_short_stream_plays(m);
  return 0;
}
