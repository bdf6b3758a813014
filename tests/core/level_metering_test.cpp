// Peak finders and the DC estimate with its removal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/core/card_model.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/level_meter.h"

namespace zel44::core {
namespace {

// The peak finders and the DC routines take raw bytes, so this copies the samples into a byte
// vector in the machine's own byte order, two bytes per sample. Stereo callers pass left and right
// interleaved and give the frame count separately; nothing here ties that count to the vector's
// size.
std::vector<std::uint8_t> samples16(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(2 * samples.size());
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Reverses samples16. The byte count has to be even, because the copy runs over the byte size
// while the result holds only whole samples.
std::vector<std::int16_t> read16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

// The frame count stands apart from the data so that a case can offer samples and still ask for 0
// or -1 frames. Left and right are the peaks expected in every slot of a device that started from
// zero.
struct PeakCase {
  const char* what;
  SampleScanner finder;
  std::vector<std::uint8_t> data;
  std::int32_t frames;
  std::int32_t left;
  std::int32_t right;
};

// A peak is the highest positive sample, not the largest magnitude: a left channel of -5000 in all
// three frames leaves the slots at 0.
TEST(PeakFinders, TheHighestPositiveSampleOfEachChannel) {
  // The finders meter 8-bit data on the 16-bit scale: 0xFF is 127 above the midpoint 0x80, and 127
  // * 256 = 32512, while 0x00 is -32768 and cannot raise a 0. In the 8-bit stereo case the right
  // bytes are 0x00 and 0x90, giving 0x10 * 256 = 0x1000. For 24 bits the lowest byte is left out,
  // so FF 34 12 gives 0x1234.
  const PeakCase cases[] = {
      {"left all -5000, right up to 1200", FindPeak16BitStereo,
       samples16({-5000, 100, -5000, 1200, -5000, -3}), 3, 0, 1200},
      {"16-bit mono goes to both", FindPeak16BitMono, samples16({-7, 900, 12}), 3, 900, 900},
      {"8-bit 0xFF meters as 0x7F00", FindPeak8BitMono, {0xFF}, 1, 32512, 32512},
      {"8-bit 0x00 does not meter", FindPeak8BitMono, {0x00}, 1, 0, 0},
      {"8-bit stereo", FindPeak8BitStereo, {0xFF, 0x00, 0x81, 0x90}, 2, 32512, 0x1000},
      {"24-bit FF FF 7F meters as 32767", FindPeak24BitMono, {0xFF, 0xFF, 0x7F}, 1, 32767, 32767},
      {"24-bit stereo looks at the upper two bytes", FindPeak24BitStereo,
       {0x00, 0x00, 0x80, 0xFF, 0x34, 0x12}, 1, 0, 0x1234},
      {"0 frames read nothing", FindPeak16BitStereo, samples16({1000, 1000}), 0, 0, 0},
      {"a negative count reads nothing", FindPeak16BitMono, samples16({1000}), -1, 0, 0},
  };
  for (const PeakCase& c : cases) {
    // Finders only raise the slots, so each case needs a fresh, zeroed device; a peak left by an
    // earlier case would hide a lower one.
    DevStruc device{};
    c.finder(&device, c.data.data(), c.frames);
    for (const LevelSlot& slot : device.level_slots) {
      EXPECT_EQ(slot.peak_left, c.left) << c.what;
      EXPECT_EQ(slot.peak_right, c.right) << c.what;
    }
  }
}

TEST(PeakFinders, SlotsAreOnlyRaisedAndMonoDecidesByTheLeftPeak) {
  DevStruc device{};
  device.level_slots[0] = {1, 1000, 5};     // left above the block: untouched
  device.level_slots[1] = {0, 100, 2000};   // left below: both take the block's peak
  device.level_slots[2] = {1, 900, 0};      // equal: untouched
  // The block's peak is 900. The -20000 is larger in magnitude but must not count.
  const auto data = samples16({900, -20000, 450});
  FindPeak16BitMono(&device, data.data(), 3);
  EXPECT_EQ(device.level_slots[0].peak_left, 1000);
  // The right peak stays at 5 although the block reaches 900: for mono data the left peak alone
  // decides whether a slot is written, and 1000 is above 900.
  EXPECT_EQ(device.level_slots[0].peak_right, 5);
  EXPECT_EQ(device.level_slots[1].peak_left, 900);
  EXPECT_EQ(device.level_slots[1].peak_right, 900);
  // Equality does not write. With a left peak of 900 against a block of 900 the slot is skipped,
  // so its right peak stays 0.
  EXPECT_EQ(device.level_slots[2].peak_right, 0);
  EXPECT_EQ(device.level_slots[15].peak_left, 900) << "free slots are raised too";

  // Stereo decides for each channel by itself: 100 does not replace the left 5000, while 6000 does
  // replace the right 5000 in the same slot.
  device.level_slots[3] = {1, 5000, 5000};
  const auto stereo = samples16({100, 6000});
  FindPeak16BitStereo(&device, stereo.data(), 1);
  EXPECT_EQ(device.level_slots[3].peak_left, 5000);
  EXPECT_EQ(device.level_slots[3].peak_right, 6000);
}

// Lengths 1 to 41 give every remainder of an 8-, 16- or 32-sample step, so a finder that drops or
// overreads the last few samples disagrees with the simple loop below.
TEST(PeakFinders, SixteenBitBlocksOfEveryLength) {
  std::mt19937 rng(7);
  for (int channels = 1; channels <= 2; ++channels) {
    for (std::int32_t frames = 1; frames <= 41; ++frames) {
      std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
      // Values run from -16000 to 3999, so about four in five are negative. Short blocks therefore
      // often hold no positive sample at all, which checks that the peak then stays 0.
      for (auto& s : samples) s = static_cast<std::int16_t>(rng() % 20000 - 16000);
      std::int32_t expected[2] = {0, 0};
      for (std::size_t i = 0; i < samples.size(); ++i) {
        expected[i % channels] = std::max<std::int32_t>(expected[i % channels], samples[i]);
      }
      // A mono block's peak goes to both sides of the slot, so the right side expects the left
      // result.
      if (channels == 1) expected[1] = expected[0];
      DevStruc device{};
      const auto bytes = samples16(samples);
      (channels == 1 ? FindPeak16BitMono : FindPeak16BitStereo)(&device, bytes.data(), frames);
      EXPECT_EQ(device.level_slots[7].peak_left, expected[0]) << channels << " channels, " << frames << " frames";
      EXPECT_EQ(device.level_slots[7].peak_right, expected[1]) << channels << " channels, " << frames << " frames";
    }
  }
}

// An analog input's DC state fed block by block.
struct DcInput {
  // Both members are initialised before this body runs, so device{} cannot clear the pointer
  // again. The device points into this same object; a copy would still point at the state of its
  // source, so the tests build each DcInput in place.
  DcInput() { device.dc_state = &state; }
  // All frames are alike, so the block mean is exactly the given left and right value whatever the
  // frame count.
  void block(std::int16_t left, std::int16_t right, std::int32_t frames) {
    std::vector<std::int16_t> samples;
    for (std::int32_t f = 0; f < frames; ++f) {
      samples.push_back(left);
      samples.push_back(right);
    }
    const auto bytes = samples16(samples);
    FindDc16BitStereo(&device, bytes.data(), frames);
  }
  DcState state{};
  DevStruc device{};
};

// The first block takes its clamped mean at once instead of gliding: 7 gives 7, where a glide
// starting from 0 would move by a single unit. A mean of 3000 is cut to 1024, and -3000 to -1024.
TEST(DcRemoval, TheFirstBlockSetsTheEstimateWithinTheClamp) {
  struct Case {
    std::int16_t mean;
    std::int32_t estimate;
  };
  const Case cases[] = {{3000, 1024}, {7, 7}, {-3000, -1024}, {-7, -7}};
  for (const Case& c : cases) {
    // Only a state with count 0 takes the mean directly, so every case starts with a new one.
    DcInput in;
    in.block(c.mean, 0, 10);
    EXPECT_EQ(in.state.left_estimate, c.estimate) << c.mean;
    EXPECT_EQ(in.state.right_estimate, 0);
    EXPECT_EQ(in.state.count, 1u);
  }
}

// Left holds -7, 0, 0 and right 7, 8, 8. The quotient -7/3 must be -2; a shift or a floor division
// would give -3 and bias negative offsets.
TEST(DcRemoval, TheBlockMeanTruncatesTowardZero) {
  DcInput in;
  std::vector<std::int16_t> samples = {-7, 7, 0, 8, 0, 8};  // left -7/3, right 23/3
  const auto bytes = samples16(samples);
  FindDc16BitStereo(&in.device, bytes.data(), 3);
  EXPECT_EQ(in.state.left_estimate, -2);
  EXPECT_EQ(in.state.right_estimate, 7);
}

// From 0 toward 100 the steps are 13, 11, 10 and 9, which match an eighth of the remaining gap
// rounded up: 100/8, 87/8, 76/8 and 66/8. The later checks approach the average from just below
// and from above.
TEST(DcRemoval, TheEstimateGlidesTowardTheAverage) {
  DcInput in;
  // A full history of block means 100, estimate 0.
  for (auto& h : in.state.left_history) h = 100;
  // The sum has to agree with the history entries, since each new block replaces one entry and
  // corrects the sum by the difference. With a full history, a new mean of 100 replaces an old 100
  // and the average stays put.
  in.state.left_history_sum = 100 * kDcHistoryBlocks;
  in.state.count = kDcHistoryBlocks;
  std::vector<std::int32_t> estimates;
  for (int b = 0; b < 4; ++b) {
    in.block(100, 0, 5);
    estimates.push_back(in.state.left_estimate);
  }
  EXPECT_EQ(estimates, (std::vector<std::int32_t>{13, 24, 34, 43}));
  in.state.left_estimate = 99;
  in.block(100, 0, 5);
  EXPECT_EQ(in.state.left_estimate, 100) << "one unit at the least, never past the average";
  in.state.left_estimate = 105;
  in.block(100, 0, 5);
  EXPECT_EQ(in.state.left_estimate, 104);
}

// Fills the history exactly once, then replaces it entry by entry, so the running sum, the wrap of
// the index and the glide can all be checked with round numbers.
TEST(DcRemoval, TheAverageIsOverTheLast750Blocks) {
  DcInput in;
  for (int b = 0; b < kDcHistoryBlocks; ++b) {
    in.block(40, -40, 3);
  }
  EXPECT_EQ(in.state.count, 750u);
  // After 750 blocks the index is back at 0, so the next block overwrites the oldest mean.
  EXPECT_EQ(in.state.index, 0u);
  EXPECT_EQ(in.state.left_history_sum, 40 * 750);
  EXPECT_EQ(in.state.left_estimate, 40);
  in.block(0, 0, 3);
  EXPECT_EQ(in.state.left_history_sum, 40 * 749) << "the oldest mean 40 made room for a 0";
  // The negative side mirrors the left: -29960 / 750 truncates to -39.
  EXPECT_EQ(in.state.right_history_sum, -40 * 749);
  EXPECT_EQ(in.state.left_estimate, 39) << "average 29960 div 750 = 39";
  // Starts at 1 because one zero block has already gone in; 749 more push out the remaining means
  // of 40. The average truncates to 0 once 18 or fewer are left (18 * 40 = 720, below 750), so the
  // estimate arrives before the sum does.
  for (int b = 1; b < kDcHistoryBlocks; ++b) {
    in.block(0, 0, 3);
  }
  EXPECT_EQ(in.state.left_history_sum, 0);
  EXPECT_EQ(in.state.left_estimate, 0);
  EXPECT_EQ(in.state.right_estimate, 0);
}

TEST(DcRemoval, MonoKeepsItsEstimateInTheLeftFields) {
  DcInput in;
  // A marker value: the mono routine must leave the right fields alone, so 55 has to survive the
  // call.
  in.state.right_estimate = 55;
  const auto bytes = samples16({300, 300, 300});
  FindDc16BitMono(&in.device, bytes.data(), 3);
  EXPECT_EQ(in.state.left_estimate, 300);
  EXPECT_EQ(in.state.left_history[0], 300);
  EXPECT_EQ(in.state.right_estimate, 55);
  EXPECT_EQ(in.state.right_history_sum, 0);
  EXPECT_EQ(in.state.index, 1u);
}

// Checks the sums for block lengths 1 to 37. The first block of a new state lands in history entry
// 0, where the mean can be read before any averaging.
TEST(DcRemoval, BlockMeansOfEveryLength) {
  std::mt19937 rng(11);
  for (std::int32_t frames = 1; frames <= 37; ++frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * frames));
    std::int32_t sums[2] = {0, 0};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Samples lie between -1500 and 2500, so short blocks can pass the clamp at 1024 on either
      // side, while long ones tend toward a mean near 500 that is not clamped.
      samples[i] = static_cast<std::int16_t>(rng() % 4001 - 1500);
      sums[i % 2] += samples[i];
    }
    DcInput in;
    const auto bytes = samples16(samples);
    FindDc16BitStereo(&in.device, bytes.data(), frames);
    EXPECT_EQ(in.state.left_history[0], std::clamp(sums[0] / frames, -1024, 1024)) << frames;
    EXPECT_EQ(in.state.right_history[0], std::clamp(sums[1] / frames, -1024, 1024)) << frames;
  }
}

