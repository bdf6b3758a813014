// Streams through the loaded driver, with the kernel client playing the
// library: open, prepare, add, start, the completion messages through the
// mailbox handshake while the simulated card plays or records, reset, close,
// cleanup and cancellation, and the failures of each.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared/card_config.h"
#include "shared/ioctl_codes.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame {
namespace {

using testing::CardPlan;
using testing::DriverMachine;
using testing::MachineOptions;
using testing::pcm;
using testing::WaveClient;

// The tests stream at this rate, apart from one open at 44100 that is meant to conflict. Frame
// counts convert easily: 480 frames are 10 ms, 48000 are one second.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBothMuted = 0x00010001;

// The card's unity state: no line monitoring into the outputs, no DC removal
// on the analog inputs, so samples pass bit-exact.
void unity(DriverMachine& m) {
  // The set request takes the whole configuration, so the current one is read first and sent back
  // with one field changed. Sending a fresh struct would overwrite every other setting with zeros.
  HANDLE control = m.open(u"Zel44Sys000");
  TCardConfigArray configs{};
  m.call(control, IOCTL_SYS_GET_CONFIG, nullptr, 0, &configs, sizeof configs);
  configs.Cards[0].Groups[0].RemoveDc = 0;
  EXPECT_EQ(m.call(control, IOCTL_SYS_SET_CONFIG, &configs, sizeof configs)->status(), STATUS_SUCCESS);
  // Inputs 000 to 003 are the analog ones of card 0; 004 is the S/PDIF input and is left out.
  // Adding i to u'0' builds the name's last digit, which works for one digit only.
  for (int i = 0; i < 4; ++i) {
    HANDLE in = m.open(u"Zel44WaveIn00" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    ULONG muted = kBothMuted;
    EXPECT_EQ(m.call(in, IOCTL_MON_SET_MUTE, &muted, sizeof muted)->status(), STATUS_SUCCESS);
    m.close(in);
  }
  m.close(control);
}

// Makes repeatable 16-bit stereo data, 4 bytes a frame. With seed 0 the first samples are -30000,
// -22081 and -14162, and all values lie between -30000 and 29999. The seed shifts the pattern, so
// buffers that were swapped or played twice do not compare equal. The longest buffer used here,
// 48000 frames, takes i * 7919 to about 760 million, which still fits an int.
std::vector<std::uint8_t> samples_of(std::uint32_t frames, int seed) {
  std::vector<std::uint8_t> bytes(4 * frames);
  for (std::uint32_t i = 0; i < 2 * frames; ++i) {
    const auto s = static_cast<std::int16_t>((static_cast<int>(i) * 7919 + seed * 131) % 60000 - 30000);
    std::memcpy(&bytes[2 * i], &s, 2);
  }
  return bytes;
}

// Moves the virtual clock to the time that card 0 names for this many analog frames. The answer is
// dereferenced at once, so call this only when the card can name such a time, as after a start. A
// test that plays on another card has to ask that card itself.
void advance_frames(DriverMachine& m, std::int64_t frames) {
  m.clock().advance_to(*m.card().time_after_analog_frames(frames));
}

TEST(DriverStreams, PlaysEveryBufferAndDeliversEachWomDoneInOrder) {
  DriverMachine m;
  unity(m);
  m.card().capture_to_memory(1);
  WaveClient out(m, u"Zel44WaveOut001", pcm(2, 2, kRate));
  // The open request stays pending as long as the stream is open, so the outcome of the open is
  // read from the mailbox instead. The request completes only when the open ends, here with the
  // close at the bottom.
  ASSERT_EQ(out.open_request()->status(), STATUS_PENDING);
  ASSERT_EQ(out.result(), STATUS_OK);
  EXPECT_EQ(out.actual_rate(), kRate);
  EXPECT_NE(out.instance(), kNoToken);
  std::vector<std::uint8_t> sent;
  std::vector<WaveClient::Buffer*> buffers;
  for (int i = 0; i < 4; ++i) {
    WaveClient::Buffer& b = out.prepare(samples_of(480, i));
    sent.insert(sent.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(out.add(b)->status(), STATUS_PENDING);
    buffers.push_back(&b);
  }
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  // The four buffers last 1920 frames. The clock goes 1200 frames (25 ms) further, so that the
  // completion of the last one falls within the advance too.
  advance_frames(m, 4 * 480 + 1200);

  const auto& received = out.library()->received();
  ASSERT_EQ(received.size(), 4u);
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].message.MessageCode, WOM_DONE);
    EXPECT_EQ(received[i].message.HeaderValue, buffers[i]->record.HeaderValue);
    EXPECT_EQ(received[i].message.BytesDone, 0u) << "a playback buffer's recorded-bytes count as it came";
    // A buffer that played to its end asks for no acknowledge; one that a reset hands back does.
    EXPECT_EQ(received[i].message.AckWanted, 0u);
    EXPECT_EQ(buffers[i]->add->status(), STATUS_SUCCESS);
  }
  std::vector<std::int16_t> heard = m.card().analog_capture(1);
  // The capture counts 16-bit samples and sent counts bytes, hence the factor 2. The engine runs
  // on past the last buffer, so the capture may be longer, and only the part that was sent is
  // compared.
  ASSERT_GE(heard.size() * 2, sent.size());
  EXPECT_EQ(std::memcmp(heard.data(), sent.data(), sent.size()), 0) << "the card played exactly what was sent";

