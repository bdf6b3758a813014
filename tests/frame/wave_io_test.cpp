// The wave entry points on simulated cards (virtual clock): programs that open
// a device, queue buffers, start it and advance the card, compared with what
// the card's outputs heard and what the input buffers received; the rates and
// pitch of the clock sources, the level slots, the S/PDIF direction, the
// capability record and the synchronised modes across a group and a chain of
// cards. The mixer is at the card's unity state and the DC removal is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_configuration.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_control.h"
#include "kernel/core/wave_io.h"
#include "platform/card/card_layout.h"
#include "shared/dev_caps.h"
#include "shared/input_routing.h"
#include "tests/core/converter_reference.h"
#include "tests/frame/wave_card.h"

namespace zel44::frame {
namespace {

using core::kGroupAnalog;
using core::kGroupSpdif;
using testing::pcm_format;
using testing::WaveBuffer;
using testing::WaveCards;

constexpr std::uint32_t kRate = 44100;

const core::testing::ConverterInfo& converter(int group, bool to_card, std::uint32_t bytes, std::uint32_t channels) {
  const auto layout = group == kGroupAnalog ? core::testing::CardLayout::k16BitStereo
                                            : core::testing::CardLayout::k32BitStereo;
  const auto direction = to_card ? core::testing::Direction::kToCard : core::testing::Direction::kFromCard;
  for (const auto& c : core::testing::kConverters) {
    if (c.card == layout && c.direction == direction && c.host_bytes_per_sample == bytes &&
        c.host_channels == channels) {
      return c;
    }
  }
  ADD_FAILURE() << "no converter";
  return core::testing::kConverters[0];
}

// Host bytes that differ from frame to frame and byte to byte.
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> v(bytes);
  std::uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

// The samples of `frames` ring frames as the card sends them: analog 16-bit,
// S/PDIF 24-bit, interleaved.
std::vector<std::int32_t> ring_samples(int group, const std::uint8_t* ring, std::uint32_t frames) {
  std::vector<std::int32_t> s;
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (group == kGroupAnalog) {
      std::uint32_t w;
      std::memcpy(&w, ring + 4 * f, 4);
      s.push_back(static_cast<std::int16_t>(w));
      s.push_back(static_cast<std::int16_t>(w >> 16));
    } else {
      for (int k = 0; k < 2; ++k) {
        std::int32_t w;
        std::memcpy(&w, ring + 8 * f + 4 * k, 4);
        s.push_back(w >> 8);
      }
    }
  }
  return s;
}

// What the output sent, from its first frame.
std::vector<std::int32_t> heard_on(WaveCards& w, int group, int pair) {
  if (group == kGroupSpdif) {
    return w.m.card().spdif_capture();
  }
  std::vector<std::int32_t> s;
  for (std::int16_t v : w.m.card().analog_capture(pair)) {
    s.push_back(v);
  }
  return s;
}

int capture_index(int group, int pair) { return group == kGroupSpdif ? 4 : pair; }

void advance(WaveCards& w, int group, std::int64_t frames) {
  if (group == kGroupAnalog) {
    w.advance_analog(frames);
  } else {
    w.advance_spdif(frames);
  }
}

struct HostFormat {
  int group;
  std::uint32_t channels;
  std::uint32_t bytes;
};
const HostFormat kFormats[] = {
    {kGroupAnalog, 1, 1}, {kGroupAnalog, 2, 1}, {kGroupAnalog, 1, 2}, {kGroupAnalog, 2, 2},
    {kGroupSpdif, 1, 1},  {kGroupSpdif, 2, 1},  {kGroupSpdif, 1, 2},  {kGroupSpdif, 2, 2},
    {kGroupSpdif, 1, 3},  {kGroupSpdif, 2, 3},
};

std::string name(const HostFormat& f) {
  return std::string(f.group == kGroupAnalog ? "analog " : "S/PDIF ") + std::to_string(f.channels) + "ch " +
         std::to_string(8 * f.bytes) + "bit";
}

// The card plays every host format exactly as the converters map it, from the
// first frame on, and silence after the buffer.
TEST(WaveIo, PlaysEveryHostFormatBitExact) {
  constexpr std::uint32_t kFrames = 600;
  for (const HostFormat& f : kFormats) {
    SCOPED_TRACE(name(f));
    WaveCards w;
    core::DevStruc* out = w.out(f.group, f.group == kGroupAnalog ? 1 : 0);
    const int capture = capture_index(f.group, static_cast<int>(out->index));
    w.m.card().capture_to_memory(capture);
    ASSERT_EQ(w.open(out, pcm_format(f.channels, f.bytes, kRate)), STATUS_OK);
    WaveBuffer buffer(pattern(kFrames * f.channels * f.bytes));
    w.queue(out, &buffer);
    advance(w, f.group, kFrames + 200);

    const auto& info = converter(f.group, true, f.bytes, f.channels);
    std::vector<std::uint8_t> ring(core::kRingBytes);
    std::uint8_t* src = buffer.data.data();
    std::uint8_t* dst = ring.data();
    core::testing::reference_convert(info, src, dst, ring.data(), kFrames);
    std::vector<std::int32_t> expected = ring_samples(f.group, ring.data(), kFrames);
    expected.resize(expected.size() + 2 * 200, 0);
    std::vector<std::int32_t> heard = heard_on(w, f.group, capture);
    ASSERT_GE(heard.size(), expected.size());
    heard.resize(expected.size());
    EXPECT_EQ(heard, expected);
    ASSERT_EQ(w.completed().size(), 1u);
    EXPECT_EQ(w.completed()[0].MessageCode, WOM_DONE);
    EXPECT_TRUE(w.m.card().anomalies().empty());
  }
}

// An input buffer receives what the card recorded into the ring from the
// record start on, converted exactly, and comes back when it is full.
TEST(WaveIo, RecordsEveryHostFormatBitExact) {
  constexpr std::uint32_t kFrames = 500;
  std::vector<std::int32_t> source;
  for (int i = 0; i < 997; ++i) {
    source.push_back(((i * 7919) % 65536 - 32768) * 256 + (i % 256));
    source.push_back(((i * 104729) % 65536 - 32768) * 256 + ((i * 3) % 256));
  }
  for (const HostFormat& f : kFormats) {
    SCOPED_TRACE(name(f));
    WaveCards w;
    core::DevStruc* in = w.in(f.group, f.group == kGroupAnalog ? 2 : 0);
    if (f.group == kGroupAnalog) {
      w.m.card().set_analog_source(2, card::InputSource::Line, card::AudioSource::frames(source, true));
    } else {
      w.m.card().set_spdif_source(card::AudioSource::frames(source, true));
    }
    ASSERT_EQ(w.open(in, pcm_format(f.channels, f.bytes, kRate)), STATUS_OK);
    WaveBuffer buffer(std::vector<std::uint8_t>(kFrames * f.channels * f.bytes, 0xEE));
    w.queue(in, &buffer);
    core::WI_Start(in);
    advance(w, f.group, kFrames + 500);  // the DPC comes every 5 ms
    ASSERT_EQ(w.completed().size(), 1u);
    EXPECT_EQ(w.completed()[0].MessageCode, WIM_DATA);
    EXPECT_EQ(w.completed()[0].BytesDone, buffer.data.size());

    std::uint8_t* ring = w.m.card().sample_memory() + (f.group == kGroupAnalog ? card::analog_input_ring(2)
                                                                                : card::kSpdifInputRing);
    const auto samples = ring_samples(f.group, ring, kFrames);
    ASSERT_NE(std::count(samples.begin(), samples.end(), 0), static_cast<std::ptrdiff_t>(samples.size()))
        << "the card recorded the source";
    std::vector<std::uint8_t> expected(buffer.data.size());
    std::uint8_t* src = ring;
    std::uint8_t* dst = expected.data();
    core::testing::reference_convert(converter(f.group, false, f.bytes, f.channels), src, dst, ring, kFrames);
    EXPECT_EQ(buffer.data, expected);
  }
}

}  // namespace
}  // namespace zel44::frame
