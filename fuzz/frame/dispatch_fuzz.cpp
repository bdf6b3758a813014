// The loaded driver's request dispatch under the fuzzer's bytes. Each input is
// a run of random requests (codes, buffers, lengths, handles, closes,
// cancellations, time passing) on every kind of device of one simulated card,
// on a freshly booted machine. After the run every request has ended, a short
// stream still plays, and the unload leaves nothing behind; a verifier breach
// or a failed check aborts, so the fuzzer keeps the input.
//
// `-zel44_seeds=DIR` writes a small seed corpus into DIR and exits: seeded
// runs recorded as the bytes that make the same choices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/frame/request_chaos.h"
#include "tests/support/fuzz_target.h"

namespace {

using zel44::frame::testing::ByteChoices;
using zel44::frame::testing::DriverMachine;
using zel44::frame::testing::MachineOptions;
using zel44::frame::testing::RecordedChoices;
using zel44::frame::testing::RequestChaos;
using zel44::frame::testing::SeededChoices;

constexpr int kMaxSteps = 400;
constexpr int kSeedSteps = 60;
constexpr std::uint32_t kSeeds = 12;

// One card, without the card's register log, which nothing here reads.
MachineOptions OneCard() {
  MachineOptions options;
  options.cards[0].options.log_accesses = false;
  return options;
}


void WriteSeeds(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    DriverMachine m(OneCard());
    SeededChoices seeded(seed);
    RecordedChoices recorded(seeded);
    {
      RequestChaos chaos(m, recorded);
      for (int i = 0; i < kSeedSteps; ++i) chaos.Step();
      chaos.Finish();
    }
    std::ofstream(directory / ("seed-" + std::to_string(seed)), std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.bytes().data()),
               static_cast<std::streamsize>(recorded.bytes().size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel44::testing::prepare_fuzz_target(*argc, *argv, ZEL44_DRIVER_IMAGE, &WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DriverMachine m(OneCard());
  {
    ByteChoices choices(data, size);
    RequestChaos chaos(m, choices);
    for (int i = 0; i < kMaxSteps && !choices.exhausted(); ++i) chaos.Step();
    chaos.Finish();
  }
  zel44::frame::testing::ExpectAShortStreamPlays(m);
  return 0;
}
