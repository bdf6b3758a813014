// The transfer pass in a DPC thread while a request thread queues buffers and
// asks whether the queues are empty, as the add-buffer and queue requests do:
// every buffer comes back once, in queue order, and recordings arrive in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::ClientBuffer;

TEST(TransferThreads, RequestsQueueBuffersWhileTheDpcTransfers) {
  CardFixture f;
  GroupStruc* group = f.group(kGroupAnalog);
  DevStruc* out = f.output(kGroupAnalog, 0);
  DevStruc* in = f.input(kGroupAnalog, 0);
  f.OpenOutput(out, Copy16BitStereo_To16BitStereo, 4);
  f.OpenInput(in, Copy16BitStereo_From16BitStereo, 4);
  out->running = 1;
  in->running = 1;
  group->playing = 1;
  group->recording = 1;
  group->input_meter_count = 1;
  group->output_meter_count = 1;

  constexpr int kBuffers = 6;
  constexpr std::size_t kCompletions = 400;
  std::vector<std::unique_ptr<ClientBuffer>> played, recorded;
  for (int i = 0; i < kBuffers; ++i) {
    played.push_back(std::make_unique<ClientBuffer>(4 * (300 + 37 * i)));
    recorded.push_back(std::make_unique<ClientBuffer>(4 * (250 + 53 * i)));
  }

  // The requests: queue every buffer, then re-queue each one as it comes back.
  std::deque<QueuedBuffer*> expected_out, expected_in;
  auto queue = [&](DevStruc* device, ClientBuffer* b, std::deque<QueuedBuffer*>& expected) {
    b->header.BytesRecorded = 0;
    f.AddBuffer(device, b);
    expected.push_back(&b->block);
  };
  for (int i = 0; i < kBuffers; ++i) {
    queue(out, played[i].get(), expected_out);
    queue(in, recorded[i].get(), expected_in);
  }
  // The DPC: the hardware moves on, then a pass; the record ring holds the
  // absolute frame number in every frame. The hardware waits while completed
  // buffers are not yet queued again, so that the record ring never laps the
  // queued buffers (the frames of an overrun are lost by design).
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> requeued{0};
  std::thread dpc([&] {
    std::mt19937 rng(5);
    std::uint32_t play = 0, record = 0;
    while (!stop.load()) {
      const bool caught_up = requeued.load() >= f.fake.notification_count();
      play += 8 * (rng() % 40);
      const std::uint32_t step = caught_up ? 8 * (rng() % 40) : 0;
      for (std::uint32_t k = record; k < record + step; ++k) {
        std::memcpy(in->ring_base + 4 * (k % 2048), &k, 4);
      }
      record += step;
      f.SetPlay(kGroupAnalog, play % 2048);
      f.SetRecord(kGroupAnalog, record % 2048);
      f.pass();
      std::this_thread::yield();
    }
  });
  // The DPC stops with the test, also when an assertion ends it early.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop.store(true);
      thread.join();
    }
  } join{stop, dpc};

  std::size_t seen = 0;
  std::uint32_t next_recorded = 0;
  while (seen < kCompletions) {
    const auto notes = f.notifications();
    for (; seen < notes.size() && seen < kCompletions; ++seen) {
      QueuedBuffer* block = notes[seen].block;
      const bool output = notes[seen].message.MessageCode == WOM_DONE;
      std::deque<QueuedBuffer*>& expected = output ? expected_out : expected_in;
      ASSERT_EQ(block, expected.front()) << "completion " << seen << " out of order";
      expected.pop_front();
      ClientBuffer* b = nullptr;
      for (auto& c : output ? played : recorded) {
        if (&c->block == block) b = c.get();
      }
      ASSERT_NE(b, nullptr);
      if (!output) {
        for (std::uint32_t i = 0; i < b->header.BufferLength / 4; ++i, ++next_recorded) {
          std::uint32_t v;
          std::memcpy(&v, b->data.data() + 4 * i, 4);
          ASSERT_EQ(v, next_recorded) << "recorded frame out of order";
        }
      }
      queue(output ? out : in, b, expected);
      requeued.store(seen + 1);
      // A queue-empty request beside the pass; its answer depends on how far
      // the pass has got.
      static_cast<void>(BuffersInQueue(output ? out : in, output ? &out->pending_queue : &in->pending_queue));
    }
    std::this_thread::yield();
  }
  EXPECT_GT(next_recorded, 0u);
  // The queues are cleared under the transfer lock, as a device reset does.
  {
    SpinLockHold hold(&out->transfer_lock);
    ClearQueue(out, &out->played_queue);
    ClearQueue(out, &out->pending_queue);
  }
  SpinLockHold group_hold(&group->group_lock);
  SpinLockHold hold(&in->transfer_lock);
  ClearQueue(in, &in->pending_queue);
}

}  // namespace
}  // namespace zel44::core
