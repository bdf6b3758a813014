// The card configuration and the mixer across a restart: what one machine
// stores in the registry hive and the next one, booted on that hive, loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_configuration.h"
#include "platform/nt/kernel_api.h"
#include "platform/nt/registry.h"
#include "shared/input_routing.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;

// A hive that outlives the machines of one test.
class Restart : public ::testing::Test {
 protected:
  // The process id and test name keep concurrent runs off each other's hive, and the first
  // remove_all clears what an earlier process with the same id may have left.
  Restart() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("zel44-restart-" + std::to_string(::getpid()) + "-" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Machines are locals of the test body, so they are gone, with their last save, before the
  // directory is removed.
  ~Restart() override { std::filesystem::remove_all(dir_); }

  // Each call names the same hive file, which is what makes the second machine of a test a restart
  // of the first.
  MachineOptions options(int cards = 1) const {
    MachineOptions options;
    options.cards.resize(static_cast<std::size_t>(cards));
    options.hive_path = dir_ / "system.hive";
    return options;
  }

  // The values in card n's key, by name.
  static std::map<std::u16string, std::vector<std::uint8_t>> stored_values(FrameMachine& m, int n) {
    std::map<std::u16string, std::vector<std::uint8_t>> values;
    nt::Registry::KeyRef key;
    // A key that does not open gives an empty map, just like a key without values.
    if (m.kernel().registry().open(nullptr, m.instance(n)->registry_path.Buffer, key) != STATUS_SUCCESS) {
      return values;
    }
    std::u16string name;
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    for (ULONG i = 0; m.kernel().registry().enum_value(key, i, name, type, data) == STATUS_SUCCESS; ++i) {
      values[name] = data;
    }
    return values;
  }

  std::filesystem::path dir_;
};

core::DevStruc* input(FrameMachine& m, int pair) { return m.card_struc()->groups[core::kGroupAnalog]->inputs[pair]; }
core::DevStruc* output(FrameMachine& m, int pair) { return m.card_struc()->groups[core::kGroupAnalog]->outputs[pair]; }

// Everything the mixer answers, pair by pair.
std::vector<std::uint32_t> mixer_answers(FrameMachine& m) {
  std::vector<std::uint32_t> answers;
  for (int p = 0; p < 4; ++p) {
    for (auto get : {core::outGetVolume, core::outGetMute, core::monGetVolume, core::monGetMute, core::inpGetVolume,
                     core::inpGetRouting}) {
      // A getter that writes nothing leaves this marker in the answers instead of an indeterminate
      // word.
      std::uint32_t word = 0xDEADBEEF;
      get(input(m, p), &word);
      answers.push_back(word);
    }
  }
  return answers;
}

// The mixer's registers of every codec.
std::vector<std::uint8_t> mixer_registers(FrameMachine& m) {
  std::vector<std::uint8_t> regs;
  for (int k = 0; k < 4; ++k) {
    const auto file = m.card().codec_registers(k);
    // By channel parity within the codec's pair: 0x00 and 0x01 hold source and gain, 0x02 and 0x03
    // the CD monitor, 0x06 and 0x07 playback, 0x10 and 0x11 the microphone monitor, 0x12 and 0x13
    // the line monitor.
    for (int r : {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13}) {
      regs.push_back(file[static_cast<std::size_t>(r)]);
    }
  }
  return regs;
}

// The volume and mute words have unlike halves, so channels swapped between save and load would
// change the answers. For example, 0x00010000 mutes just the second channel of output pair 1.
void set_every_kind_of_mixer_value(FrameMachine& m) {
  core::outSetVolume(output(m, 0), 0x12345678);
  core::outSetMute(output(m, 1), 0x00010000);
  core::inpSetRouting(input(m, 1), routing_to_word({kSourceCd, 1, kSourceMicrophone, 1}));
  core::inpSetVolume(input(m, 1), 0xA000B000);
  core::monSetVolume(input(m, 1), 0x11112222);
  core::monSetMute(input(m, 1), 0x00000001, 0);
  core::inpSetRouting(input(m, 2), routing_to_word({kSourceMicrophone, 0, kSourceLine, 5}));
  core::inpSetVolume(input(m, 2), 0x00004321);
  core::monSetVolume(input(m, 3), 0x0000FFFF);
  core::inpSetRouting(input(m, 3), routing_to_word({kSourceLine, 0, kSourceLine, 0}));
}

// A record as the settings dialog sends it: -1 for true, every word used.
TCardConfig user_record() {
  TCardConfig r = core::DefaultConfig;
  r.StartApp = 0;
  r.CardSync = -1;
  r.Reserved1[0] = 5;
  // The copy takes the size of the field, so the literal must be at least that long: 12 units with
  // its terminator, 24 bytes.
  std::memcpy(r.RbtFile, u"Zel44dr.rbt", sizeof r.RbtFile);
  r.MsgRate = -1;
  r.Groups[0].PlaySync = -1;
  r.Groups[0].RemoveDc = 0;
  r.Groups[1].RemoveDc = -1;
  r.Groups[1].GroupSync = 0;
  r.Groups[1].csrcInput = 1;
  r.ClockSources[1].csrcDefaultRate = 48000;
  r.ClockSources[2].csrcSynced = 0;
  r.Latency = 20;
  r.RestrictedRes = 1;
  r.Reserved2[4] = 9;
  return r;
}

// What a record set by user mode reads as after a restart.
TCardConfig after_restart(TCardConfig r) {
  // Flags come back as 0 or 1, so the dialog's -1 reads as 1. PlaySync and RemoveDc below are set
  // to 1 outright, which fits only records that had them nonzero, as user_record does.
  r.CardSync = r.CardSync != 0 ? 1 : 0;
  r.MsgRate = r.MsgRate != 0 ? 1 : 0;
  r.Groups[0].PlaySync = 1;
  r.Groups[1].RemoveDc = 1;
  // From here on come the fields that do not survive: the file name returns to its default and the
  // others to zero, so a Latency of 20 reads as 0.
  std::memcpy(r.RbtFile, core::DefaultConfig.RbtFile, sizeof r.RbtFile);
  std::memset(r.Reserved1, 0, sizeof r.Reserved1);
  r.WriteIsPlayCursor = r.Latency = r.RestrictedRate = r.RestrictedRes = 0;
  std::memset(r.Reserved2, 0, sizeof r.Reserved2);
  return r;
}

// Compares reserved words too, so a stray value in a field that no test names also fails.
bool same_bytes(const TCardConfig& a, const TCardConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Restart, ConfigurationAndMixerComeBack) {
  std::vector<std::uint32_t> answers;
  std::vector<std::uint8_t> registers;
  {
    // The inner scope ends this machine, and so runs its unload's save, before the next machine
    // opens the hive.
    FrameMachine m(options(2));
    ASSERT_EQ(m.BringUp(0), STATUS_OK);
    ASSERT_EQ(m.BringUp(1), STATUS_OK);
    set_every_kind_of_mixer_value(m);
    TCardConfigArray set{};
    set.Cards[0] = user_record();
    set.Cards[1] = user_record();
    // One call through card 0 carries the records of both cards.
    core::DriverSetConfig(m.card_struc(0), &set);
    TCardConfigArray got{};
    core::DriverGetConfig(m.card_struc(0), &got);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0) << "until the restart the array is what was set";
    // A mixer change after the set reaches the registry with the unload's save.
    core::outSetVolume(output(m, 3), 0x0000ABCD);
    // Taken after the last mixer change, since the unload saves that state and the next machine
    // has to match it.
    answers = mixer_answers(m);
    registers = mixer_registers(m);
    EXPECT_EQ(stored_values(m, 1).count(u"CardSync"), 0u) << "the last card has no card to join";
  }
  FrameMachine m(options(2));
  // CfgData is already filled when the machine is constructed; no card has been brought up yet.
  EXPECT_TRUE(same_bytes(core::CfgData.Cards[0], after_restart(user_record())));
  TCardConfig last = after_restart(user_record());
  // CardSync was set for both cards, but it comes back as 0 on the last one.
  last.CardSync = 0;
  EXPECT_TRUE(same_bytes(core::CfgData.Cards[1], last));
  EXPECT_TRUE(same_bytes(core::CfgData.Cards[2], TCardConfig{}));
  ASSERT_EQ(m.BringUp(0), STATUS_OK);
  EXPECT_EQ(mixer_answers(m), answers);
  EXPECT_EQ(mixer_registers(m), registers);
  // The configuration is applied to the card again.
  EXPECT_EQ(m.card_struc()->groups[core::kGroupAnalog]->PlaySync, 1u);
  EXPECT_EQ(m.card_struc()->groups[core::kGroupAnalog]->RemoveDc, 0u);
  // The loaded record has RemoveDc set for Groups[1], yet the S/PDIF group itself is expected to
  // keep it off.
  EXPECT_EQ(m.card_struc()->groups[core::kGroupSpdif]->RemoveDc, 0u);
  EXPECT_EQ(m.card_struc()->CardSync, 1u);
}

