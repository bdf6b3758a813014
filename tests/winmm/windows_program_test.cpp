// A small wave program written as for the original platform builds against these
// headers unchanged (programs/play_ramp.cpp) and plays through the first driver.
#include <mmddk.h>

#include <vector>

#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

// The ramp play_ramp.cpp plays: sample k of the stream, both channels counted, is
// (short)(k * 7); four buffers of 1024 stereo frames.
std::vector<std::uint64_t> ramp_hashes() {
  std::vector<std::uint64_t> hashes;
  for (int i = 0; i < 4; ++i) {
    std::vector<short> samples(2048);
    for (int k = 0; k < 2048; ++k) samples[k] = static_cast<short>((i * 2048 + k) * 7);
    hashes.push_back(fake_wave::fnv1a(samples.data(), samples.size() * sizeof(short)));
  }
  return hashes;
}

TEST(WindowsProgram, BuildsUnchangedAndPlaysThroughTheMapperOnA) {
  auto program = start_child(WINMM_PLAY_RAMP);
  ASSERT_TRUE(program.valid());
  EXPECT_EQ(program.read_line().value_or(""), "played 4 buffers");
  EXPECT_EQ(program.wait(), 0);

  const auto log = fake_wave::read_log_file(setting().a_log, program.pid());
  EXPECT_EQ(message_numbers(log, Entry::kWod),
            (std::vector<UINT>{WODM_GETNUMDEVS, WODM_OPEN, WODM_PREPARE, WODM_PREPARE, WODM_PREPARE, WODM_PREPARE,
                               WODM_WRITE, WODM_WRITE, WODM_WRITE, WODM_WRITE, WODM_UNPREPARE, WODM_UNPREPARE,
                               WODM_UNPREPARE, WODM_UNPREPARE, WODM_CLOSE}));
  std::vector<std::uint64_t> played;
  for (const auto& m : of_entry(log, Entry::kWod)) {
    if (m.msg == WODM_OPEN) {
      EXPECT_EQ(m.device, 0u) << "the mapper's first device takes 44100 Hz";
    }
    if (m.msg == WODM_WRITE) played.push_back(m.data_hash);
    if (m.msg != WODM_GETNUMDEVS) {
      EXPECT_EQ(m.result, MMSYSERR_NOERROR) << m.msg;
    }
  }
  EXPECT_EQ(played, ramp_hashes());
  EXPECT_EQ(message_numbers(log, Entry::kDriver), (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_DISABLE, DRV_FREE}));
  EXPECT_EQ(count(fake_wave::read_log_file(setting().b_log, program.pid()), Entry::kWod, WODM_OPEN), 0);
}

}  // namespace
}  // namespace winmm_test
