// The kernel link on card 0 of an enabled library (library client), each sender's
// answer held against what the kernel answers the same request of another client, and
// the lookups of the device tables and the service's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/dev_caps.h"
#include "shared/ioctl_codes.h"
#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

using zel44::GlobCaps;

// Eight lower-case digits with leading zeros, the form in which the library client prints a 32-bit
// word: 1 becomes "00000001".
std::string hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Two client processes run on one machine: `lib_` holds the enabled library, while `raw_` opens
// device handles itself and sends requests straight to the kernel. A test asks the same question
// through both and compares the answers.
class KernelLink : public ::testing::Test {
 protected:
  // The names i0, i4, o0 and o4 become variables of the raw client and are what `kernel` and
  // `kernel_dword` take as `var`. Positions 0 and 4 cover an analog pair and the S/PDIF pair in
  // both directions.
  void SetUp() override {
    ASSERT_EQ(load_and_enable(lib_), 1);
    raw_.ok("file i0 \\\\.\\Zel44WaveIn000 0");
    raw_.ok("file i4 \\\\.\\Zel44WaveIn004 0");
    raw_.ok("file o0 \\\\.\\Zel44WaveOut000 0");
    raw_.ok("file o4 \\\\.\\Zel44WaveOut004 0");
  }
  // Checks the shutdown of every test too: the disable must answer 1 and both processes must end
  // with code 0.
  void TearDown() override {
    EXPECT_EQ(raw_.exit(), 0);
    EXPECT_EQ(proc(lib_, kDrvDisable), 1);
    EXPECT_EQ(lib_.exit(), 0);
  }

  // The kernel's own answer to a request on device `var` of the raw client: the bytes
  // of its output, or nothing when it fails.
  std::optional<std::vector<std::uint8_t>> kernel(const std::string& var, std::uint32_t code,
                                                  const std::string& input, int output) {
    // The request goes out as "ioctl i0 <code> <input hex> <output size>", with "-" for a request
    // that has no input.
    const std::string answer = raw_.command("ioctl " + var + " " + std::to_string(code) + " " + input + " " +
                                            std::to_string(output));
    if (answer.rfind("ok", 0) != 0) return std::nullopt;
    const std::vector<std::string> w = words_of(answer.substr(3));
    // The output is the second word after "ok". A request that succeeds without output gives an
    // empty vector, which callers can tell from the nullopt of a failed one.
    return w.size() > 1 ? bytes_of(w[1]) : std::vector<std::uint8_t>{};
  }
  std::string kernel_dword(const std::string& var, std::uint32_t code) {
    const auto bytes = kernel(var, code, "-", 4);
    // "failed" can't equal a printed word, so a comparison doesn't pass just because the library
    // and the kernel both refused. It also covers an output that isn't exactly four bytes.
    if (!bytes || bytes->size() != 4) return "failed";
    return hex32(static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
                 static_cast<std::uint32_t>((*bytes)[2]) << 16 | static_cast<std::uint32_t>((*bytes)[3]) << 24);
  }

  // Must stay the first member: the initializers of both clients call it, and it has to outlive
  // them on destruction.
  LibraryMachine m_;
  Client lib_ = m_.library_client();
  Client raw_ = m_.test_machine().client();
};

TEST_F(KernelLink, GetNameGivesEachDevicesName) {
  // One card has five devices in each direction: the analog pairs at 0 to 3 and S/PDIF at 4.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lib_.ok("name in " + std::to_string(i)), "1 " + input_name(i));
    EXPECT_EQ(lib_.ok("name out " + std::to_string(i)), "1 " + output_name(i));
  }
}

// The client prints its whole caps buffer, so the test sees both what was written and what was
// left alone. The first `size` bytes must match the kernel's output and the rest must still hold
// the 0x55 fill.
TEST_F(KernelLink, GetDevCapsWritesExactlyTheCallersSizeOfTheKernelsRecord) {
  struct Case {
    const char* lib;
    const char* var;
    std::uint32_t caps;  // the record of shared's table
    std::string name;
  };
  const Case cases[] = {{"in 0", "i0", zel44::inpAnaDevCaps, input_name(0)},
                        {"out 0", "o0", zel44::outAnaDevCaps, output_name(0)},
                        {"in 4", "i4", zel44::inpDigDevCaps, input_name(4)},
                        {"out 4", "o4", zel44::outDigDevCaps, output_name(4)}};
  for (const Case& c : cases) {
    for (int size : {80, 84}) {
      SCOPED_TRACE(std::string(c.lib) + " " + std::to_string(size));
      const std::vector<std::string> w = words_of(lib_.ok(std::string("devcaps ") + c.lib + " " + std::to_string(size)));
      ASSERT_EQ(w.at(0), "1");
      const std::vector<std::uint8_t> bytes = bytes_of(w.at(1));
      // With 80 bytes asked for, the last 20 must be untouched; with 84, the last 16.
      ASSERT_EQ(bytes.size(), 100u);
      const auto kernel_bytes = kernel(c.var, zel44::IOCTL_WIO_GET_DEVCAPS, "-", size);
      ASSERT_TRUE(kernel_bytes);
      EXPECT_TRUE(std::equal(kernel_bytes->begin(), kernel_bytes->end(), bytes.begin()));
      EXPECT_TRUE(std::all_of(bytes.begin() + size, bytes.end(), [](std::uint8_t b) { return b == 0x55; }));
      // Zeroed first because only `size` bytes are copied in. After a copy of 80 bytes, `Support`
      // isn't compared at all, hence the condition on 84 below.
      zel44::DevCapsRecord r{};
      std::memcpy(&r, bytes.data(), static_cast<std::size_t>(size));
      const zel44::DevCapsRecord& shared = GlobCaps.Records[c.caps];
      EXPECT_EQ(r.ManufacturerId, shared.ManufacturerId);
      EXPECT_EQ(r.ProductId, shared.ProductId);
      EXPECT_EQ(r.DriverVersion, shared.DriverVersion);
      EXPECT_EQ(r.Channels, shared.Channels);
      // Widening char by char gives valid UTF-16 because the expected names are plain ASCII.
      EXPECT_EQ(std::u16string(r.Name), std::u16string(c.name.begin(), c.name.end()));
      if (size == 84) {
        EXPECT_EQ(r.Support & zel44::WAVECAPS_VOLUME, shared.Support & zel44::WAVECAPS_VOLUME);
      }
    }
  }
}

