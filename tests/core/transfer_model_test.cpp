// A whole card driven through many transfer passes with random buffer sizes,
// formats and hardware steps, checked against a model of what the hardware
// heard and recorded: every played frame arrives in order exactly once, every
// recorded frame is delivered in order, and buffers complete in queue order.
//
// The buffers are kept queued and every hardware step is below one ring, so
// there is no underrun or overrun; DC removal is off, meters are on at random.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/level_meter.h"
#include "kernel/core/transfer_engine.h"
#include "tests/core/card_fixture.h"
#include "tests/core/converter_reference.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::CardLayout;
using testing::ClientBuffer;
using testing::ConverterInfo;
using testing::Direction;
using testing::kConverters;
using testing::reference_convert;

std::uint64_t hash(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a * 0x9E3779B97F4A7C15ull + b * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return x;
}

SampleScanner peak_finder_for(const ConverterInfo& info) {
  const SampleScanner mono[] = {FindPeak8BitMono, FindPeak16BitMono, FindPeak24BitMono};
  const SampleScanner stereo[] = {FindPeak8BitStereo, FindPeak16BitStereo, FindPeak24BitStereo};
  return (info.host_channels == 1 ? mono : stereo)[info.host_bytes_per_sample - 1];
}

using FrameBytes = std::array<std::uint8_t, 8>;

// The reference's card frame for one host frame (toward the card), or its host
// frame for one card frame (from the card).
FrameBytes reference_frame(const ConverterInfo& info, const std::uint8_t* frame) {
  static std::vector<std::uint8_t> ring(kRingBytes);
  FrameBytes in{}, out{};
  const bool to_card = info.direction == Direction::kToCard;
  std::memcpy(in.data(), frame, to_card ? info.host_frame_bytes() : info.card_frame_bytes());
  std::uint8_t* source = to_card ? in.data() : ring.data();
  std::uint8_t* destination = to_card ? ring.data() : out.data();
  if (!to_card) {
    std::memcpy(ring.data(), in.data(), info.card_frame_bytes());
  }
  reference_convert(info, source, destination, ring.data(), 1);
  if (to_card) {
    std::memcpy(out.data(), ring.data(), info.card_frame_bytes());
  }
  return out;
}

FrameBytes bytes_of(const std::uint8_t* p, std::size_t n) {
  FrameBytes b{};
  std::memcpy(b.data(), p, n);
  return b;
}

struct Queued {
  std::unique_ptr<ClientBuffer> buffer;
  std::uint64_t first;   // absolute frame of the buffer's first frame
  std::uint32_t frames;  // whole frames it holds
};

struct OutputModel {
  DevStruc* device = nullptr;
  const ConverterInfo* info = nullptr;  // null: closed
  int id = 0;
  bool late = false;          // started in a playing group
  bool started = false;
  std::uint64_t next_frame = 0;  // first frame of the next buffer made
  std::deque<Queued> queued;
  std::uint64_t heard = 0;       // data frames heard so far
  bool data_started = false;

  // Host frame k: every frame differs from silence in its first channel.
  void host_frame(std::uint64_t k, std::uint8_t* out) const {
    const std::uint32_t bytes = info->host_bytes_per_sample;
    const std::uint64_t bits = hash(k, static_cast<std::uint64_t>(id));
    std::memcpy(out, &bits, info->host_frame_bytes());
    std::uint8_t& top = out[bytes - 1];
    top = static_cast<std::uint8_t>(1 + top % 254);
    if (bytes == 1 && top == 0x80) {
      top = 0x81;
    }
  }
};

struct InputModel {
  DevStruc* device = nullptr;
  const ConverterInfo* info = nullptr;  // null: not recording
  int id = 0;
  bool started = false;
  std::uint64_t next_delivered = 0;  // absolute card frame of the next host frame delivered
  std::deque<Queued> queued;
};

class TransferModel {
 public:
  explicit TransferModel(std::uint32_t seed) : rng_(seed) {}

  void run(int passes);