// The corrected sample is sample minus estimate, held at the limits: 32000 + 1000 = 33000 becomes
// 32767 and -32000 - 1000 = -33000 becomes -32768. Wrapping instead would turn a loud peak into
// one of opposite sign.
TEST(DcRemoval, SubtractionSaturatesAtTheSixteenBitLimits) {
  struct Case {
    std::int32_t estimate;
    std::int16_t sample;
    std::int16_t result;
  };
  const Case cases[] = {{-1000, 32000, 32767}, {1000, -32000, -32768}, {500, 1000, 500}, {-3, -5, -2}};
  // One frame takes the plain path, nine frames the vector path and its tail.
  for (std::int32_t frames : {1, 9}) {
    for (const Case& c : cases) {
      std::vector<std::int16_t> stereo;
      for (std::int32_t f = 0; f < frames; ++f) {
        stereo.push_back(c.sample);
        stereo.push_back(0);
      }
      auto bytes = samples16(stereo);
      // The right samples are 0 with an estimate of 7, so each must come out as -7. This shows
      // that the two estimates are not swapped and that a saturated left sample does not disturb
      // its neighbour.
      RemoveDc16BitStereo(c.estimate, 7, bytes.data(), frames);
      const auto out = read16(bytes);
      for (std::int32_t f = 0; f < frames; ++f) {
        EXPECT_EQ(out[2 * f], c.result) << c.estimate << " from " << c.sample << ", " << frames << " frames";
        EXPECT_EQ(out[2 * f + 1], -7);
      }
      auto mono = samples16(std::vector<std::int16_t>(static_cast<std::size_t>(frames), c.sample));
      // Mono uses the first estimate only. If 99999 were subtracted anywhere, the result would sit
      // at -32768.
      RemoveDc16BitMono(c.estimate, 99999, mono.data(), frames);
      for (std::int16_t s : read16(mono)) {
        EXPECT_EQ(s, c.result) << "mono, " << frames << " frames";
      }
    }
  }
}

TEST(DcRemoval, ZeroFramesChangeNothing) {
  DcInput in;
  // Puts nonzero values into the state first, so that a call which reset it would be noticed as
  // well as one which advanced it.
  in.block(200, 100, 4);
  const DcState before = in.state;
  auto bytes = samples16({1000, 1000, 1000, 1000});
  FindDc16BitStereo(&in.device, bytes.data(), 0);
  FindDc16BitMono(&in.device, bytes.data(), 0);
  RemoveDc16BitStereo(500, 500, bytes.data(), 0);
  RemoveDc16BitMono(500, 500, bytes.data(), 0);
  EXPECT_EQ(std::memcmp(&before, &in.state, sizeof before), 0);
  EXPECT_EQ(read16(bytes), (std::vector<std::int16_t>{1000, 1000, 1000, 1000}));
}

}  // namespace
}  // namespace zel44::core