// The last argument is the channel count times the one before it: 2 x 2 = 4 and 9 x 2 = 18. The
// nine-channel case is therefore consistent in itself and is refused for its channels, not for a
// wrong product. Acceptance is tested as anything but "0", so no particular nonzero value is
// required.
TEST_F(KernelLink, CheckFormatGivesTheKernelsVerdict) {
  EXPECT_NE(lib_.ok("check out 0 1 2 48000 2 4"), "0");
  EXPECT_NE(lib_.ok("check in 0 1 2 48000 2 4"), "0");
  EXPECT_EQ(lib_.ok("check out 0 1 2 1000 2 4"), "0");   // a rate below the group's
  EXPECT_EQ(lib_.ok("check out 0 1 9 48000 2 18"), "0");  // more channels than a pair has
}

TEST_F(KernelLink, TheDeviceWordsAreTheKernels) {
  struct Case {
    const char* lib;  // the client's command, without the device
    std::uint32_t code;
  };
  const Case cases[] = {{"queue_empty", zel44::IOCTL_WIO_QUEUE_EMPTY}, {"pos", zel44::IOCTL_WIO_GET_POS},
                        {"pitch_get", zel44::IOCTL_WIO_GET_PITCH},     {"rate", zel44::IOCTL_WIO_GET_RATE},
                        {"format_get", zel44::IOCTL_WIO_GET_FORMAT}};
  for (const Case& c : cases) {
    // Only the first element spells out std::pair. The list's element type is deduced from it, and
    // the braces after it convert to that type.
    for (const auto& [dev, var] : {std::pair{"in 0", "i0"}, {"out 0", "o0"}, {"in 4", "i4"}, {"out 4", "o4"}}) {
      EXPECT_EQ(lib_.ok(std::string(c.lib) + " " + dev), "1 " + kernel_dword(var, c.code)) << c.lib << " " << dev;
    }
  }
  EXPECT_EQ(lib_.ok("queue_empty out 0"), "1 00000001");  // nothing queued
  EXPECT_EQ(lib_.ok("format_set out 0 0"), "1");
  for (const auto& [dev, var] : {std::pair{"out 0", "o0"}, {"out 4", "o4"}}) {
    // The input is the little-endian dump of the value given to the library below: bytes 00 00 01
    // 00 are 0x00010000.
    const auto kernel_result = kernel(var, zel44::IOCTL_WIO_SET_PITCH, "00000100", 4);
    ASSERT_TRUE(kernel_result);
    // The library's second word is compared, in decimal, with the first byte of the kernel's
    // output.
    EXPECT_EQ(lib_.ok(std::string("pitch_set ") + dev + " 0x10000"),
              "1 " + std::to_string(static_cast<int>((*kernel_result)[0])));
  }
}

// Each set is read back through the library as a hex word. On device 4, the S/PDIF pair, a get
// must fail and leave the caller's variable at its 0x55555555 fill, so a refusal that still writes
// a value is caught.
TEST_F(KernelLink, AMixerSetIsReadBackAndTheSpdifDevicesRefuseTheMixer) {
  struct Case {
    const char* what;
    const char* dev;
    std::uint32_t value;
    std::uint32_t read_back;
  };
  const Case cases[] = {{"out_volume", "out 0", 0x8000C000, 0x8000C000}, {"out_mute", "out 1", 1, 1},
                        {"mon_volume", "in 2", 0x40002000, 0x40002000},   {"mon_mute", "in 3", 1, 1},
                        {"inp_volume", "in 0", 0x12345678, 0x12345678},   {"inp_routing", "in 2", 0x00010001, 0x00010001},
                        // The card's inputs have no mute of their own: the kernel keeps none.
                        {"inp_mute", "in 1", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lib_.ok(std::string("set ") + c.what + " " + c.dev + " " + std::to_string(c.value)), "1");
    EXPECT_EQ(lib_.ok(std::string("get ") + c.what + " " + c.dev), "1 " + hex32(c.read_back));
  }
  // Only the success is checked here, since no routing was set whose value could be expected.
  EXPECT_EQ(words_of(lib_.ok("get out_routing out 0")).at(0), "1");
  for (const char* what : {"out_volume", "out_mute", "out_routing"}) {
    EXPECT_EQ(lib_.ok(std::string("get ") + what + " out 4"), "0 55555555") << what;
  }
  for (const char* what : {"mon_volume", "mon_mute", "inp_volume", "inp_routing", "inp_mute"}) {
    EXPECT_EQ(lib_.ok(std::string("get ") + what + " in 4"), "0 55555555") << what;
  }
  EXPECT_EQ(lib_.ok("set out_volume out 4 0"), "0");
  // 1431655765 is 0x55555555 in decimal, the same fill as in the refused gets above.
  EXPECT_EQ(lib_.ok("out_set_routing out 4 0"), "0 1431655765");  // the status left as it was
}