  // Every buffer has come back by now, so the blocks can be unprepared and the close finds nothing
  // queued that would make it answer busy.
  for (WaveClient::Buffer* b : buffers) EXPECT_EQ(out.unprepare(*b), STATUS_SUCCESS);
  Status closed = 0;
  EXPECT_EQ(out.close(&closed), STATUS_SUCCESS);
  EXPECT_EQ(closed, STATUS_OK);
  EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
}

// The second card of two plays its own streams: its devices reach its own
// card, and the first card's engine stays idle.
TEST(DriverStreams, TheSecondCardPlaysItsOwnStream) {
  MachineOptions options;
  options.cards = {CardPlan{}, CardPlan{}};
  DriverMachine m(options);
  m.card(0).capture_to_memory(1);
  m.card(1).capture_to_memory(1);
  WaveClient out(m, u"Zel44WaveOut006", pcm(2, 2, kRate));
  ASSERT_EQ(out.result(), STATUS_OK);
  WaveClient::Buffer& b = out.prepare(samples_of(960, 7));
  out.add(b);
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  // advance_frames asks card 0, whose engine is idle here, so the time is taken from card 1.
  m.clock().advance_to(*m.card(1).time_after_analog_frames(960 + 1200));
  ASSERT_EQ(out.library()->received().size(), 1u);
  EXPECT_EQ(out.library()->received()[0].message.HeaderValue, b.record.HeaderValue);
  const std::vector<std::int16_t> heard = m.card(1).analog_capture(1);
  ASSERT_GE(heard.size() * 2, b.data.size());
  EXPECT_EQ(std::memcmp(heard.data(), b.data.data(), b.data.size()), 0);
  EXPECT_TRUE(m.card(0).analog_capture(1).empty()) << "the first card played nothing";
}

