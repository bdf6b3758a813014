// The end of an open and of its messages through the loaded driver: a close
// while messages are still on their way, a reset beside an earlier open that
// is still closing, messages the library was late for, a cancelled open and
// the unload right after it, and the limits that keep one program from
// denying the card to the others. On the virtual clock, with the kernel
// client playing the library.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/nt/pool.h"
#include "platform/nt/work_queues.h"
#include "shared/ioctl_codes.h"
#include "shared/wave_header.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame {
namespace {

using nt::from_ms;
using testing::DriverMachine;
using testing::pcm;
using testing::WaveClient;

constexpr std::uint32_t kRate = 48000;

std::vector<std::uint8_t> frames_of(std::uint32_t frames) { return std::vector<std::uint8_t>(4 * frames, 0x11); }

// A buffer comes back with acknowledge wanted; the library takes the message
// but never acknowledges, so the delivery waits half a second after it. A
// close sent meanwhile (by another thread of the program) must not answer 1
// while the delivery still holds the open: the library would free the
// mailbox the delivery's open request still writes. It answers busy, and the
// next close, once the delivery has ended, releases the open.
TEST(DriverClose, AnswersBusyWhileAMessageIsStillOnItsWay) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.result(), STATUS_OK);
  out.library()->acknowledges = false;
  WaveClient::Buffer& b = out.prepare(frames_of(480));
  out.add(b);
  bool closed_during = false;
  Status during = 0;
  bool open_done_then = true;
  out.library()->on_poll = [&](nt::Nanoseconds) {
    if (!closed_during && out.library()->delivered() == 1) {
      closed_during = true;
      EXPECT_EQ(out.close(&during), STATUS_SUCCESS);
      open_done_then = out.open_request()->done();
    }
  };
  EXPECT_EQ(out.send(IOCTL_WIO_REMOVE_BUFFER), STATUS_SUCCESS);
  m.clock().advance_by(from_ms(2000));
  ASSERT_TRUE(closed_during);
  EXPECT_EQ(during, ERR_BUSY);
  EXPECT_FALSE(open_done_then) << "the open request was still pending";
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  out.library()->on_poll = nullptr;
  out.expect_closes();
}

// Buffers that finished before the close still have their messages
// delivered. Two buffers come back at once; while the first message lies in
// the mailbox, not yet taken by the library, another thread of the program
// closes. The close answers busy (the second message is still to be
// delivered), both messages arrive, and the next close releases the open.
TEST(DriverClose, DropsNoMessageOfABufferThatFinished) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.result(), STATUS_OK);
  WaveClient::Buffer& a = out.prepare(frames_of(4800));
  WaveClient::Buffer& b = out.prepare(frames_of(4800));
  out.add(a);
  out.add(b);
  bool closed = false;
  Status during = 0;
  out.library()->on_poll = [&](nt::Nanoseconds) {
    if (!closed && out.library()->delivered() == 0 && out.mailbox().Slot.Message.HeaderValue == a.record.HeaderValue) {
      closed = true;
      EXPECT_EQ(out.close(&during), STATUS_SUCCESS);
    }
  };
  EXPECT_EQ(out.send(IOCTL_WIO_CLEAR_QUEUE), STATUS_SUCCESS);
  m.clock().advance_by(from_ms(2000));
  ASSERT_TRUE(closed);
  EXPECT_EQ(during, ERR_BUSY);
  ASSERT_EQ(out.library()->received().size(), 2u);
  EXPECT_EQ(out.library()->received()[0].message.HeaderValue, a.record.HeaderValue);
  EXPECT_EQ(out.library()->received()[1].message.HeaderValue, b.record.HeaderValue);
  EXPECT_EQ(a.add->status(), STATUS_SUCCESS);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  out.library()->on_poll = nullptr;
  out.expect_closes();
}