TEST_F(KernelLink, LevelMetersAreEnabledReadAndDisabledThroughTheCallersHandle) {
  for (const char* dev : {"in 0", "out 4"}) {
    SCOPED_TRACE(dev);
    // Three words come back: the result, a second word that must be 1 as well, and the meter
    // handle in decimal.
    const std::vector<std::string> enabled = words_of(lib_.ok(std::string("level_enable ") + dev));
    ASSERT_EQ(enabled.size(), 3u);
    EXPECT_EQ(enabled[0], "1");
    EXPECT_EQ(enabled[1], "1");
    const std::string handle = enabled[2];
    EXPECT_NE(handle, "0");
    // The handle variable starts at the fill value, so this shows that the enable really wrote it.
    EXPECT_NE(handle, std::to_string(kUntouched));
    const std::vector<std::string> level = words_of(lib_.ok(std::string("level_get ") + dev + " " + handle));
    EXPECT_EQ(level.at(0), "1");
    // Eight bytes of output, read as two little-endian words.
    EXPECT_EQ(dwords_of(level.at(1)), (std::vector<std::uint32_t>{0, 0}));  // silence, both peaks read
    EXPECT_EQ(lib_.ok(std::string("level_disable ") + dev + " " + handle), "1 0");
  }
}

// With five devices to a card, 5 is the first record of the second card and 19 the last of the
// fourth, while this machine has one card. The bytes 78 56 34 12 read as 0x12345678. The final
// position query on device 0 returns that value, which shows that the planted answer does reach a
// request that is sent, so the two refusals before it mean that none was.
TEST_F(KernelLink, ARequestOnTheRecordOfACardThatIsNotOpenSendsNothing) {
  // Answered in place of the kernel if it were sent at all.
  lib_.ok("ioctl_answer " + std::to_string(zel44::IOCTL_WIO_GET_POS) + " 0 0 78563412");
  EXPECT_EQ(lib_.ok("pos in 5"), "0 55555555");
  EXPECT_EQ(lib_.ok("pos out 19"), "0 55555555");
  EXPECT_EQ(lib_.ok("pos in 0"), "1 12345678");
  EXPECT_EQ(lib_.ok("name out 5"), "0 ");
}

// The first number picks the direction, 0 for inputs and 1 for outputs, and 2 is neither. Index 5
// is one past card 0's devices, and 0xFFFFFFFF would be -1 if it were taken as signed.
TEST_F(KernelLink, FindWaveDeviceRefusesWhatNoOpenCardHolds) {
  EXPECT_EQ(lib_.ok("find 1 5"), "none");
  EXPECT_EQ(lib_.ok("find 2 0"), "none");
  EXPECT_EQ(lib_.ok("find 0 4"), "in 4");
  EXPECT_EQ(lib_.ok("find 1 0"), "out 0");
  EXPECT_EQ(lib_.ok("find 0 0xFFFFFFFF"), "none");
}

TEST(KernelLinkRegistry, WithoutTheServiceKeyTheAccessorHoldsNoKeyAndCreatesNone) {
  MachineSetup s;
  s.kernel = Kernel::NoImageNoService;
  LibraryMachine m(s);
  Client lib = m.library_client();
  // At creation, after the card key's failed open, and its reads.
  EXPECT_EQ(lib.ok("reginf_card 0"), "0 0 0 0");
  // Checked after the accessor has run, since opening a key in a creating mode would have left it
  // behind.
  EXPECT_FALSE(m.control().key_exists(kServiceKey));
  EXPECT_EQ(lib.exit(), 0);
}

TEST(KernelLinkRegistry, WithTheServiceKeyTheAccessorOpensACardsList) {
  // The default setup has the running service and one card, so card 0 has a list to open and card
  // 1 has none.
  LibraryMachine m;
  Client lib = m.library_client();
  EXPECT_EQ(lib.ok("reginf_card 0"), "1 1 1 1");
  EXPECT_EQ(lib.ok("reginf_card 1"), "1 0 1 1");  // no such card: back on the service key
  EXPECT_EQ(lib.exit(), 0);
}

}  // namespace
}  // namespace wavedrv_test
