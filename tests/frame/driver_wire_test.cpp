// The wave devices' requests that need no open, as a user process sees them on
// the wire: for each code the input, the bytes the output buffer holds
// afterwards, the byte count returned and the request's status. Then the same
// requests on cards that never came up, which must refuse them without
// touching the card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/card_config.h"
#include "shared/card_identity.h"
#include "shared/dev_caps.h"
#include "shared/ioctl_codes.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame {
namespace {

using testing::CardPlan;
using testing::DriverMachine;
using testing::MachineOptions;
using testing::pcm;
using testing::WaveClient;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xEE;

Bytes words(std::initializer_list<std::uint32_t> words) {
  Bytes bytes(4 * words.size());
  std::size_t i = 0;
  for (std::uint32_t w : words) std::memcpy(&bytes[4 * i++], &w, 4);
  return bytes;
}

template <typename T>
Bytes bytes_of(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

struct WireCase {
  const char* what;
  const char16_t* device;
  ULONG code;
  Bytes input;
  ULONG output_length;
  // The output buffer afterwards, from its start; the rest must still hold
  // what it held before the request.
  Bytes output;
  ULONG_PTR count;
  NTSTATUS status;
};

void expect(DriverMachine& m, HANDLE handle, const WireCase& c) {
  SCOPED_TRACE(c.what);
  Bytes output(c.output_length, kUntouched);
  auto request = m.call(handle, c.code, c.input.data(), static_cast<ULONG>(c.input.size()),
                        output.empty() ? nullptr : output.data(), c.output_length);
  EXPECT_EQ(request->status(), c.status);
  EXPECT_EQ(request->information(), c.count);
  Bytes expected = c.output;
  expected.resize(c.output_length, kUntouched);
  EXPECT_EQ(output, expected);
}

DevCapsRecord caps_record(std::uint16_t product, const std::u16string& name, std::uint32_t formats,
                          std::uint32_t support) {
  DevCapsRecord caps{};
  caps.ManufacturerId = kManufacturerId;
  caps.ProductId = product;
  caps.DriverVersion = kDriverVersion;
  std::copy(name.begin(), name.end(), caps.Name);
  caps.Formats = formats;
  caps.Channels = 2;
  caps.Support = support;
  return caps;
}

Bytes first(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

constexpr char16_t kOut0[] = u"Zel44WaveOut000";
constexpr char16_t kIn4[] = u"Zel44WaveIn004";
// The level handle of slot 1 of analog output 0 of card 0, as the library sees it.
constexpr std::uint32_t kOut0Slot1 = 0x801;

// The rows run in order on one handle per device of an operational card; the
// level rows follow one slot from its enable to its disable.
TEST(WireRequests, WithoutAnOpenOnAnOperationalCard) {
  DriverMachine m;
  const TWaveOpenFormat stereo16 = pcm(2, 2, 48000);
  TWaveOpenFormat three_bytes = pcm(2, 3, 48000);
  TWaveOpenFormat too_slow = pcm(2, 2, 3999);
  TWaveOpenFormat not_pcm = stereo16;
  not_pcm.FormatTag = 3;
  const TWaveOpenFormat control_only = pcm(2, 3, 3999, true);
  const Bytes caps = bytes_of(caps_record(6, u"Zel44 Analog Playback 1-2", 0xFFF,
                                  WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_PITCH | WAVECAPS_SAMPLEACCURATE));
  // The first card carries no numeral after the kind.
  const Bytes spdif_caps = bytes_of(caps_record(5, u"Zel44 S/PDIF Record ", 0xF00, WAVECAPS_SAMPLEACCURATE));
  const WireCase cases[] = {
      {"format check: 16-bit stereo at 48 kHz", kOut0, IOCTL_WIO_CHECK_FORMAT, bytes_of(stereo16), 4, words({1}), 4,
       STATUS_SUCCESS},
      {"format check: 3 bytes per sample on the analog group", kOut0, IOCTL_WIO_CHECK_FORMAT, bytes_of(three_bytes), 4,
       words({0}), 4, STATUS_SUCCESS},
      {"format check: below the group's rates", kOut0, IOCTL_WIO_CHECK_FORMAT, bytes_of(too_slow), 4, words({0}), 4,
       STATUS_SUCCESS},
      {"format check: not PCM", kOut0, IOCTL_WIO_CHECK_FORMAT, bytes_of(not_pcm), 4, words({0}), 4, STATUS_SUCCESS},
      {"format check: control-only", kOut0, IOCTL_WIO_CHECK_FORMAT, bytes_of(control_only), 4, words({1}), 4,
       STATUS_SUCCESS},
      {"format check: 3 bytes per sample on S/PDIF", kIn4, IOCTL_WIO_CHECK_FORMAT, bytes_of(three_bytes), 4,
       words({1}), 4, STATUS_SUCCESS},
      {"format check: a short format", kOut0, IOCTL_WIO_CHECK_FORMAT, first(bytes_of(stereo16), 23), 4, {}, 0,
       STATUS_BUFFER_TOO_SMALL},
      {"capabilities: the whole record", kOut0, IOCTL_WIO_GET_DEVCAPS, {}, 84, caps, 84, STATUS_SUCCESS},
      {"capabilities: into a larger buffer", kOut0, IOCTL_WIO_GET_DEVCAPS, {}, 100, caps, 84, STATUS_SUCCESS},
      {"capabilities: the caller's 10 bytes", kOut0, IOCTL_WIO_GET_DEVCAPS, {}, 10, first(caps, 10), 10,
       STATUS_SUCCESS},
      {"capabilities: no buffer", kOut0, IOCTL_WIO_GET_DEVCAPS, {}, 0, {}, 0, STATUS_SUCCESS},
      {"capabilities of the S/PDIF input", kIn4, IOCTL_WIO_GET_DEVCAPS, {}, 84, spdif_caps, 84, STATUS_SUCCESS},
      {"queue empty", kOut0, IOCTL_WIO_QUEUE_EMPTY, {}, 4, words({1}), 4, STATUS_SUCCESS},
      {"queue empty into 3 bytes", kOut0, IOCTL_WIO_QUEUE_EMPTY, {}, 3, {}, 0, STATUS_BUFFER_TOO_SMALL},
      {"position of a closed device", kOut0, IOCTL_WIO_GET_POS, {}, 4, words({0}), 4, STATUS_SUCCESS},
      {"pitch of the analog clock", kOut0, IOCTL_WIO_GET_PITCH, {}, 4, words({0x10000}), 4, STATUS_SUCCESS},
      {"pitch of the S/PDIF clock", kIn4, IOCTL_WIO_GET_PITCH, {}, 4, words({0}), 4, STATUS_SUCCESS},
      {"set the analog pitch to 1.0", kOut0, IOCTL_WIO_SET_PITCH, words({0x10000}), 4, words({1}), 4,
       STATUS_SUCCESS},
      {"set the S/PDIF pitch", kIn4, IOCTL_WIO_SET_PITCH, words({0x18000}), 4, words({0}), 4, STATUS_SUCCESS},
      {"set pitch without its value", kOut0, IOCTL_WIO_SET_PITCH, {}, 4, {}, 0, STATUS_BUFFER_TOO_SMALL},
      {"rate of the analog clock", kOut0, IOCTL_WIO_GET_RATE, {}, 4, words({44100}), 4, STATUS_SUCCESS},
      {"format", kOut0, IOCTL_WIO_GET_FORMAT, {}, 4, words({0}), 4, STATUS_SUCCESS},
      {"set format", kOut0, IOCTL_WIO_SET_FORMAT, words({7}), 0, {}, 0, STATUS_SUCCESS},
      {"set format without its value", kOut0, IOCTL_WIO_SET_FORMAT, {}, 0, {}, 0, STATUS_BUFFER_TOO_SMALL},
      {"level enable", kOut0, IOCTL_WIO_ENABLE_LEVEL, {}, 8, words({1, kOut0Slot1}), 8, STATUS_SUCCESS},
      {"level read", kOut0, IOCTL_WIO_GET_LEVEL, words({kOut0Slot1}), 8, words({0, 0}), 8, STATUS_SUCCESS},
      {"level read of handle 0", kOut0, IOCTL_WIO_GET_LEVEL, words({0}), 8, words({0, 0}), 8, STATUS_SUCCESS},
      {"level read of another device's handle", kIn4, IOCTL_WIO_GET_LEVEL, words({kOut0Slot1}), 8, words({0, 0}), 8,
       STATUS_SUCCESS},
      {"level read into 4 bytes", kOut0, IOCTL_WIO_GET_LEVEL, words({kOut0Slot1}), 4, {}, 0,
       STATUS_BUFFER_TOO_SMALL},
      {"level disable", kOut0, IOCTL_WIO_DISABLE_LEVEL, words({kOut0Slot1}), 0, {}, 0, STATUS_SUCCESS},
      {"level disable without a handle", kOut0, IOCTL_WIO_DISABLE_LEVEL, {}, 0, {}, 0, STATUS_BUFFER_TOO_SMALL},
      {"the same slot again", kOut0, IOCTL_WIO_ENABLE_LEVEL, {}, 8, words({1, kOut0Slot1}), 8, STATUS_SUCCESS},
      {"remove buffer of a closed device", kOut0, IOCTL_WIO_REMOVE_BUFFER, {}, 0, {}, 0, STATUS_CANCELLED},
      {"clear queue of a closed device", kOut0, IOCTL_WIO_CLEAR_QUEUE, {}, 0, {}, 0, STATUS_CANCELLED},
  };
  HANDLE out0 = m.open(kOut0);
  HANDLE in4 = m.open(kIn4);
  for (const WireCase& c : cases) expect(m, std::u16string(c.device) == kOut0 ? out0 : in4, c);
  m.close(in4);
  m.close(out0);
}

// Remove-buffer and clear-queue through the caller's own stream: an empty
// queue gives nothing back; a queued buffer comes back completed.
TEST(WireRequests, RemoveBufferAndClearQueueThroughAStream) {
  DriverMachine m;
  WaveClient out(m, kOut0, pcm(2, 2, 48000));
  ASSERT_EQ(out.result(), STATUS_OK);
  const WireCase empty[] = {
      {"remove buffer of an empty queue", kOut0, IOCTL_WIO_REMOVE_BUFFER, {}, 0, {}, 0, STATUS_SUCCESS},
      {"clear an empty queue", kOut0, IOCTL_WIO_CLEAR_QUEUE, {}, 0, {}, 0, STATUS_SUCCESS},
      {"queue empty", kOut0, IOCTL_WIO_QUEUE_EMPTY, {}, 4, words({1}), 4, STATUS_SUCCESS},
  };
  for (const WireCase& c : empty) expect(m, out.file(), c);
  WaveClient::Buffer& a = out.prepare(Bytes(4 * 480));
  WaveClient::Buffer& b = out.prepare(Bytes(4 * 480));
  out.add(a);
  out.add(b);
  expect(m, out.file(), {"queue holds two", kOut0, IOCTL_WIO_QUEUE_EMPTY, {}, 4, words({0}), 4, STATUS_SUCCESS});
  expect(m, out.file(), {"remove the head", kOut0, IOCTL_WIO_REMOVE_BUFFER, {}, 0, {}, 0, STATUS_SUCCESS});
  m.clock().advance_by(nt::from_ms(5));
  ASSERT_EQ(out.library()->received().size(), 1u);
  EXPECT_EQ(out.library()->received()[0].message.HeaderValue, a.record.HeaderValue);
  EXPECT_EQ(out.library()->received()[0].message.AckWanted, 1u);
  EXPECT_NE(b.add->status(), STATUS_SUCCESS) << "only the head came back";
  expect(m, out.file(), {"clear the rest", kOut0, IOCTL_WIO_CLEAR_QUEUE, {}, 0, {}, 0, STATUS_SUCCESS});
  m.clock().advance_by(nt::from_ms(5));
  ASSERT_EQ(out.library()->received().size(), 2u);
  EXPECT_EQ(out.library()->received()[1].message.HeaderValue, b.record.HeaderValue);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  expect(m, out.file(), {"queue empty again", kOut0, IOCTL_WIO_QUEUE_EMPTY, {}, 4, words({1}), 4, STATUS_SUCCESS});
}

// A card whose bring-up failed has devices, so that user mode can read its
// status, but no clock source bound to them, no groups set up and hardware
// whose memory was never tested: every request that would reach its records
// or hardware without an open is refused, with nothing written and no access
// to the card. The card behind it, never started, the same.
struct FailedCard {
  const char* what;
  void (*plan)(MachineOptions& options);
  int card;               // the card whose devices are asked
  const char16_t* out;    // its analog output 0
  const char16_t* spdif;  // its S/PDIF input
};

const FailedCard kFailedCards[] = {
    {"FPGA never ready (-30)", [](MachineOptions& o) { o.cards[0].faults.fpga_never_ready = true; }, 0,
     u"Zel44WaveOut000", u"Zel44WaveIn004"},
    {"card memory bad (-31)",
     [](MachineOptions& o) {
       o.cards[0].faults.bad_memory_offset = 0x1234;
       o.cards[0].faults.bad_memory_value = 0x5A;
     },
     0, u"Zel44WaveOut000", u"Zel44WaveIn004"},
    {"left at 0 behind a failed card",
     [](MachineOptions& o) {
       o.cards.assign(2, CardPlan{});
       o.cards[0].faults.fpga_never_ready = true;
     },
     1, u"Zel44WaveOut005", u"Zel44WaveIn009"},
};

TEST(WireRequests, RefusedOnACardThatNeverCameUp) {
  const TWaveOpenFormat stereo16 = pcm(2, 2, 48000);
  const ULONG refused_without_input[][2] = {
      {IOCTL_WIO_GET_RATE, 4},     {IOCTL_WIO_GET_FORMAT, 4}, {IOCTL_WIO_GET_DEVCAPS, 84},
      {IOCTL_WIO_QUEUE_EMPTY, 4},  {IOCTL_WIO_GET_POS, 4},    {IOCTL_WIO_GET_PITCH, 4},
      {IOCTL_WIO_ENABLE_LEVEL, 8},
  };
  for (const FailedCard& f : kFailedCards) {
    SCOPED_TRACE(f.what);
    MachineOptions options;
    f.plan(options);
    DriverMachine m(options);
    ASSERT_TRUE(m.loaded());
    for (const char16_t* name : {f.out, f.spdif}) {
      HANDLE h = m.open(name);
      m.card(f.card).clear_access_log();
      for (const auto& [code, output] : refused_without_input) {
        expect(m, h, {"no input", name, code, {}, output, {}, 0, STATUS_INVALID_DEVICE_REQUEST});
      }
      expect(m, h, {"format check", name, IOCTL_WIO_CHECK_FORMAT, bytes_of(stereo16), 4, {}, 0,
                 STATUS_INVALID_DEVICE_REQUEST});
      expect(m, h, {"set pitch", name, IOCTL_WIO_SET_PITCH, words({0x18000}), 4, {}, 0, STATUS_INVALID_DEVICE_REQUEST});
      expect(m, h, {"set format", name, IOCTL_WIO_SET_FORMAT, words({1}), 0, {}, 0, STATUS_INVALID_DEVICE_REQUEST});
      expect(m, h, {"level read", name, IOCTL_WIO_GET_LEVEL, words({0x801}), 8, {}, 0, STATUS_INVALID_DEVICE_REQUEST});
      expect(m, h, {"level disable", name, IOCTL_WIO_DISABLE_LEVEL, words({0x801}), 0, {}, 0,
                 STATUS_INVALID_DEVICE_REQUEST});
      expect(m, h, {"mixer", name, IOCTL_OUT_GET_VOLUME, {}, 4, {}, 0, STATUS_INVALID_DEVICE_REQUEST});
      EXPECT_TRUE(m.card(f.card).access_log().empty()) << "a refused request touched the card";
      // The name and a control-only open still serve: user mode finds the
      // device and reads the card's status.
      std::vector<std::uint8_t> device_name(64, 0);
      auto got = m.call(h, IOCTL_WIO_GET_NAME, nullptr, 0, device_name.data(), 64);
      EXPECT_EQ(got->status(), STATUS_SUCCESS);
      EXPECT_EQ(got->information(), 64u);
      EXPECT_GT(device_name[0], 0);
      m.close(h);
    }
    // A configuration set through the control device is kept for such a
    // card, but programs none of its hardware.
    HANDLE control = m.open(u"Zel44Sys000");
    TCardConfigArray configs{};
    ASSERT_EQ(m.call(control, IOCTL_SYS_GET_CONFIG, nullptr, 0, &configs, sizeof configs)->status(), STATUS_SUCCESS);
    m.card(f.card).clear_access_log();
    EXPECT_EQ(m.call(control, IOCTL_SYS_SET_CONFIG, &configs, sizeof configs)->status(), STATUS_SUCCESS);
    EXPECT_TRUE(m.card(f.card).access_log().empty()) << "the configuration reached the card's hardware";
    m.close(control);
    WaveClient control_only(m, f.out, pcm(2, 2, 48000, true));
    EXPECT_EQ(control_only.result(), STATUS_OK);
    control_only.expect_closes();
  }
}

}  // namespace
}  // namespace zel44::frame