TEST(DriverStreams, RecordsExactlyWhatTheCardSampledAndDeliversWimData) {
  DriverMachine m;
  unity(m);
  std::vector<std::int32_t> source;
  // Each source value is a 16-bit number times 256, so its low byte is zero and cutting it down to
  // the 16-bit stream loses nothing. Frame 0 is -32768 * 256 twice; in frame 1 the two values are
  // -24849 * 256 and 6425 * 256, so the two channels can be told apart.
  for (int i = 0; i < 997; ++i) {
    source.push_back(((i * 7919) % 65536 - 32768) * 256);
    source.push_back(((i * 104729) % 65536 - 32768) * 256);
  }
  m.card().set_analog_source(2, card::InputSource::Line, card::AudioSource::frames(source, true));
  WaveClient in(m, u"Zel44WaveIn002", pcm(2, 2, kRate));
  ASSERT_EQ(in.result(), STATUS_OK);
  WaveClient::Buffer& b = in.prepare(std::vector<std::uint8_t>(4 * 500, 0xEE));
  // The buffer is queued before the start, so it takes the very first frames recorded. The
  // comparison with the beginning of the ring below relies on this order.
  EXPECT_EQ(in.add(b)->status(), STATUS_PENDING);
  EXPECT_EQ(in.send(IOCTL_WI_ADD), STATUS_SUCCESS);
  EXPECT_EQ(in.send(IOCTL_WI_START), STATUS_SUCCESS);
  // Twice the 500 frames of the buffer. Only one buffer is queued, so however much more is
  // recorded, one message is expected.
  advance_frames(m, 1000);
  const auto& received = in.library()->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message.MessageCode, WIM_DATA);
  EXPECT_EQ(received[0].message.BytesDone, b.data.size());
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  // Compares with the card's own sample memory from the first byte of this input's ring. That
  // holds only while later frames have not overwritten the first ones, so a much longer advance
  // could break it.
  const std::uint8_t* ring = m.card().sample_memory() + card::analog_input_ring(2);
  EXPECT_EQ(std::memcmp(b.data.data(), ring, b.data.size()), 0) << "the buffer holds the recorded frames";
  // Silence on both sides would compare equal as well, so at least one byte has to be nonzero.
  EXPECT_NE(std::count(b.data.begin(), b.data.end(), 0), static_cast<std::ptrdiff_t>(b.data.size()));
  EXPECT_EQ(in.send(IOCTL_WI_RESET), STATUS_SUCCESS);
}

TEST(DriverStreams, ResetReturnsEveryQueuedBufferWithAcknowledgeBeforeItReturns) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.result(), STATUS_OK);
  std::vector<WaveClient::Buffer*> buffers;
  for (int i = 0; i < 3; ++i) {
    // Each buffer lasts one second and the clock moves only 10 ms before the reset, so not even
    // the first has finished and all three are still queued.
    buffers.push_back(&out.prepare(samples_of(48000, i)));
    out.add(*buffers.back());
  }
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  advance_frames(m, 480);
  EXPECT_EQ(out.send(IOCTL_WO_RESET), STATUS_SUCCESS);
  // The clock is not advanced after the reset, so whatever the library has received by now was
  // delivered while the reset request ran.
  const auto& received = out.library()->received();
  ASSERT_EQ(received.size(), 3u) << "every buffer came back before the reset returned";
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i].message.HeaderValue, buffers[i]->record.HeaderValue);
    EXPECT_EQ(received[i].message.AckWanted, 1u);
    EXPECT_EQ(buffers[i]->add->status(), STATUS_SUCCESS);
  }
}