// A recording whose library was a moment late loses its message, but its
// add-buffer request still says how many bytes the buffer holds.
TEST(DriverMessages, ADroppedMessageCompletesItsRequestWithTheBytesDone) {
  DriverMachine m;
  WaveClient in(m, u"Zel44WaveIn001", pcm(2, 2, kRate));
  ASSERT_EQ(in.result(), STATUS_OK);
  in.take_the_first_ready();
  WaveClient::Buffer& b = in.prepare(frames_of(500));
  in.add(b);
  EXPECT_EQ(in.send(IOCTL_WI_ADD), STATUS_SUCCESS);
  EXPECT_EQ(in.send(IOCTL_WI_START), STATUS_SUCCESS);
  m.clock().advance_to(*m.card().time_after_analog_frames(1000));
  m.clock().advance_by(from_ms(600));
  ASSERT_TRUE(b.add->done());
  EXPECT_EQ(b.add->status(), STATUS_CANCELLED);
  EXPECT_EQ(b.add->information(), b.data.size());
  EXPECT_TRUE(in.library()->received().empty());
  EXPECT_EQ(in.send(IOCTL_WI_RESET), STATUS_SUCCESS);
}

// An earlier open of the device whose close answered busy stays in the
// device's list after its last message; a reset of the next open must wait
// for that open's own returned buffers, not for the earlier one.
TEST(DriverReset, WaitsForTheCallersOwnStream) {
  DriverMachine m;
  {
    WaveClient first(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
    ASSERT_EQ(first.result(), STATUS_OK);
    first.library()->acknowledges = false;
    first.add(first.prepare(frames_of(480)));
    bool closed = false;
    first.library()->on_poll = [&](nt::Nanoseconds) {
      if (!closed && first.library()->delivered() == 1) {
        closed = true;
        Status r = 0;
        first.close(&r);
        EXPECT_EQ(r, ERR_BUSY);
      }
    };
    first.send(IOCTL_WIO_REMOVE_BUFFER);
    m.clock().advance_by(from_ms(2000));
    ASSERT_TRUE(closed);
    first.library()->on_poll = nullptr;
    // Its handle stays open: the open stays listed, closing, with nothing pending.

    WaveClient second(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
    ASSERT_EQ(second.result(), STATUS_OK) << "the device itself was closed";
    std::vector<WaveClient::Buffer*> buffers;
    for (int i = 0; i < 3; ++i) {
      buffers.push_back(&second.prepare(frames_of(48000)));
      second.add(*buffers.back());
    }
    EXPECT_EQ(second.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
    m.clock().advance_by(from_ms(10));
    EXPECT_EQ(second.send(IOCTL_WO_RESET), STATUS_SUCCESS);
    EXPECT_EQ(second.library()->received().size(), 3u) << "every returned buffer came back before the reset returned";
    for (WaveClient::Buffer* b : buffers) EXPECT_EQ(b->add->status(), STATUS_SUCCESS);
  }
}

// Two programs whose library never acknowledges each clear a queue of twenty
// buffers; a third program's buffer finishes meanwhile. Its message must not
// wait behind their acknowledge waits, and each of their runs costs one wait
// of half a second, not one per message.
TEST(DriverMessages, NoOpensAcknowledgeWaitsDelayAnotherOpensDelivery) {
  DriverMachine m;
  WaveClient healthy(m, u"Zel44WaveOut002", pcm(2, 2, kRate), 2);
  ASSERT_EQ(healthy.result(), STATUS_OK);
  std::vector<std::unique_ptr<WaveClient>> silent;
  std::vector<WaveClient::Buffer*> silent_buffers;
  for (int n = 0; n < 2; ++n) {
    silent.push_back(
        std::make_unique<WaveClient>(m, n == 0 ? u"Zel44WaveOut000" : u"Zel44WaveOut001", pcm(2, 2, kRate), n));
    ASSERT_EQ(silent.back()->result(), STATUS_OK);
    silent.back()->library()->acknowledges = false;
    for (int i = 0; i < 20; ++i) {
      silent_buffers.push_back(&silent.back()->prepare(frames_of(4800)));
      silent.back()->add(*silent_buffers.back());
    }
  }
  WaveClient::Buffer& h = healthy.prepare(frames_of(480));
  healthy.add(h);
  EXPECT_EQ(healthy.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  const nt::Nanoseconds start = m.clock().now();
  for (auto& s : silent) EXPECT_EQ(s->send(IOCTL_WIO_CLEAR_QUEUE), STATUS_SUCCESS);

  m.clock().advance_by(from_ms(1100));
  ASSERT_EQ(healthy.library()->received().size(), 1u);
  EXPECT_EQ(h.add->status(), STATUS_SUCCESS);
  EXPECT_LT(healthy.library()->received()[0].at - start, from_ms(100))
      << "the healthy program's buffer came back without waiting for the others";
  for (WaveClient::Buffer* b : silent_buffers) {
    EXPECT_TRUE(b->add->done()) << "each silent run ended after one acknowledge wait";
  }
  for (auto& s : silent) {
    ASSERT_FALSE(s->library()->received().empty());
    EXPECT_EQ(s->library()->received()[0].message.AckWanted, 1u);
  }
}

// A cancelled open queues its cancellation on the delayed work queue; the
// handle's close then releases the open first. An unload right after must wait
// for that work item (no drain by anyone before): nothing is left queued, no
// pool stays behind, and the item does not run in an unloaded image.
TEST(DriverUnload, WaitsForTheCancellationOfAnOpen) {
  DriverMachine m;
  {
    WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
    ASSERT_EQ(out.open_request()->status(), STATUS_PENDING);
    EXPECT_EQ(m.client().cancel_io(out.file()), 1u);
    out.close_handle();
    EXPECT_EQ(out.open_request()->status(), STATUS_CANCELLED);
  }
  EXPECT_EQ(m.kernel().work().pending(DelayedWorkQueue), 1u) << "the cancellation is still queued";
  ASSERT_EQ(m.unload(), STATUS_SUCCESS);
  EXPECT_EQ(m.kernel().work().pending(DelayedWorkQueue), 0u);
}

// What a cancellation needs is reserved with the open: a pool that fails at
// the moment of the cancel still has the open request completed.
TEST(DriverCancel, CompletesTheOpenWhenThePoolFailsAtTheCancel) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(out.open_request()->status(), STATUS_PENDING);
  m.kernel().pool().fail_type(NonPagedPool);
  EXPECT_EQ(m.client().cancel_io(out.file()), 1u);
  m.kernel().pool().clear_failures();
  m.kernel().run_delayed_work();
  EXPECT_EQ(out.open_request()->status(), STATUS_CANCELLED);
  WaveClient again(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
  EXPECT_EQ(again.result(), STATUS_OK) << "the device was closed";
}

OpenMailbox bound_mailbox() {
  OpenMailbox mailbox{};
  const std::u16string ready = u"BoundReady";
  const std::u16string ack = u"BoundAck";
  std::copy(ready.begin(), ready.end(), mailbox.ReadyEventName);
  std::copy(ack.begin(), ack.end(), mailbox.AckEventName);
  return mailbox;
}

// One handle holds at most 256 opens: beyond, its next open is refused in the
// mailbox with -1 and completed at once, while other handles still open.
TEST(DriverOpens, OneHandleHoldsABoundedNumberOfOpens) {
  DriverMachine m;
  HANDLE ready = nullptr;
  HANDLE ack = nullptr;
  m.client().create_event(u"BoundReady", false, false, &ready);
  m.client().create_event(u"BoundAck", false, false, &ack);
  HANDLE greedy = m.open(u"Zel44WaveOut000");
  const TWaveOpenFormat control_only = pcm(2, 2, kRate, true);
  std::vector<std::unique_ptr<OpenMailbox>> mailboxes;
  std::vector<std::shared_ptr<nt::IoRequest>> opens;
  auto open = [&](HANDLE h) {
    mailboxes.push_back(std::make_unique<OpenMailbox>(bound_mailbox()));
    opens.push_back(m.start(h, IOCTL_WIO_OPEN, &control_only, sizeof control_only, mailboxes.back().get(),
                            sizeof(OpenMailbox)));
    return mailboxes.back()->Slot.Open.OpenResult;
  };
  for (int i = 0; i < 256; ++i) ASSERT_EQ(open(greedy), STATUS_OK) << i;
  EXPECT_EQ(open(greedy), ERR_NO_MEMORY);
  EXPECT_EQ(opens.back()->status(), STATUS_SUCCESS) << "refused and completed at once";
  EXPECT_EQ(mailboxes.back()->InstanceHandle, kNoToken);
  HANDLE other = m.open(u"Zel44WaveOut000");
  EXPECT_EQ(open(other), STATUS_OK) << "only the greedy handle is refused";
  WaveClient stream(m, u"Zel44WaveOut000", pcm(2, 2, kRate), 1);
  EXPECT_EQ(stream.result(), STATUS_OK);
  m.close(greedy);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(opens[i]->status(), STATUS_CANCELLED);
  m.close(other);
  m.client().close(ready);
  m.client().close(ack);
}

// Blocks are prepared under the caller's stream only: a control-only open of
// the same handle prepares none.
TEST(DriverOpens, BlocksArePreparedUnderTheStreamOnly) {
  DriverMachine m;
  WaveClient stream(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  ASSERT_EQ(stream.result(), STATUS_OK);
  OpenMailbox mailbox = bound_mailbox();
  HANDLE ready = nullptr;
  HANDLE ack = nullptr;
  m.client().create_event(u"BoundReady", false, false, &ready);
  m.client().create_event(u"BoundAck", false, false, &ack);
  const TWaveOpenFormat control_only = pcm(2, 2, kRate, true);
  auto open = m.start(stream.file(), IOCTL_WIO_OPEN, &control_only, sizeof control_only, &mailbox, sizeof mailbox);
  ASSERT_EQ(mailbox.Slot.Open.OpenResult, STATUS_OK);
  TPrepareRecord record{};
  record.Header.BufferLength = 4;
  record.InstanceHandle = mailbox.InstanceHandle;
  EXPECT_EQ(m.call(stream.file(), IOCTL_WIO_PREPARE, &record, sizeof record, &record, sizeof record)->status(),
            STATUS_INVALID_HANDLE);
  record.InstanceHandle = stream.instance();
  EXPECT_EQ(m.call(stream.file(), IOCTL_WIO_PREPARE, &record, sizeof record, &record, sizeof record)->status(),
            STATUS_SUCCESS);
  stream.close_handle();
  EXPECT_EQ(open->status(), STATUS_CANCELLED);
  m.client().close(ready);
  m.client().close(ack);
}

// An operational card whose acknowledge stops taking while it plays and
// records: its level-sensitive line would hold the processor for ever. The
// driver stops the card's interrupt instead; user mode reads the card's
// negative status, every buffer of its streams comes back (no pass will ever
// complete them), no new stream is opened on it, and its streams still reset
// and close.
TEST(DriverInterrupt, AnAcknowledgeThatStopsTakingStopsTheCardAndReturnsItsBuffers) {
  DriverMachine m;
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, kRate));
  WaveClient in(m, u"Zel44WaveIn001", pcm(2, 2, kRate), 1);
  ASSERT_EQ(out.result(), STATUS_OK);
  ASSERT_EQ(in.result(), STATUS_OK);
  std::vector<WaveClient::Buffer*> buffers;
  for (int i = 0; i < 2; ++i) {
    buffers.push_back(&out.prepare(frames_of(48000)));
    out.add(*buffers.back());
  }
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  buffers.push_back(&in.prepare(frames_of(48000)));
  in.add(*buffers.back());
  EXPECT_EQ(in.send(IOCTL_WI_ADD), STATUS_SUCCESS);
  EXPECT_EQ(in.send(IOCTL_WI_START), STATUS_SUCCESS);
  m.clock().advance_by(from_ms(50));
  for (WaveClient::Buffer* b : buffers) ASSERT_FALSE(b->add->done());

  card::CardFaults faults = m.card().faults();
  faults.acknowledge_ignored = true;
  m.card().set_faults(faults);
  m.clock().advance_by(from_ms(50));

  HANDLE control = m.open(u"Zel44Sys000");
  Status words[5] = {};
  EXPECT_EQ(m.call(control, IOCTL_SYS_GET_CARD_STATUS, nullptr, 0, words, sizeof words)->status(), STATUS_SUCCESS);
  EXPECT_EQ(words[1], ERR_NO_INTERRUPT);
  m.close(control);
  for (WaveClient::Buffer* b : buffers) EXPECT_EQ(b->add->status(), STATUS_SUCCESS);
  ASSERT_EQ(out.library()->received().size(), 2u);
  ASSERT_EQ(in.library()->received().size(), 1u);
  EXPECT_EQ(out.library()->received()[0].message.AckWanted, 1u);

  WaveClient late(m, u"Zel44WaveOut001", pcm(2, 2, kRate), 2);
  EXPECT_EQ(late.result(), ERR_NO_INTERRUPT);
  WaveClient control_only(m, u"Zel44WaveOut001", pcm(2, 2, kRate, true), 3);
  EXPECT_EQ(control_only.result(), STATUS_OK);
  for (WaveClient* c : {&out, &in}) {
    EXPECT_EQ(c->send(c == &out ? IOCTL_WO_RESET : IOCTL_WI_RESET), STATUS_SUCCESS);
    c->expect_closes();
  }
}

}  // namespace
}  // namespace zel44::frame
