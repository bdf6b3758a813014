// The requests of the control device, the card devices and the mixer requests
// of the wave devices, sent by a user process to the loaded driver: what they
// return, what they refuse before any handler runs, and the configuration and
// mixer values across a handle's close and an unload and reload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared/card_config.h"
#include "shared/card_identity.h"
#include "shared/ioctl_codes.h"
#include "tests/frame/driver_machine.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame {
namespace {

using testing::card_key;
using testing::CardPlan;
using testing::DriverMachine;
using testing::MachineOptions;

// Starts from a zeroed struct, so if the request is refused the caller gets zeros along with the
// failed expectations, not leftover stack data. The byte count must equal the whole struct: the
// driver answers with every card's record or with none.
TCardConfigArray get_config(DriverMachine& m, HANDLE control) {
  TCardConfigArray configs{};
  auto request = m.call(control, IOCTL_SYS_GET_CONFIG, nullptr, 0, &configs, sizeof configs);
  EXPECT_EQ(request->status(), STATUS_SUCCESS);
  EXPECT_EQ(request->information(), sizeof configs);
  return configs;
}

// Sends a request without input that answers one ULONG. The word starts as 0xDEADBEEF, so after a
// refusal the caller can compare the returned value with that marker to see that nothing was
// written.
ULONG get_word(DriverMachine& m, HANDLE h, ULONG code, NTSTATUS expected = STATUS_SUCCESS) {
  ULONG value = 0xDEADBEEF;
  auto request = m.call(h, code, nullptr, 0, &value, sizeof value);
  EXPECT_EQ(request->status(), expected);
  return value;
}

// Passes no output buffer, so only the status is checked here. A caller that wants to know whether
// the value was stored has to read it back with get_word.
void set_word(DriverMachine& m, HANDLE h, ULONG code, ULONG value, NTSTATUS expected = STATUS_SUCCESS) {
  EXPECT_EQ(m.call(h, code, &value, sizeof value)->status(), expected);
}

// The version is a USHORT, so the request must report two bytes, unlike the four-byte words that
// get_word reads.
TEST(ControlDevice, AnswersVersionReconfigurableAndConfiguration) {
  DriverMachine m;
  HANDLE control = m.open(u"Zel44Sys000");
  USHORT version = 0;
  auto request = m.call(control, IOCTL_SYS_GET_VERSION, nullptr, 0, &version, sizeof version);
  EXPECT_EQ(request->status(), STATUS_SUCCESS);
  EXPECT_EQ(request->information(), 2u);
  EXPECT_EQ(version, kDriverVersion);
  EXPECT_EQ(get_word(m, control, IOCTL_SYS_RECONFIGURABLE), 1u);
  const TCardConfigArray configs = get_config(m, control);
  // One character is enough: the zeroed struct that get_config starts from could not pass this
  // check.
  EXPECT_EQ(configs.Cards[0].RbtFile[0], u'Z') << "card 0's record holds its bitstream name";
  m.close(control);
}

// The configuration is read before and after the table of refused requests, so a set that is
// refused but still stores something would show. Each case also checks the status, a byte count of
// zero and an untouched output buffer.
TEST(ControlDevice, ShortBuffersAndUnknownRequestsAreRefusedBeforeAnyHandler) {
  DriverMachine m;
  HANDLE control = m.open(u"Zel44Sys000");
  const TCardConfigArray before = get_config(m, control);
  // Serves as the input of every case. It is larger than the longest input in the table (687
  // bytes), so no length passed below runs past it.
  std::vector<std::uint8_t> buffer(1024, 0xEE);
  // The two lengths are what the caller passes, not what the request needs; status is the refusal
  // expected for that pair.
  struct Case {
    const char* what;
    ULONG code;
    ULONG input;
    ULONG output;
    NTSTATUS status;
  };
  // The short cases stay close to the limit where the size is plain: 1 byte for the two-byte
  // version, 3 for a four-byte word. The last two cases offer enough room (64 bytes is what a wave
  // device's name takes), so they are refused for their code and not for a length.
  const Case cases[] = {
      {"version into 1 byte", IOCTL_SYS_GET_VERSION, 0, 1, STATUS_BUFFER_TOO_SMALL},
      {"status into 16 bytes", IOCTL_SYS_GET_CARD_STATUS, 0, 16, STATUS_BUFFER_TOO_SMALL},
      {"reconfigurable into 3 bytes", IOCTL_SYS_RECONFIGURABLE, 0, 3, STATUS_BUFFER_TOO_SMALL},
      {"configuration into 687 bytes", IOCTL_SYS_GET_CONFIG, 0, 687, STATUS_BUFFER_TOO_SMALL},
      {"set configuration from 687 bytes", IOCTL_SYS_SET_CONFIG, 687, 0, STATUS_BUFFER_TOO_SMALL},
      {"set configuration without input", IOCTL_SYS_SET_CONFIG, 0, 0, STATUS_BUFFER_TOO_SMALL},
      {"a wave request", IOCTL_WIO_GET_NAME, 0, 64, STATUS_INVALID_DEVICE_REQUEST},
      {"an unknown code", sound_ioctl(0x805), 0, 4, STATUS_INVALID_DEVICE_REQUEST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh buffer of exactly the case's length, so any byte written by a refused request stands
    // out against the 0xEE. For the set cases the length is 0 and the comparison is between two
    // empty vectors.
    std::vector<std::uint8_t> output(c.output, 0xEE);
    auto request = m.call(control, c.code, buffer.data(), c.input, output.data(), c.output);
    EXPECT_EQ(request->status(), c.status);
    EXPECT_EQ(request->information(), 0u);
    EXPECT_EQ(output, std::vector<std::uint8_t>(c.output, 0xEE));
  }
  EXPECT_EQ(m.client().read(control, buffer.data(), 4)->status(), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(m.client().write(control, buffer.data(), 4)->status(), STATUS_INVALID_DEVICE_REQUEST);
  const TCardConfigArray after = get_config(m, control);
  // Compares the whole struct, padding included; this works because get_config has already checked
  // that the driver filled all of it.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a refused set changed the configuration";
  m.close(control);
}

// The control device answers this same code, and four bytes are more than the version needs, so
// the refusal comes from the kind of device and not from the request.
TEST(CardDevice, OpensAndClosesButServesNoRequest) {
  DriverMachine m;
  HANDLE card = m.open(u"Zel44Crd000");
  ULONG word = 0;
  EXPECT_EQ(m.call(card, IOCTL_SYS_GET_VERSION, nullptr, 0, &word, sizeof word)->status(),
            STATUS_INVALID_DEVICE_REQUEST);
  m.close(card);
}

TEST(MixerRequests, ServeTheAnalogDevicesOfAStartedCardOnly) {
  MachineOptions options;
  // Device numbers run on across the cards, five for each direction: 000 to 004 belong to card 0,
  // and 005 is the first of card 1.
  options.cards.assign(2, CardPlan{});
  options.cards[1].faults.interrupt_line_dead = true;  // started, then -26
  DriverMachine m(options);
  HANDLE out0 = m.open(u"Zel44WaveOut000");
  // The two halves of the word differ, so a driver that swapped or merged the channels would not
  // give the same word back.
  set_word(m, out0, IOCTL_OUT_SET_VOLUME, 0x40008000);
  EXPECT_EQ(get_word(m, out0, IOCTL_OUT_GET_VOLUME), 0x40008000u);
  // get_word sends no input, so this set fails on its input length, and the marker coming back
  // shows that the output was left alone.
  EXPECT_EQ(get_word(m, out0, IOCTL_OUT_SET_ROUTING, STATUS_BUFFER_TOO_SMALL), 0xDEADBEEFu) << "needs its input";
  ULONG routing = 1;
  ULONG result = 0;
  EXPECT_EQ(m.call(out0, IOCTL_OUT_SET_ROUTING, &routing, 4, &result, 4)->status(), STATUS_SUCCESS);
  // There are two levels of result: the request itself succeeds, and the driver's own refusal
  // travels in the output word, which is read as a Status.
  EXPECT_EQ(static_cast<Status>(result), ERR_IO);
  m.close(out0);

  // The S/PDIF output opens like the analog ones, but a mixer get and a mixer set are both refused
  // on it.
  HANDLE spdif = m.open(u"Zel44WaveOut004");
  get_word(m, spdif, IOCTL_OUT_GET_VOLUME, STATUS_INVALID_DEVICE_REQUEST);
  set_word(m, spdif, IOCTL_OUT_SET_MUTE, 1, STATUS_INVALID_DEVICE_REQUEST);
  m.close(spdif);

  HANDLE in5 = m.open(u"Zel44WaveIn005");  // card 1: its groups were set up before its check failed
  set_word(m, in5, IOCTL_INP_SET_VOLUME, 0x00030005);
  EXPECT_EQ(get_word(m, in5, IOCTL_INP_GET_VOLUME), 0x00030005u);
  m.close(in5);
}

// What counts is how far the bring-up came. With a dead interrupt line the groups already existed
// and the mixer worked; here the FPGA never becomes ready, and the same kind of request is
// refused.
TEST(MixerRequests, AreRefusedOnACardWhoseBringUpFailed) {
  MachineOptions options;
  options.cards[0].faults.fpga_never_ready = true;
  DriverMachine m(options);
  // The device exists and opens even though its card failed, so the refusals below belong to the
  // requests and not to the handle.
  HANDLE out0 = m.open(u"Zel44WaveOut000");
  for (ULONG code : {IOCTL_OUT_GET_VOLUME, IOCTL_OUT_GET_MUTE, IOCTL_MON_GET_VOLUME, IOCTL_INP_GET_VOLUME}) {
    get_word(m, out0, code, STATUS_INVALID_DEVICE_REQUEST);
  }
  set_word(m, out0, IOCTL_OUT_SET_VOLUME, 0x1234, STATUS_INVALID_DEVICE_REQUEST);
  m.close(out0);
}

// The buffer is 80 bytes, longer than the reply, to tell the fixed size of the answer from the
// length the caller offered.
TEST(WaveDevice, GetNameReturnsExactly64Bytes) {
  DriverMachine m;
  HANDLE in0 = m.open(u"Zel44WaveIn000");
  std::vector<std::uint8_t> name(80, 0xEE);
  auto request = m.call(in0, IOCTL_WIO_GET_NAME, nullptr, 0, name.data(), static_cast<ULONG>(name.size()));
  EXPECT_EQ(request->status(), STATUS_SUCCESS);
  EXPECT_EQ(request->information(), 64u);
  // The name carries its length in the first byte and the text after it. For the text expected
  // here name[0] has to be 23; the bytes behind the text are not looked at.
  const std::string text(reinterpret_cast<const char*>(name.data() + 1), name[0]);
  EXPECT_EQ(text, "Zel44 Analog Record 1-2");
  m.close(in0);
}

TEST(Configuration, ClosingAControlHandleSavesTheMixerOfEveryOperationalCard) {
  MachineOptions options;
  options.cards.assign(2, CardPlan{});
  DriverMachine m(options);
  // No request is sent through this handle. It is open only so that its close at the end can save
  // the mixer values.
  HANDLE control = m.open(u"Zel44Sys000");
  HANDLE out5 = m.open(u"Zel44WaveOut005");
  set_word(m, out5, IOCTL_OUT_SET_VOLUME, 0x11112222);
  // Read while both handles are still open. The value may be missing, since an empty optional also
  // differs from 0x2222, but it must not be the new volume yet, or the check after the close would
  // prove nothing.
  const std::optional<ULONG> before = m.dword(card_key(1), u"Play1Vol");
  EXPECT_NE(before, 0x2222u);
  m.close(out5);
  m.close(control);
  // One volume word becomes two registry values: of 0x11112222 the low half 0x2222 goes to
  // Play1Vol and the high half 0x1111 to Play2Vol. They lie under the key of card 1 because
  // WaveOut005 is that card's first output.
  EXPECT_EQ(m.dword(card_key(1), u"Play1Vol"), 0x2222u);
  EXPECT_EQ(m.dword(card_key(1), u"Play2Vol"), 0x1111u);
}

// Set a configuration and mixer values, unload, load again: the driver
// starts with what it saved.
TEST(Configuration, SurvivesAnUnloadAndReload) {
  DriverMachine m;
  HANDLE control = m.open(u"Zel44Sys000");
  TCardConfigArray configs = get_config(m, control);
  // The two changes go to different groups, so a save or load that handled only the first group
  // would fail the test.
  configs.Cards[0].Groups[0].PlaySync = -1;
  configs.Cards[0].Groups[1].csrcOutput = 2;
  EXPECT_EQ(m.call(control, IOCTL_SYS_SET_CONFIG, &configs, sizeof configs)->status(), STATUS_SUCCESS);
  HANDLE out1 = m.open(u"Zel44WaveOut001");
  set_word(m, out1, IOCTL_OUT_SET_VOLUME, 0x30003000);
  // Only the high half is set, so a save that folded the two channels into one flag would not give
  // this word back.
  set_word(m, out1, IOCTL_OUT_SET_MUTE, 0x00010000);
  // Both handles must be closed before the unload, which the loader refuses while one is open. The
  // control handle goes last because its close saves the mixer values set just before.
  m.close(out1);
  m.close(control);
  ASSERT_EQ(m.unload(), STATUS_SUCCESS);
  ASSERT_EQ(m.load(), STATUS_SUCCESS);

  // The machine keeps its kernel and registry across the unload, so the new driver reads what the
  // old one wrote. The earlier handles are gone, and both devices are opened anew.
  control = m.open(u"Zel44Sys000");
  const TCardConfigArray reloaded = get_config(m, control);
  // PlaySync went in as -1 and only has to come back nonzero, while csrcOutput must come back as
  // the exact number.
  EXPECT_NE(reloaded.Cards[0].Groups[0].PlaySync, 0);
  EXPECT_EQ(reloaded.Cards[0].Groups[1].csrcOutput, 2);
  out1 = m.open(u"Zel44WaveOut001");
  EXPECT_EQ(get_word(m, out1, IOCTL_OUT_GET_VOLUME), 0x30003000u);
  EXPECT_EQ(get_word(m, out1, IOCTL_OUT_GET_MUTE), 0x00010000u);
  m.close(out1);
  m.close(control);
}

}  // namespace
}  // namespace zel44::frame

namespace zel44::frame {
namespace {

using testing::DriverMachine;

// What one meter request gave back. After an enable, words[0] is the driver's own Status and
// words[1] the handle of the slot.
struct LevelAnswer {
  NTSTATUS status;
  ULONG_PTR count;
  std::uint32_t words[2];
};

// Sends the three meter requests, which differ in shape: an enable has no input and 8 bytes of
// output, a read takes the slot's handle and has 8 bytes of output, a disable takes the handle and
// has no output.
LevelAnswer level(DriverMachine& m, HANDLE h, ULONG code, std::uint32_t handle = 0) {
  LevelAnswer a{};
  // Marker words: if they are unchanged after a refused read, nothing was written.
  a.words[0] = a.words[1] = 0xEEEEEEEE;
  const bool with_handle = code != IOCTL_WIO_ENABLE_LEVEL;
  const ULONG output = code == IOCTL_WIO_DISABLE_LEVEL ? 0 : 8;
  auto request = m.call(h, code, with_handle ? &handle : nullptr, with_handle ? 4 : 0, output > 0 ? a.words : nullptr,
                        output);
  a.status = request->status();
  a.count = request->information();
  return a;
}

// A level slot is its enabler's: another handle of the same device can
// neither read nor disable it, while the enabler still can.
TEST(LevelSlots, BelongToTheHandleThatEnabledThem) {
  DriverMachine m;
  HANDLE mine = m.open(u"Zel44WaveIn000");
  HANDLE other = m.open(u"Zel44WaveIn000");
  const LevelAnswer enabled = level(m, mine, IOCTL_WIO_ENABLE_LEVEL);
  ASSERT_EQ(enabled.words[0], static_cast<std::uint32_t>(STATUS_OK));
  const std::uint32_t handle = enabled.words[1];
  EXPECT_EQ(handle, 0x001u) << "the handle as the library sees it";

  const LevelAnswer foreign_read = level(m, other, IOCTL_WIO_GET_LEVEL, handle);
  EXPECT_EQ(foreign_read.status, STATUS_INVALID_HANDLE);
  EXPECT_EQ(foreign_read.count, 0u);
  EXPECT_EQ(foreign_read.words[0], 0xEEEEEEEEu) << "nothing written";
  // The engine check that follows shows that the refusal had no effect: a disable that went
  // through would have stopped the engine, as the enabler's own does further down.
  EXPECT_EQ(level(m, other, IOCTL_WIO_DISABLE_LEVEL, handle).status, STATUS_INVALID_HANDLE);
  EXPECT_TRUE(m.card().engine_running(card::Engine::AnalogRecord)) << "the meter still runs";

  EXPECT_EQ(level(m, mine, IOCTL_WIO_GET_LEVEL, handle).status, STATUS_SUCCESS);
  EXPECT_EQ(level(m, mine, IOCTL_WIO_DISABLE_LEVEL, handle).status, STATUS_SUCCESS);
  EXPECT_FALSE(m.card().engine_running(card::Engine::AnalogRecord)) << "the last meter stopped the idle engine";
  m.close(other);
  m.close(mine);
}

// A program that enabled every slot and ended leaves the device with its
// meters: the cleanup of its handle disables its slots, with what a disable
// does (the idle record engine stops), and the next program gets all sixteen,
// with the same handles.
TEST(LevelSlots, TheCleanupOfAHandleFreesItsSlotsAsDisablesDo) {
  DriverMachine m;
  HANDLE first = m.open(u"Zel44WaveIn001");
  std::vector<std::uint32_t> handles;
  for (int i = 0; i < 16; ++i) {
    const LevelAnswer a = level(m, first, IOCTL_WIO_ENABLE_LEVEL);
    ASSERT_EQ(a.words[0], static_cast<std::uint32_t>(STATUS_OK));
    handles.push_back(a.words[1]);
  }
  // Opened while the first handle still holds all sixteen slots, so one more enable finds none
  // free: the slots are shared by the handles of a device.
  HANDLE second = m.open(u"Zel44WaveIn001");
  EXPECT_EQ(level(m, second, IOCTL_WIO_ENABLE_LEVEL).words[0], static_cast<std::uint32_t>(ERR_NO_MEMORY));
  EXPECT_TRUE(m.card().engine_running(card::Engine::AnalogRecord));
  m.close(first);
  // The second handle's only enable failed and holds no slot, so after this close nothing keeps
  // the record engine running.
  EXPECT_FALSE(m.card().engine_running(card::Engine::AnalogRecord));
  for (int i = 0; i < 16; ++i) {
    const LevelAnswer a = level(m, second, IOCTL_WIO_ENABLE_LEVEL);
    ASSERT_EQ(a.words[0], static_cast<std::uint32_t>(STATUS_OK)) << i;
    EXPECT_EQ(a.words[1], handles[static_cast<std::size_t>(i)]);
  }
  m.close(second);
}

// The S/PDIF input's meters keep the record bitstream wanted: once the handle
// that enabled them is gone, the S/PDIF output's close no longer switches the
// card back to it.
TEST(LevelSlots, MetersOfAClosedHandleNoLongerHoldTheRecordBitstream) {
  DriverMachine m;
  HANDLE meters = m.open(u"Zel44WaveIn004");
  ASSERT_EQ(level(m, meters, IOCTL_WIO_ENABLE_LEVEL).words[0], static_cast<std::uint32_t>(STATUS_OK));
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Record);
  // The meter is not disabled first; the close of the handle alone has to drop it.
  m.close(meters);
  {
    testing::WaveClient out(m, u"Zel44WaveOut004", testing::pcm(2, 2, 48000));
    ASSERT_EQ(out.result(), STATUS_OK);
    EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play);
    out.expect_closes();
  }
  // Had the meter still counted, the output's close would have switched the card back to Record.
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play) << "no meter wants the record bitstream";
}

}  // namespace
}  // namespace zel44::frame