TEST(DriverStreams, OpenFailuresLandInTheMailboxAndLeaveNoOpen) {
  DriverMachine m;
  WaveClient first(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(first.result(), STATUS_OK);
  {
    WaveClient again(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
    // A failed open still completes its request with success. The failure is found only in the
    // mailbox, and no instance token is handed out.
    EXPECT_EQ(again.open_request()->status(), STATUS_SUCCESS);
    EXPECT_EQ(again.result(), ERR_ALREADY_OPEN);
    EXPECT_EQ(again.instance(), kNoToken);
  }
  {
    // Output 001 is free, but the first stream already runs the card at 48000. The mailbox names
    // that rate, so the caller learns which one would be accepted.
    WaveClient other_rate(m, u"Zel44WaveOut001", pcm(2, 2, 44100));
    EXPECT_EQ(other_rate.open_request()->status(), STATUS_SUCCESS);
    EXPECT_EQ(other_rate.result(), ERR_RATE_CONFLICT);
    EXPECT_EQ(other_rate.actual_rate(), kRate);
  }
  {
    // A block alignment that does not match the channels and sample size.
    TWaveOpenFormat bad = pcm(2, 2, kRate);
    // Two channels of two bytes make 4 bytes a frame, so an alignment of 1 contradicts the rest of
    // the format.
    bad.BlockAlign = 1;
    WaveClient misaligned(m, u"Zel44WaveOut002", bad);
    EXPECT_EQ(misaligned.result(), ERR_IO);
    EXPECT_EQ(misaligned.open_request()->status(), STATUS_SUCCESS);
  }
  {
    WaveClient control_only(m, u"Zel44WaveOut000", pcm(2, 2, kRate, true), 2);
    EXPECT_EQ(control_only.result(), STATUS_OK) << "a control-only open beside a stream";
    EXPECT_EQ(control_only.open_request()->status(), STATUS_PENDING);
    // The handle goes without a close request, so the open request ends as cancelled; after a
    // proper close it ends with success.
    control_only.close_handle();
    EXPECT_EQ(control_only.open_request()->status(), STATUS_CANCELLED);
  }
  first.close_handle();
  EXPECT_EQ(first.open_request()->status(), STATUS_CANCELLED);
}

// The S/PDIF pair has one direction at a time, and the switch of the card's
// bitstream that an open in the other direction needs waits until no group of
// the card plays.
TEST(DriverStreams, TheSpdifDirectionAndABusyCardRefuseTheOpen) {
  DriverMachine m;
  {
    WaveClient in(m, u"Zel44WaveIn004", pcm(2, 2, kRate));
    ASSERT_GE(in.result(), ERR_EXTERNAL_RATE) << "open, perhaps with a rate warning";
    WaveClient out(m, u"Zel44WaveOut004", pcm(2, 2, kRate), 1);
    EXPECT_EQ(out.result(), ERR_SPDIF_DIRECTION);
    EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
    // The input has to be gone before the second half of the test, so that the direction conflict
    // no longer applies and the refusal there comes from the playing group.
    in.close_handle();
  }
  WaveClient analog(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 2);
  ASSERT_EQ(analog.result(), STATUS_OK);
  // 4800 frames last 100 ms and the clock moves 10 ms, so the analog group is still playing when
  // the S/PDIF output is opened.
  WaveClient::Buffer& b = analog.prepare(samples_of(4800, 1));
  analog.add(b);
  ASSERT_EQ(analog.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  advance_frames(m, 480);
  {
    WaveClient out(m, u"Zel44WaveOut004", pcm(2, 2, kRate), 3);
    EXPECT_EQ(out.result(), ERR_BUSY) << "the bitstream cannot change under a playing group";
    EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
  }
  // The reset stops the playback, but the analog stream stays open: a playing group holds up the
  // switch, an open one that is idle does not.
  EXPECT_EQ(analog.send(IOCTL_WO_RESET), STATUS_SUCCESS);
  WaveClient out(m, u"Zel44WaveOut004", pcm(2, 2, kRate), 4);
  EXPECT_EQ(out.result(), STATUS_OK) << "once the card is idle the switch goes through";
}

TEST(DriverStreams, EventFailuresGiveMinus57AndMinus59AndCloseTheDeviceAgain) {
  DriverMachine m;
  {
    HANDLE file = m.open(u"Zel44WaveOut003");
    // The open is sent by hand here so that the test controls the event name in the mailbox. The
    // mailbox is the request's output buffer and must outlive it; the request has completed before
    // this scope ends.
    auto mailbox = std::make_unique<OpenMailbox>();
    for (char16_t& c : mailbox->ReadyEventName) c = u'x';  // no terminator in the field
    const TWaveOpenFormat format = pcm(2, 2, kRate);
    auto open = m.start(file, IOCTL_WIO_OPEN, &format, sizeof format, mailbox.get(), sizeof *mailbox);
    EXPECT_EQ(open->status(), STATUS_SUCCESS);
    EXPECT_EQ(mailbox->Slot.Open.OpenResult, ERR_EVENT_CREATE);
    m.close(file);
  }
  {
    HANDLE ready = nullptr;
    // The event exists under the ready name before the open and is already set. The name has to
    // match the one the client passes for this device, or the open would succeed like the last one
    // in this test.
    m.client().create_event(u"RdyZel44WaveOut003a", false, true, &ready);  // already signalled
    WaveClient signalled(m, u"Zel44WaveOut003", pcm(2, 2, kRate));
    EXPECT_EQ(signalled.result(), ERR_EVENT_WAIT);
    EXPECT_EQ(signalled.open_request()->status(), STATUS_SUCCESS);
    m.client().close(ready);
  }
  WaveClient good(m, u"Zel44WaveOut003", pcm(2, 2, kRate), 3);
  EXPECT_EQ(good.result(), STATUS_OK) << "the failed opens left the device closed";
}

TEST(DriverStreams, StreamingRequestsNeedTheCallersOwnOpen) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  HANDLE other = m.open(u"Zel44WaveOut000");
  // The device does have an open stream, but this handle did not open it, so the pause is refused.
  EXPECT_EQ(m.call(other, IOCTL_WO_PAUSE)->status(), STATUS_CANCELLED);
  // This is the real token of the open instance. Knowing it is not enough: the close also has to
  // come through the handle that opened.
  Token32 token = out.instance();
  Status result = 0;
  EXPECT_EQ(m.call(other, IOCTL_WIO_CLOSE, &token, 4, &result, 4)->status(), STATUS_CANCELLED);
  HANDLE closed_device = m.open(u"Zel44WaveOut002");
  EXPECT_EQ(m.call(closed_device, IOCTL_WO_RESTART)->status(), STATUS_CANCELLED);
  // The opposite case: the right handle with a token that is not the one this open was given.
  token = 0x12345;
  EXPECT_EQ(m.call(out.file(), IOCTL_WIO_CLOSE, &token, 4, &result, 4)->status(), STATUS_CANCELLED);
  // The pause works through the opening handle, which shows that neither of the refused closes
  // ended the stream.
  EXPECT_EQ(out.send(IOCTL_WO_PAUSE), STATUS_SUCCESS);
  m.close(other);
  m.close(closed_device);
  EXPECT_EQ(out.open_request()->status(), STATUS_PENDING) << "another handle's cleanup leaves the open alone";
}

TEST(DriverStreams, CloseWithQueuedBuffersIsBusyUntilAReset) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  // The buffer is queued but playback is never started, so a queued buffer alone is enough to keep
  // the device from closing.
  WaveClient::Buffer& b = out.prepare(samples_of(48000, 1));
  out.add(b);
  Status result = 0;
  // The request succeeds and the refusal is in the answer word. The open remains as it was, so the
  // caller can reset and close again.
  EXPECT_EQ(out.close(&result), STATUS_SUCCESS);
  EXPECT_EQ(result, ERR_BUSY);
  EXPECT_EQ(out.open_request()->status(), STATUS_PENDING);
  // The reset hands the buffer back and its add request ends with success; with the queue empty,
  // the same close goes through.
  EXPECT_EQ(out.send(IOCTL_WO_RESET), STATUS_SUCCESS);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  EXPECT_EQ(out.close(&result), STATUS_SUCCESS);
  EXPECT_EQ(result, STATUS_OK);
  EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
}

TEST(DriverStreams, ClosingTheHandleCancelsQueuedBuffersWithoutMessages) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  WaveClient::Buffer& a = out.prepare(samples_of(48000, 1));
  WaveClient::Buffer& b = out.prepare(samples_of(48000, 2));
  out.add(a);
  out.add(b);
  // Playback has begun, so the close of the handle has to deal with a buffer in play as well as
  // one still waiting.
  out.send(IOCTL_WO_WRITE, 1, true);
  out.close_handle();
  EXPECT_EQ(a.add->status(), STATUS_CANCELLED);
  EXPECT_EQ(b.add->status(), STATUS_CANCELLED);
  // A reset delivers a message for each buffer and ends the add requests with success. The cleanup
  // of a handle cancels them instead and sends nothing.
  EXPECT_TRUE(out.library()->received().empty());
  EXPECT_EQ(out.open_request()->status(), STATUS_CANCELLED);
  WaveClient again(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
  EXPECT_EQ(again.result(), STATUS_OK) << "the device was closed";
}

TEST(DriverStreams, CancellingTheOpenRequestClosesTheOpen) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.open_request()->status(), STATUS_PENDING);
  // The open request is the only one pending on this handle, hence the count of 1.
  EXPECT_EQ(m.client().cancel_io(out.file()), 1u);
  // The cancellation is finished by a delayed work item, which is run here before the status is
  // read and the device is opened again.
  m.kernel().run_delayed_work();
  EXPECT_EQ(out.open_request()->status(), STATUS_CANCELLED);
  WaveClient again(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
  EXPECT_EQ(again.result(), STATUS_OK);
}