TEST_F(Restart, ACardThatNeverBecameOperationalStoresNothing) {
  {
    FrameMachine m(options());
    ASSERT_EQ(m.start_card(), STATUS_OK);  // started, but its interrupt never checked
    set_every_kind_of_mixer_value(m);
    TCardConfigArray set{};
    set.Cards[0] = user_record();
    core::DriverSetConfig(m.card_struc(), &set);
    // Tries the save directly; the end of the scope then tries it again through the unload.
    core::SaveConfiguration(m.card_struc());
    EXPECT_TRUE(stored_values(m, 0).empty());
  }
  FrameMachine m(options());
  // Looks again after the first machine's unload, which must not have written anything either.
  EXPECT_TRUE(stored_values(m, 0).empty());
  TCardConfig defaults = core::DefaultConfig;
  // With nothing stored, StartApp is expected to load as 1, whatever DefaultConfig holds.
  defaults.StartApp = 1;
  EXPECT_TRUE(same_bytes(core::CfgData.Cards[0], defaults));
}

// A stored value that is not a 4-byte DWORD is missing and gives its default;
// a DWORD beside it is read.
TEST_F(Restart, ValuesOfAnotherTypeAreMissing) {
  {
    // This machine only provides the key. Its card is never brought up, so its unload does not
    // overwrite the values planted here.
    FrameMachine m(options());
    PCWSTR key = m.instance()->registry_path.Buffer;
    char16_t text[] = u"0";
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::uint8_t two[2] = {1, 0};
    ULONG seven = 7;
    // The string with its terminator is exactly 4 bytes, so only the type tells it from a DWORD.
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"grp0_PlaySync", REG_SZ, text, sizeof text),
              STATUS_SUCCESS);
    // Right size but wrong type: taken as a number it would give a rate of 0 instead of the 44100
    // expected below.
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"csrc0_csrcDefaultRate", REG_BINARY, bytes, 4),
              STATUS_SUCCESS);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"Play1Vol", REG_BINARY, two, 2), STATUS_SUCCESS);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"MsgRate", REG_DWORD, &seven, 4), STATUS_SUCCESS);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key, u"Play2Mute", REG_DWORD, &seven, 4), STATUS_SUCCESS);
  }
  FrameMachine m(options());
  EXPECT_EQ(core::CfgData.Cards[0].Groups[0].PlaySync, 1);
  EXPECT_EQ(core::CfgData.Cards[0].ClockSources[0].csrcDefaultRate, 44100);
  // The stored 7 is a valid DWORD and counts as true, so it loads as 1.
  EXPECT_EQ(core::CfgData.Cards[0].MsgRate, 1);
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  std::uint32_t volume = 0;
  std::uint32_t mute = 0;
  core::outGetVolume(output(m, 0), &volume);
  core::outGetMute(output(m, 0), &mute);
  // Play1Vol was rejected and Play2Vol was never stored, so both halves show the default 0xFFFF.
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  // The high half is the second channel, where Play2Mute's 7 reads as 1; the first channel has no
  // stored mute and stays 0.
  EXPECT_EQ(mute, 0x00010000u);
}

}  // namespace
}  // namespace zel44::frame
