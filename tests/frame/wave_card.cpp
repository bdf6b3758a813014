#include "tests/frame/wave_card.h"

#include <gtest/gtest.h>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/wave_io.h"

namespace zel44::frame::testing {

namespace {
constexpr std::uint32_t kBothMuted = 0x00010001;
}  // namespace

void CompletionCollector::NotifyApplication(core::NotifyRecord* record) {
  // Completions may be recorded while a test reads them, so both sides take the lock. The message
  // is stored by value and does not depend on the record afterwards.
  std::lock_guard<std::mutex> guard(mutex_);
  completed_.push_back(record->message);
}

std::vector<TNotifyMessage> CompletionCollector::completed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return completed_;
}

WaveBuffer::WaveBuffer(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
  header.BufferLength = static_cast<std::uint32_t>(data.size());
}

TWaveOpenFormat pcm_format(std::uint32_t channels, std::uint32_t bytes_per_sample, std::uint32_t rate) {
  return {WAVE_FORMAT_PCM, channels, rate, bytes_per_sample, channels * bytes_per_sample, 0};
}

WaveCards::WaveCards(int cards)
    : m([cards] {
        MachineOptions options;
        options.cards = std::vector<CardPlan>(static_cast<std::size_t>(cards));
        return options;
      }()) {
  for (int n = 0; n < cards; ++n) {
    EXPECT_EQ(m.BringUp(n), STATUS_OK);
    core::GroupStruc* analog = group(core::kGroupAnalog, n);
    analog->RemoveDc = 0;
    for (std::uint32_t p = 0; p < analog->input_count; ++p) {
      core::monSetMute(analog->inputs[p], kBothMuted, 0);
    }
  }
  // The machine's own services stay installed underneath.
  machine_services_ = &core::services();
  collector_ = std::make_unique<CompletionCollector>(*machine_services_);
  core::install_kernel_services(collector_.get());
}

WaveCards::~WaveCards() {
  // Whatever a test left open gives its buffers back before the machine
  // takes the cards down.
  for (core::CardStruc* c = card(0); c != nullptr; c = c->next_card) {
    for (core::GroupStruc* g : c->groups) {
      for (core::DevStruc* d : g->inputs) {
        if (d != nullptr && d->open != 0) {
          static_cast<void>(close(d));
        }
      }
      for (core::DevStruc* d : g->outputs) {
        if (d != nullptr && d->open != 0) {
          static_cast<void>(close(d));
        }
      }
    }
  }
  core::install_kernel_services(machine_services_);
}

Status WaveCards::open(core::DevStruc* device, const TWaveOpenFormat& format, std::uint32_t* rate_out) {
  if (core::WIO_CheckFormat(device, &format) == 0) {
    return ERR_IO;
  }
  std::uint32_t rate = 0;
  const Status s = core::WIO_Open(device, &format, &rate);
  if (rate_out != nullptr) {
    *rate_out = rate;
  }
  return s;
}

Status WaveCards::close(core::DevStruc* device) {
  core::WIO_Reset(device);
  return core::WIO_Close(device, 0);
}

void WaveCards::queue(core::DevStruc* device, WaveBuffer* buffer) {
  core::QueuedBuffer& b = buffer->block;
  b.header_copy = &buffer->header;
  b.data_start = buffer->data.data();
  b.data_pointer = buffer->data.data();
  b.data_length = static_cast<std::uint32_t>(buffer->data.size());
  const std::uint32_t align = device->block_align;
  b.frames_left = align == 0 ? 0 : static_cast<std::int32_t>(buffer->header.BufferLength / align);
  b.frames_unplayed = b.frames_left;
  const bool was_empty = core::queue_head(&device->pending_queue) == nullptr;
  ASSERT_TRUE(core::AddBufToQueue(device, &device->pending_queue, &b));
  if (device->direction == core::kDirectionOutput) {
    core::WO_Write(device, was_empty ? 1 : 0);
  } else {
    core::WI_Add(device);
  }
}

void WaveCards::advance_analog(std::int64_t frames) {
  m.clock().advance_to(*m.card().time_after_analog_frames(frames));
}
void WaveCards::advance_spdif(std::int64_t frames) { m.clock().advance_to(*m.card().time_after_spdif_frames(frames)); }

}  // namespace zel44::frame::testing
