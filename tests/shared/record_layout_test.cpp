// The records that cross a boundary: every field lands at its byte offset, little
// endian, whatever the compiler would have liked to do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shared/card_config.h"
#include "shared/dev_caps.h"
#include "shared/driver_status.h"
#include "shared/input_routing.h"
#include "shared/wave_header.h"
#include "shared/wave_open.h"

namespace zel44 {
namespace {

// Fills records through their named fields and then reads them back as raw bytes, so a field that
// moves, changes size or gains padding is caught. Nearly all tests go through word_at, which
// copies a record into a byte array and assembles four bytes, lowest first, into a number.
// Building the value from bytes keeps the expected little-endian order explicit and avoids
// unaligned reads. The offsets are literals, because values taken from the structs would move
// along with a mistake.
template <typename Record>
std::uint32_t word_at(const Record& r, std::size_t offset) {
  // The offset must leave four bytes inside the record, so the largest valid one is sizeof(Record)
  // - 4.
  std::uint8_t bytes[sizeof(Record)];
  std::memcpy(bytes, &r, sizeof(Record));
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

struct FieldCase {
  std::string name;
  std::size_t offset;
  // A function rather than a member pointer, so that a case can reach into nested arrays such as
  // Groups[1] or ClockSources[2].
  std::function<void(TCardConfig&, std::int32_t)> set;
};

TEST(RecordLayout, EveryCardConfigWordLandsAtItsOffset) {
  // The offsets also pin the array strides: the groups start at 0x30 and 0x50, so each takes 0x20
  // bytes, and the clock sources take 8 each from 0x70. The last reserved word at 0xA8 ends at
  // 0xAC, which is the 172 bytes the array test uses.
  const std::vector<FieldCase> cases = {
      {"StartApp", 0x00, [](TCardConfig& c, std::int32_t v) { c.StartApp = v; }},
      {"CardSync", 0x04, [](TCardConfig& c, std::int32_t v) { c.CardSync = v; }},
      {"MsgRate", 0x28, [](TCardConfig& c, std::int32_t v) { c.MsgRate = v; }},
      {"MsgDevConflict", 0x2C, [](TCardConfig& c, std::int32_t v) { c.MsgDevConflict = v; }},
      {"grp0_PlaySync", 0x30, [](TCardConfig& c, std::int32_t v) { c.Groups[0].PlaySync = v; }},
      {"grp0_RemoveDc", 0x4C, [](TCardConfig& c, std::int32_t v) { c.Groups[0].RemoveDc = v; }},
      {"grp1_PlaySync", 0x50, [](TCardConfig& c, std::int32_t v) { c.Groups[1].PlaySync = v; }},
      {"grp1_csrcInput", 0x64, [](TCardConfig& c, std::int32_t v) { c.Groups[1].csrcInput = v; }},
      {"grp1_csrcOutput", 0x68, [](TCardConfig& c, std::int32_t v) { c.Groups[1].csrcOutput = v; }},
      {"csrc0_csrcSynced", 0x70, [](TCardConfig& c, std::int32_t v) { c.ClockSources[0].csrcSynced = v; }},
      {"csrc1_csrcDefaultRate", 0x7C, [](TCardConfig& c, std::int32_t v) { c.ClockSources[1].csrcDefaultRate = v; }},
      {"csrc2_csrcDefaultRate", 0x84, [](TCardConfig& c, std::int32_t v) { c.ClockSources[2].csrcDefaultRate = v; }},
      {"WriteIsPlayCursor", 0x88, [](TCardConfig& c, std::int32_t v) { c.WriteIsPlayCursor = v; }},
      {"Latency", 0x8C, [](TCardConfig& c, std::int32_t v) { c.Latency = v; }},
      {"RestrictedRate", 0x90, [](TCardConfig& c, std::int32_t v) { c.RestrictedRate = v; }},
      {"RestrictedRes", 0x94, [](TCardConfig& c, std::int32_t v) { c.RestrictedRes = v; }},
      {"last reserved", 0xA8, [](TCardConfig& c, std::int32_t v) { c.Reserved2[4] = v; }},
  };
  for (const auto& field : cases) {
    TCardConfig config{};
    // Four different non-zero bytes, so a swapped order or a shift by a single byte changes the
    // word that is read back.
    field.set(config, 0x11223344);
    EXPECT_EQ(word_at(config, field.offset), 0x11223344u) << field.name;
    // Nothing else moved: the rest of the record is still zero.
    std::uint8_t bytes[sizeof(TCardConfig)];
    std::memcpy(bytes, &config, sizeof bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      // A field wider than four bytes, or one overlapping a neighbour, would leave a non-zero byte
      // outside this window.
      if (i < field.offset || i >= field.offset + 4) {
        ASSERT_EQ(bytes[i], 0) << field.name << " touched byte " << i;
      }
    }
  }
}

TEST(RecordLayout, RbtFileIsTwelveUtf16UnitsAtSixteen) {
  TCardConfig config{};
  const std::u16string name = u"Zel44dp.rbt";
  // Copies the 11 characters without a terminator; the zeroed record supplies it as the twelfth
  // unit.
  std::copy(name.begin(), name.end(), config.RbtFile);
  std::uint8_t bytes[sizeof(TCardConfig)];
  std::memcpy(bytes, &config, sizeof bytes);
  EXPECT_EQ(bytes[0x10], 'Z');
  EXPECT_EQ(bytes[0x11], 0);
  EXPECT_EQ(bytes[0x10 + 2 * 10], 't');
  EXPECT_EQ(bytes[0x10 + 2 * 11], 0);  // the terminator is the twelfth unit
  // Twelve units of two bytes fill 0x10 to 0x27, so the next field starts at 0x28 and must still
  // be zero.
  EXPECT_EQ(word_at(config, 0x28), 0u);
}

TEST(RecordLayout, ConfigArrayHoldsFourRecordsBackToBack) {
  TCardConfigArray array{};
  array.Cards[3].MsgRate = -1;
  // The fourth record starts at 3 * 172 = 516, so its MsgRate is at 556. Padding between records
  // would move it.
  EXPECT_EQ(word_at(array, 3 * 172 + 0x28), 0xFFFFFFFFu);
}

TEST(RecordLayout, DriverStatusIsLibraryThenFourCards) {
  // The library's status comes first, so card n is at 4 + 4 * n. The -26 given to card 1 is
  // expected at offset 8, and being negative it also shows that the sign survives.
  TDriverStatus status{1, {1, -26, 0, 0}};
  EXPECT_EQ(word_at(status, 0), 1u);
  EXPECT_EQ(word_at(status, 4), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(word_at(status, 8)), -26);
  EXPECT_EQ(word_at(status, 16), 0u);
}

TEST(RecordLayout, MailboxSharesTheOpenResultWithTheMessageSlot) {
  OpenMailbox mailbox{};
  // Written through one view of the slot and read back through the other below, which works only
  // while both views keep these two fields at offsets 20 and 24.
  mailbox.Slot.Open.OpenResult = ERR_RATE_CONFLICT;
  mailbox.Slot.Open.ActualRate = 44100;
  EXPECT_EQ(static_cast<std::int32_t>(word_at(mailbox, 20)), -51);
  EXPECT_EQ(word_at(mailbox, 24), 44100u);
  // The same words are the header value and bytes done of a later message.
  EXPECT_EQ(static_cast<std::int32_t>(mailbox.Slot.Message.HeaderValue), -51);
  EXPECT_EQ(mailbox.Slot.Message.BytesDone, 44100u);

  mailbox.InstanceHandle = 0xABCD;
  mailbox.ReadyEventName[0] = u'u';
  mailbox.AckEventName[0] = u'a';
  // The last unit of the last name. Each name takes 64 units, or 128 bytes, so they start at 36,
  // 164 and 292; this unit is at 292 + 126 = 418 and the record ends at 420.
  mailbox.KernelEventName[63] = u'k';
  std::uint8_t bytes[sizeof(OpenMailbox)];
  std::memcpy(bytes, &mailbox, sizeof bytes);
  EXPECT_EQ(word_at(mailbox, 32), 0xABCDu);
  EXPECT_EQ(bytes[36], 'u');
  EXPECT_EQ(bytes[164], 'a');
  EXPECT_EQ(bytes[292 + 126], 'k');
  EXPECT_EQ(sizeof bytes, 420u);
}

TEST(RecordLayout, WaveHeaderAndPrepareRecord) {
  TPrepareRecord prepare{};
  prepare.Header.BufferLength = 4096;
  prepare.Header.BytesRecorded = 100;
  prepare.Header.Flags = WHDR_PREPARED | WHDR_INQUEUE;
  prepare.Header.Reserved = 0x77;
  prepare.HeaderValue = 0x1234;
  prepare.InstanceHandle = 0x5678;
  // An offset of 4 means the field ahead of BufferLength takes four bytes, so the record has the
  // 32-bit layout even in a 64-bit build.
  EXPECT_EQ(word_at(prepare, 4), 4096u);
  EXPECT_EQ(word_at(prepare, 8), 100u);
  // WHDR_PREPARED is 0x02 and WHDR_INQUEUE is 0x10, together 0x12.
  EXPECT_EQ(word_at(prepare, 16), 0x12u);
  EXPECT_EQ(word_at(prepare, 28), 0x77u);
  // The header takes exactly 32 bytes, and the two values that follow it sit directly behind.
  EXPECT_EQ(word_at(prepare, 32), 0x1234u);
  EXPECT_EQ(word_at(prepare, 36), 0x5678u);
}

TEST(RecordLayout, OpenFormatWords) {
  // Six words in a row. The final -1 must come back as 0xFFFFFFFF, which shows that the last field
  // is a full 32 bits wide.
  const TWaveOpenFormat format{WAVE_FORMAT_PCM, 2, 48000, 3, 6, -1};
  EXPECT_EQ(word_at(format, 0), 1u);
  EXPECT_EQ(word_at(format, 8), 48000u);
  EXPECT_EQ(word_at(format, 16), 6u);
  EXPECT_EQ(word_at(format, 20), 0xFFFFFFFFu);
}

TEST(RecordLayout, InputRoutingWordKeepsByteOrder) {
  const TInputRouting routing{kSourceMicrophone, 1, kSourceCd, 2};
  // The first field is the lowest byte: the bytes 01, 01, 02, 02 in memory read as 0x02020101.
  EXPECT_EQ(routing_to_word(routing), 0x02020101u);
  // From the lowest byte up this is 0, 2, 0, 5. The differing values 2 and 5 show that the mute
  // and monitor bytes are not exchanged on the way back.
  const TInputRouting back = routing_from_word(0x05000200u);
  EXPECT_EQ(back.FirstSource, kSourceLine);
  EXPECT_EQ(back.MuteWaveOutOnMon, 2);
  EXPECT_EQ(back.SecondSource, 0);
  EXPECT_EQ(back.MonitorMode, 5);
  std::uint32_t raw;
  // Compares the computed word with the record's actual bytes, so the conversion and the memory
  // layout have to agree.
  std::memcpy(&raw, &routing, 4);
  EXPECT_EQ(raw, routing_to_word(routing));
}

TEST(RecordLayout, CapabilityRecordsAndGroupTable) {
  struct Expect {
    CapsIndex index;
    std::uint16_t product;
    std::uint32_t support;
  };
  const Expect expected[] = {
      {outAnaDevCaps, 6, 0x000C},
      {inpAnaDevCaps, 5, 0x000C},
      {outDigDevCaps, 6, 0},
      {inpDigDevCaps, 5, 0},
  };
  std::uint8_t bytes[sizeof(TGlobCaps)];
  std::memcpy(bytes, &GlobCaps, sizeof bytes);
  for (const auto& e : expected) {
    // The position comes from the enum value and not from the row's place in this list, so the
    // rows may stand in any order. Each record takes 84 bytes, the last four being the support
    // word at 80.
    const std::size_t base = 84 * e.index;
    EXPECT_EQ(bytes[base] | (bytes[base + 1] << 8), kManufacturerId) << e.index;
    EXPECT_EQ(bytes[base + 2] | (bytes[base + 3] << 8), e.product) << e.index;
    EXPECT_EQ(word_at(GlobCaps, base + 4), 0x020Cu) << e.index;
    // Bytes 8 to 75 must be zero in the static table. ASSERT stops at the first non-zero byte
    // instead of reporting all 68.
    for (std::size_t i = base + 8; i < base + 76; ++i) {
      ASSERT_EQ(bytes[i], 0) << "name and formats start empty, record " << e.index;
    }
    EXPECT_EQ(bytes[base + 76], 2) << e.index;
    EXPECT_EQ(word_at(GlobCaps, base + 80), e.support) << e.index;
  }
  // The group table starts right after the four records, at 336. It has two rows of four words,
  // and in both the input record's index comes before the output record's.
  const std::size_t table = 4 * 84;
  EXPECT_EQ(word_at(GlobCaps, table + 0), 4u);
  EXPECT_EQ(word_at(GlobCaps, table + 4), 4u);
  EXPECT_EQ(word_at(GlobCaps, table + 8), static_cast<std::uint32_t>(inpAnaDevCaps));
  EXPECT_EQ(word_at(GlobCaps, table + 12), static_cast<std::uint32_t>(outAnaDevCaps));
  EXPECT_EQ(word_at(GlobCaps, table + 16), 1u);
  EXPECT_EQ(word_at(GlobCaps, table + 20), 1u);
  EXPECT_EQ(word_at(GlobCaps, table + 24), static_cast<std::uint32_t>(inpDigDevCaps));
  EXPECT_EQ(word_at(GlobCaps, table + 28), static_cast<std::uint32_t>(outDigDevCaps));
}

}  // namespace
}  // namespace zel44