TEST(DriverStreams, ALibraryThatNeverSignalsReadyLeavesNoRequestPending) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  out.library()->signals_ready = false;
  // The first ready was signalled at start: one message goes through.
  std::vector<WaveClient::Buffer*> buffers;
  // The three buffers hold 240 frames, 5 ms each. The advance of a full second below goes far
  // beyond their end, which leaves time for the waits on the ready event to run out.
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(&out.prepare(samples_of(240, i)));
    out.add(*buffers.back());
  }
  out.send(IOCTL_WO_WRITE, 1, true);
  advance_frames(m, 48000);
  // All that is asked of every buffer is that its request has ended. The statuses differ, since
  // the first message still gets through and the last one is lost.
  for (WaveClient::Buffer* b : buffers) EXPECT_NE(b->add->status(), STATUS_PENDING);
  EXPECT_EQ(buffers[2]->add->status(), STATUS_CANCELLED) << "its message was lost";
  out.close_handle();
  EXPECT_EQ(out.open_request()->status(), STATUS_CANCELLED);
}

// The open reports the reason for the card's failure in its mailbox. A control-only open of the
// same device succeeds, so the refusal depends on the kind of open and not on the device.
TEST(DriverStreams, StreamingOpensAreRefusedOnACardThatIsNotOperational) {
  MachineOptions options;
  options.cards[0].faults.interrupt_line_dead = true;
  DriverMachine m(options);
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  EXPECT_EQ(out.result(), ERR_NO_INTERRUPT);
  EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
  WaveClient control_only(m, u"Zel44WaveOut000", pcm(2, 2, kRate, true), 1);
  EXPECT_EQ(control_only.result(), STATUS_OK);
}

