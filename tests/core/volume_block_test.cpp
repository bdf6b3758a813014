// The mixer block as InitVolumeStructs builds it: the stored values' names and
// order (the registry's layout) and the wiring of every control to its codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/core/volume_block.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;

std::string str(const std::uint8_t* s) { return std::string(short_string_view(s)); }

std::vector<std::string> numbered(const std::string& prefix, const std::string& suffix, int from = 1) {
  std::vector<std::string> names;
  for (int n = from; n < from + 8; ++n) {
    names.push_back(prefix + std::to_string(n) + suffix);
  }
  return names;
}

void append(std::vector<std::string>* to, const std::vector<std::string>& names) {
  to->insert(to->end(), names.begin(), names.end());
}

// Loading and storing walk the value list, each mute name right after its
// value name; saved values from an earlier driver are found by these names.
TEST(VolumeBlock, StoredValuesInRegistryOrder) {
  CardFixture f;
  const VolumeBlock* b = f.group(kGroupAnalog)->volume_block;
  std::vector<std::string> expected;
  append(&expected, numbered("Mic", "Gain"));
  for (int n = 1; n <= 8; ++n) {
    append(&expected, {"Mic" + std::to_string(n) + "Mon", "Mic" + std::to_string(n) + "MonMute"});
  }
  append(&expected, numbered("Line", "Gain"));
  for (int n = 1; n <= 8; ++n) {
    append(&expected, {"Line" + std::to_string(n) + "Mon", "Line" + std::to_string(n) + "MonMute"});
  }
  append(&expected, {"CDLeftGain", "CDRightGain", "CDLeftMon", "CDLeftMonMute", "CDRightMon", "CDRightMonMute"});
  for (int n = 1; n <= 8; ++n) {
    append(&expected, {"Play" + std::to_string(n) + "Vol", "Play" + std::to_string(n) + "Mute"});
  }
  std::vector<std::string> actual;
  for (const MixerValue* h : b->value_list) {
    actual.push_back(str(h->value_name.bytes));
    if (h->mute_name.bytes[0] != 0) {
      actual.push_back(str(h->mute_name.bytes));
    }
  }
  EXPECT_EQ(actual, expected);
  std::vector<std::string> routing;
  for (const RoutingEntry& r : b->routing) {
    routing.push_back(str(r.value_name.bytes));
    EXPECT_EQ(r.source, kSourceLine);
  }
  EXPECT_EQ(routing, numbered("Routing", "", 0));
}

// Every control's register and mute register lie on its channel's codec, at
// the even index for a pair's first channel and the odd one for the second;
// both microphone monitor switches are in the pair's register 0x11.
TEST(VolumeBlock, ControlsSitOnTheirChannelsCodec) {
  CardFixture f;
  const VolumeBlock* b = f.group(kGroupAnalog)->volume_block;
  const std::uint16_t offsets[4] = {0xE0, 0xD0, 0xB0, 0x70};
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    const std::uint16_t codec = offsets[c / 2];
    const std::uint8_t odd = c & 1;
    struct Expect {
      const MixerControl* control;
      std::uint8_t index;
      std::uint8_t mute_index;
      std::uint8_t mute_mask;
    };
    std::vector<Expect> expect = {
        {b->playback_controls[c], static_cast<std::uint8_t>(0x06 + odd), static_cast<std::uint8_t>(0x06 + odd), 0x80},
        {b->monitor_controls[c][kSourceLine], static_cast<std::uint8_t>(0x12 + odd),
         static_cast<std::uint8_t>(0x12 + odd), 0x80},
        {b->monitor_controls[c][kSourceMicrophone], static_cast<std::uint8_t>(0x10 + odd), 0x11,
         static_cast<std::uint8_t>(odd == 0 ? 0x80 : 0x40)},
    };
    if (channel_has_cd(c)) {
      expect.push_back({b->monitor_controls[c][kSourceCd], static_cast<std::uint8_t>(0x02 + odd),
                        static_cast<std::uint8_t>(0x02 + odd), 0x80});
    }
    for (const Expect& e : expect) {
      EXPECT_EQ(e.control->reg->index, e.index);
      EXPECT_EQ(e.control->reg->port_offset, codec);
      ASSERT_NE(e.control->mute_reg, nullptr);
      EXPECT_EQ(e.control->mute_reg->index, e.mute_index);
      EXPECT_EQ(e.control->mute_reg->port_offset, codec);
      EXPECT_EQ(e.control->mute_mask, e.mute_mask);
    }
    EXPECT_EQ(b->gain_controls[c]->reg, b->source_regs[c]);
    EXPECT_EQ(b->source_regs[c]->index, odd);
    EXPECT_EQ(b->source_regs[c]->port_offset, codec);
    EXPECT_EQ(b->gain_controls[c]->mute_reg, nullptr);
  }
}

}  // namespace
}  // namespace zel44::core
