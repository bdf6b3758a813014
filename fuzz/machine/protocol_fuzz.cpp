// The machine's decoding and validation of what programs send, under the fuzzer's
// bytes. Each input boots a fresh machine (the test driver as its service, the manual
// clock) and is a run of raw protocol traffic from several processes: valid
// requests of every kind with the fuzzer's fields, malformed frames, new threads and
// processes, abrupt disconnects. After each run every process of it has been run down,
// the kernel holds exactly what it held before (handles, file objects, pool), and the
// verifier stayed silent; a failed check aborts, so the fuzzer keeps the input.
//
// `-zel44_seeds=DIR` writes a small seed corpus into DIR and exits: seeded runs
// recorded as the bytes that make the same choices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/machine/testkit/protocol_chaos.h"
#include "tests/machine/testkit/test_machine.h"
#include "tests/support/fuzz_target.h"

namespace {

using zel44::machine::KernelCounts;
using zel44::machine::ServiceInfo;
using zel44::machine::testing::ProtocolChaos;
using zel44::machine::testing::TestMachine;
using zel44::testing::ByteChoices;
using zel44::testing::RecordedChoices;
using zel44::testing::SeededChoices;

constexpr int kMaxSteps = 200;
constexpr int kSeedSteps = 80;
constexpr std::uint32_t kSeeds = 16;
constexpr int kReplyWaitMs = 50;

[[noreturn]] void fail(const std::string& what, TestMachine& m) {
  std::fprintf(stderr, "fuzz_machine: %s\n%s\n", what.c_str(), m.machine().console_text().c_str());
  std::abort();
}

// Runs the choices against a fresh machine and checks what the run left behind.
void run_and_check(zel44::testing::ChoiceSource& choices, int steps, const ByteChoices* bytes) {
  zel44::machine::testing::TestMachineOptions options;
  options.link_images = true;
  TestMachine m(options);
  m.control().wait_settled();
  const KernelCounts baseline = m.control().kernel_counts();
  {
    ProtocolChaos chaos(m.directory(), choices, kReplyWaitMs);
    for (int i = 0; i < steps && (bytes == nullptr || !bytes->exhausted()); ++i) chaos.step();
    chaos.finish();
  }
  bool gone = false;
  for (int i = 0; i < 10000 && !gone; ++i) {
    gone = m.control().processes().empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!gone) fail("a process of the run was not run down", m);
  m.control().wait_settled();
  const KernelCounts now = m.control().kernel_counts();
  if (now.breaches != 0) fail("the verifier reported a breach", m);
  // The run may have stopped the test driver's service (it finds its handle): then what
  // the driver held is gone too, and only the machine's own state is compared.
  bool driver_running = false;
  for (const ServiceInfo& s : m.control().services())
    driver_running = driver_running || (s.name == "NtTest" && s.state == 4);
  if (!driver_running) return;
  if (now.kernel_handles != baseline.kernel_handles || now.file_objects != baseline.file_objects ||
      now.pool_blocks != baseline.pool_blocks || now.pool_bytes != baseline.pool_bytes) {
    fail("the run left something behind: kernel handles " + std::to_string(baseline.kernel_handles) + " -> " +
             std::to_string(now.kernel_handles) + ", file objects " + std::to_string(baseline.file_objects) + " -> " +
             std::to_string(now.file_objects) + ", pool blocks " + std::to_string(baseline.pool_blocks) + " -> " +
             std::to_string(now.pool_blocks),
         m);
  }
}

void write_seeds(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SeededChoices seeded(seed);
    RecordedChoices recorded(seeded);
    run_and_check(recorded, kSeedSteps, nullptr);
    std::ofstream(directory / ("seed-" + std::to_string(seed)), std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.bytes().data()),
               static_cast<std::streamsize>(recorded.bytes().size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel44::testing::prepare_fuzz_target(*argc, *argv, zel44::machine::testing::test_driver_image().string(),
                                      &write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteChoices choices(data, size);
  run_and_check(choices, kMaxSteps, &choices);
  return 0;
}