// A bitstream switch that fails leaves the card's groups inactive, so no
// stream opened then would ever have a buffer completed: streaming opens are
// refused with -30 until a later switch succeeds, control-only opens still go
// through, and afterwards a stream plays again.
TEST(DriverStreams, AFailedBitstreamSwitchRefusesStreamingOpensUntilASwitchSucceeds) {
  DriverMachine m;
  // The fault is set only after the driver has loaded, so the bring-up succeeded and it is the
  // later switch that fails. The faults are copied and one field is changed, which keeps the
  // others as they were when the copy is written back.
  card::CardFaults faults = m.card().faults();
  faults.fpga_never_ready = true;
  m.card().set_faults(faults);
  {
    WaveClient spdif(m, u"Zel44WaveIn004", pcm(2, 2, kRate));
    EXPECT_EQ(spdif.result(), ERR_FPGA);
  }
  {
    // An analog output asks for no switch of its own; this open is refused because of the failed
    // switch before it.
    WaveClient analog(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
    EXPECT_EQ(analog.result(), ERR_FPGA);
    EXPECT_EQ(analog.open_request()->status(), STATUS_SUCCESS);
    EXPECT_EQ(analog.instance(), kNoToken);
    WaveClient control_only(m, u"Zel44WaveOut000", pcm(2, 2, kRate, true), 2);
    EXPECT_EQ(control_only.result(), STATUS_OK);
  }
  // Clearing the fault does not bring the groups back by itself. That takes a switch that
  // succeeds, which the next S/PDIF open sets off.
  faults.fpga_never_ready = false;
  m.card().set_faults(faults);
  {
    WaveClient spdif(m, u"Zel44WaveIn004", pcm(2, 2, kRate), 3);
    EXPECT_GE(spdif.result(), ERR_EXTERNAL_RATE) << "the switch goes through, perhaps with a rate warning";
    spdif.close_handle();
  }
  WaveClient analog(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 4);
  ASSERT_EQ(analog.result(), STATUS_OK);
  WaveClient::Buffer& b = analog.prepare(samples_of(480, 3));
  analog.add(b);
  EXPECT_EQ(analog.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  advance_frames(m, 480 + 1200);
  ASSERT_EQ(analog.library()->received().size(), 1u);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
}

TEST(DriverStreams, BuffersAreCheckedAgainstWhatWasLockedAndAddedOnce) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  WaveClient::Buffer& b = out.prepare(samples_of(480, 0));
  // A header that claims more than the request locked plays only what is there.
  b.record.Header.BufferLength = 1u << 30;
  // The header claims 1 << 30 bytes while the request locks the 1920 bytes of data. The add is
  // accepted and played, and the check for anomalies further down shows that the card met nothing
  // odd on the way.
  EXPECT_EQ(out.add(b)->status(), STATUS_PENDING);
  // The copy lies at another address but names the same prepared block, so the second add is
  // recognised by the block and not by the header's location.
  TKernelWaveHeader twice = b.record.Header;
  auto second = m.start(out.file(), IOCTL_WIO_ADD_BUFFER, &twice, sizeof twice, b.data.data(),
                        static_cast<ULONG>(b.data.size()));
  EXPECT_EQ(second->status(), STATUS_INVALID_PARAMETER) << "a block already queued";
  EXPECT_EQ(out.unprepare(b), STATUS_SUCCESS);  // refused inside: it is queued
  out.send(IOCTL_WO_WRITE, 1, true);
  advance_frames(m, 2000);
  // One message, although the block was added twice and an unprepare was tried in between: neither
  // attempt disturbed the buffer already queued.
  ASSERT_EQ(out.library()->received().size(), 1u);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  EXPECT_TRUE(m.card().anomalies().empty());

  WaveClient::Buffer& negative = out.prepare(samples_of(16, 0));
  // Read as a signed 32-bit number this length is negative. It is refused outright, whereas the
  // huge positive length above was accepted.
  negative.record.Header.BufferLength = 0x80000000u;
  EXPECT_EQ(out.add(negative)->status(), STATUS_INVALID_PARAMETER);
  TKernelWaveHeader stranger = negative.record.Header;
  // Reserved is what ties a header to its prepared block, and no block goes by this value. The
  // length is set to 64, matching the data passed, so that the refusal can come only from
  // Reserved.
  stranger.Reserved = 0x7777;
  stranger.BufferLength = 64;
  EXPECT_EQ(m.start(out.file(), IOCTL_WIO_ADD_BUFFER, &stranger, 32, b.data.data(), 64)->status(),
            STATUS_INVALID_HANDLE);
}

// One open holds at most 1024 prepared blocks: the next prepare is refused
// until one is unprepared. The limit is the open's own; another open prepares
// as before, and everything prepared is freed with the opens (the unload finds
// no pool left).
TEST(DriverStreams, AnOpenPreparesAtMost1024Blocks) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.result(), STATUS_OK);
  std::vector<WaveClient::Buffer*> blocks;
  for (int i = 0; i < 1024; ++i) blocks.push_back(&out.prepare(std::vector<std::uint8_t>(4)));
  // Sends the prepare request directly because a refusal is expected and must be seen as a status;
  // the client's own prepare returns a buffer. The same record serves as input and output.
  auto prepare = [&](WaveClient& client) {
    TPrepareRecord record{};
    record.Header.BufferLength = 4;
    record.InstanceHandle = client.instance();
    return m.call(client.file(), IOCTL_WIO_PREPARE, &record, sizeof record, &record, sizeof record)->status();
  };
  EXPECT_EQ(prepare(out), STATUS_INSUFFICIENT_RESOURCES);
  // Asked a second time, to show that a refused prepare leaves the limit where it was.
  EXPECT_EQ(prepare(out), STATUS_INSUFFICIENT_RESOURCES);

  // One block out and one in brings the count back to 1024, so the first prepare after this
  // succeeds and the second is refused again.
  EXPECT_EQ(out.unprepare(*blocks.back()), STATUS_SUCCESS);
  EXPECT_EQ(prepare(out), STATUS_SUCCESS);
  EXPECT_EQ(prepare(out), STATUS_INSUFFICIENT_RESOURCES);

  // Opened while the first open is still full, so a limit shared between opens would refuse the
  // prepare below.
  WaveClient other(m, u"Zel44WaveOut001", pcm(2, 2, kRate), 1);
  ASSERT_EQ(other.result(), STATUS_OK);
  EXPECT_EQ(prepare(other), STATUS_SUCCESS);
}

}  // namespace
}  // namespace zel44::frame