 private:
  std::uint32_t uniform(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool chance(int percent) { return static_cast<int>(uniform(100)) < percent; }
  const ConverterInfo* pick_format(int group, Direction direction);
  void open_outputs();
  void open_inputs();
  void top_up();
  void add_output_buffer(OutputModel& m);
  void add_input_buffer(InputModel& m);
  void hardware_step(int group);
  void card_in_frame(int group, std::uint32_t input, std::uint64_t k, std::uint8_t* out);
  void check_notifications();
  void hear(OutputModel& m, const std::uint8_t* card_frame);
  void check_nothing_overdue();

  std::mt19937 rng_;
  CardFixture f_;
  std::deque<OutputModel> outputs_;
  std::deque<InputModel> inputs_;
  std::uint64_t play_[kCardGroups] = {0, 0};
  std::uint64_t record_[kCardGroups] = {0, 0};
  std::uint64_t last_record_pass_[kCardGroups] = {0, 0};
  int pass_ = 0;
};

const ConverterInfo* TransferModel::pick_format(int group, Direction direction) {
  std::vector<const ConverterInfo*> fits;
  for (const ConverterInfo& s : kConverters) {
    const CardLayout layout = group == kGroupAnalog ? CardLayout::k16BitStereo : CardLayout::k32BitStereo;
    if (s.direction == direction && s.card == layout) {
      fits.push_back(&s);
    }
  }
  return fits[uniform(static_cast<std::uint32_t>(fits.size()))];
}

void TransferModel::add_output_buffer(OutputModel& m) {
  const std::uint32_t align = m.info->host_frame_bytes();
  const std::uint32_t frames = chance(5) ? 0 : 1 + uniform(3000);
  const std::uint32_t bytes = frames * align + uniform(align);  // a partial frame is never played
  Queued q{std::make_unique<ClientBuffer>(bytes), m.next_frame, frames};
  for (std::uint32_t i = 0; i < frames; ++i) {
    m.host_frame(m.next_frame + i, q.buffer->data.data() + i * align);
  }
  q.buffer->block.header_value = static_cast<Token32>(hash(static_cast<std::uint64_t>(m.id), m.next_frame));
  f_.AddBuffer(m.device, q.buffer.get());
  m.next_frame += frames;
  m.queued.push_back(std::move(q));
}

void TransferModel::add_input_buffer(InputModel& m) {
  const std::uint32_t align = m.info->host_frame_bytes();
  const std::uint32_t frames = chance(5) ? 0 : 1 + uniform(3000);
  const std::uint32_t bytes = frames * align + uniform(align);  // record buffers need not be whole frames
  Queued q{std::make_unique<ClientBuffer>(bytes), 0, frames};
  std::fill(q.buffer->data.begin(), q.buffer->data.end(), 0xEE);
  f_.AddBuffer(m.device, q.buffer.get());
  m.queued.push_back(std::move(q));
}

void TransferModel::top_up() {
  for (OutputModel& m : outputs_) {
    if (m.info == nullptr) continue;
    std::int64_t ahead = 0;
    for (QueuedBuffer* b = queue_head(&m.device->pending_queue); b != nullptr; b = b->next) ahead += b->frames_left;
    while (ahead < 2 * static_cast<std::int64_t>(m.device->group->ring_frames)) {
      add_output_buffer(m);
      ahead += m.queued.back().frames;
    }
  }
  for (InputModel& m : inputs_) {
    if (m.info == nullptr) continue;
    std::int64_t room = 0;
    for (const Queued& q : m.queued) {
      room += q.frames - q.buffer->header.BytesRecorded / m.info->host_frame_bytes();
    }
    while (room < 2 * static_cast<std::int64_t>(m.device->group->ring_frames) + m.device->transfer_count) {
      add_input_buffer(m);
      room += m.queued.back().frames;
    }
  }
}

void TransferModel::open_outputs() {
  for (int g = 0; g < kCardGroups; ++g) {
    GroupStruc* group = f_.group(g);
    group->playing = 1;
    group->PlaySync = uniform(2);
    group->output_meter_count = uniform(2);
    for (std::uint32_t i = 0; i < group->output_count; ++i) {
      OutputModel m;
      m.device = group->outputs[i];
      m.id = static_cast<int>(outputs_.size());
      if (!chance(15)) {
        m.info = pick_format(g, Direction::kToCard);
        // Outside PlaySync an output may start while its group already plays.
        m.late = group->PlaySync == 0 && chance(40);
        f_.OpenOutput(m.device, m.info->convert, m.info->host_frame_bytes());
        m.device->peak_finder = peak_finder_for(*m.info);
      }
      outputs_.push_back(std::move(m));
    }
  }
  // The prefill: the outputs that start with the group convert their queued
  // audio from the ring base, then every output not yet filled gets silence.
  for (OutputModel& m : outputs_) {
    if (m.info != nullptr && !m.late) {
      m.device->running = 1;
      m.started = true;
    }
  }
  top_up();
  for (OutputModel& m : outputs_) {
    if (m.started) TransferChannel(m.device);
  }
  FillUpGroupSilence(f_.group(kGroupAnalog));
  FillUpGroupSilence(f_.group(kGroupSpdif));
}

void TransferModel::open_inputs() {
  for (int g = 0; g < kCardGroups; ++g) {
    GroupStruc* group = f_.group(g);
    group->recording = 1;
    group->input_meter_count = uniform(2);
    for (std::uint32_t i = 0; i < group->input_count; ++i) {
      InputModel m;
      m.device = group->inputs[i];
      m.id = static_cast<int>(inputs_.size());
      if (!chance(15)) {
        m.info = pick_format(g, Direction::kFromCard);
        f_.OpenInput(m.device, m.info->convert, m.info->host_frame_bytes());
        m.device->peak_finder = peak_finder_for(*m.info);
        if (!chance(30)) {
          m.device->running = 1;
          m.started = true;
        }
      }
      inputs_.push_back(std::move(m));
    }
  }
}

void TransferModel::card_in_frame(int group, std::uint32_t input, std::uint64_t k, std::uint8_t* out) {
  const std::uint64_t bits = hash(k, 1000 + 16 * static_cast<std::uint64_t>(group) + input);
  std::memcpy(out, &bits, f_.group(group)->bytes_per_frame);
}

void TransferModel::hear(OutputModel& m, const std::uint8_t* card_frame) {
  const std::uint32_t bytes = m.device->group->bytes_per_frame;
  const bool silent = std::all_of(card_frame, card_frame + bytes, [](std::uint8_t b) { return b == 0; });
  if (m.info == nullptr || !m.started) {
    ASSERT_TRUE(silent) << "a closed output plays only silence";
    return;
  }
  if (!m.data_started) {
    if (silent) {
      ASSERT_TRUE(m.late) << "an output started with its group plays its data from the first frame";
      return;
    }
    m.data_started = true;
  }
  ASSERT_LT(m.heard, m.next_frame) << "heard more frames than were queued";
  FrameBytes host{};
  m.host_frame(m.heard, host.data());
  const FrameBytes expected = reference_frame(*m.info, host.data());
  if (std::memcmp(card_frame, expected.data(), bytes) != 0) {
    ASSERT_EQ(bytes_of(card_frame, bytes), expected)
        << "output " << m.id << " (" << m.info->name << "), data frame " << m.heard;
  }
  ++m.heard;
}

void TransferModel::hardware_step(int g) {
  GroupStruc* group = f_.group(g);
  const std::uint32_t ring = group->ring_frames;
  const std::uint32_t step = g == kGroupAnalog ? 8 : 4;
  const std::uint32_t played = step * uniform(ring / step);
  const std::uint32_t recorded = step * uniform(ring / step);
  // The hardware plays what the rings hold, one frame after another...
  for (std::uint32_t n = 0; n < played; ++n) {
    const std::uint32_t pos = static_cast<std::uint32_t>((play_[g] + n) % ring);
    for (OutputModel& m : outputs_) {
      if (m.device->group == group) {
        hear(m, m.device->ring_base + pos * group->bytes_per_frame);
      }
    }
    if (n % 64 == 0 && ::testing::Test::HasFatalFailure()) return;
  }
  play_[g] += played;
  // ...and records into every input ring.
  for (std::uint32_t n = 0; n < recorded; ++n) {
    const std::uint64_t k = record_[g] + n;
    for (std::uint32_t i = 0; i < group->input_count; ++i) {
      card_in_frame(g, i, k, group->inputs[i]->ring_base + (k % ring) * group->bytes_per_frame);
    }
  }
  record_[g] += recorded;
  f_.SetPlay(g, static_cast<std::uint32_t>(play_[g] % ring));
  f_.SetRecord(g, static_cast<std::uint32_t>(record_[g] % ring));
}

void TransferModel::check_notifications() {
  for (const auto& n : f_.notifications()) {
    bool found = false;
    for (OutputModel& m : outputs_) {
      if (m.queued.empty() || &m.queued.front().buffer->block != n.block) continue;
      found = true;
      ASSERT_EQ(n.message.MessageCode, WOM_DONE);
      const Queued& q = m.queued.front();
      if (!m.late) {
        // Completed once its last frame was heard, and not before.
        ASSERT_GE(m.heard, q.first + q.frames) << "output " << m.id << " completed early";
      }
      m.queued.pop_front();
    }
    for (InputModel& m : inputs_) {
      if (m.queued.empty() || &m.queued.front().buffer->block != n.block) continue;
      found = true;
      const Queued& q = m.queued.front();
      ASSERT_EQ(n.message.MessageCode, WIM_DATA);
      ASSERT_EQ(n.message.BytesDone, q.buffer->header.BufferLength);
      const std::uint32_t align = m.info->host_frame_bytes();
      FrameBytes card{};
      for (std::uint32_t i = 0; i < q.frames; ++i) {
        card_in_frame(m.device->group->index, m.device->index, m.next_delivered + i, card.data());
        const FrameBytes expected = reference_frame(*m.info, card.data());
        if (std::memcmp(q.buffer->data.data() + i * align, expected.data(), align) != 0) {
          ASSERT_EQ(bytes_of(q.buffer->data.data() + i * align, align), expected)
              << "input " << m.id << " (" << m.info->name << "), frame " << m.next_delivered + i;
        }
      }
      m.next_delivered += q.frames;
      m.queued.pop_front();
    }
    ASSERT_TRUE(found) << "a buffer completed out of queue order";
  }
  f_.fake.clear_notifications();
}

// A buffer whose last frame has been heard is completed in that same pass.
void TransferModel::check_nothing_overdue() {
  for (const OutputModel& m : outputs_) {
    if (m.late || m.queued.empty()) continue;
    const Queued& q = m.queued.front();
    ASSERT_LT(m.heard, q.first + q.frames + (q.frames == 0 ? 1 : 0))
        << "output " << m.id << ": a buffer whose frames were all heard is still queued";
  }
}

void TransferModel::run(int passes) {
  open_outputs();
  open_inputs();
  for (pass_ = 0; pass_ < passes; ++pass_) {
    SCOPED_TRACE("pass " + std::to_string(pass_));
    // Now and then a device starts while its group runs.
    for (OutputModel& m : outputs_) {
      if (m.info != nullptr && m.late && !m.started && chance(10)) {
        m.device->running = 1;
        m.started = true;
      }
    }
    for (InputModel& m : inputs_) {
      if (m.info != nullptr && !m.started && chance(10)) {
        GroupStruc* group = m.device->group;
        m.device->write_pointer = m.device->ring_base + group->record_position * group->bytes_per_frame;
        m.device->running = 1;
        m.started = true;
        m.next_delivered = last_record_pass_[group->index];
      }
    }
    top_up();
    for (int g = 0; g < kCardGroups; ++g) {
      hardware_step(g);
      if (::testing::Test::HasFatalFailure()) return;
    }
    f_.pass();
    for (int g = 0; g < kCardGroups; ++g) last_record_pass_[g] = record_[g];
    check_notifications();
    check_nothing_overdue();
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Every output that played kept playing: nothing was lost on the way.
  for (const OutputModel& m : outputs_) {
    if (m.started && !m.late) {
      EXPECT_GT(m.heard, 0u) << "output " << m.id;
    }
  }
}

// The model runs in one thread, so ThreadSanitizer learns little from it; a
// couple of seeds keep that build fast. Every other build runs them all.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kSeeds = 2;
#else
constexpr std::uint32_t kSeeds = 8;
#endif

TEST(TransferModel, AWholeCardThroughManyRandomPasses) {
  std::vector<std::uint32_t> seeds;
  if (const char* s = std::getenv("ZEL44_TRANSFER_SEED")) {
    seeds.push_back(static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)));
  } else {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) seeds.push_back(seed);
  }
  for (std::uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with ZEL44_TRANSFER_SEED=" + std::to_string(seed) + ")");
    TransferModel model(seed);
    model.run(150);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zel44::core
