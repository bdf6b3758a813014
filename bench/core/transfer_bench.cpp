// One transfer pass of a card whose four analog outputs, four analog inputs and
// S/PDIF output run 16-bit stereo, 240 frames a pass, next to memcpy of the ring
// bytes such a pass moves (the larger side of every device).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/level_meter.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"
#include "kernel/core/dc_removal.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::ClientBuffer;

constexpr std::uint32_t kPassFrames = 240;
constexpr std::uint32_t kBufferFrames = 2400;  // ten passes a buffer, two buffers a device
constexpr std::int64_t kPassRingBytes = 8 * kPassFrames * 4 + kPassFrames * 8;

struct BusyCard {
  explicit BusyCard(bool remove_dc, bool meters) {
    f.fake.check_locks = false;
    GroupStruc* analog = f.group(kGroupAnalog);
    GroupStruc* spdif = f.group(kGroupSpdif);
    analog->RemoveDc = remove_dc ? 1 : 0;
    for (GroupStruc* g : {analog, spdif}) {
      g->input_meter_count = meters ? 1 : 0;
      g->output_meter_count = meters ? 1 : 0;
    }
    for (int i = 0; i < 4; ++i) {
      Open(f.output(kGroupAnalog, i), Copy16BitStereo_To16BitStereo);
      Open(f.input(kGroupAnalog, i), Copy16BitStereo_From16BitStereo);
    }
    Open(f.output(kGroupSpdif, 0), Copy16BitStereo_To32BitStereo);
    analog->playing = analog->recording = spdif->playing = 1;
    // A completed buffer goes straight back into its queue, as a client that
    // keeps its device busy does.
    f.fake.on_notify = [this](NotifyRecord* record) {
      for (auto& b : buffers) {
        if (&b.second->block.notification == record) {
          b.second->header.BytesRecorded = 0;
          f.AddBuffer(b.first, b.second.get());
        }
      }
    };
    for (auto& b : buffers) f.AddBuffer(b.first, b.second.get());
    for (int i = 0; i < 4; ++i) TransferChannel(f.output(kGroupAnalog, i));
    TransferChannel(f.output(kGroupSpdif, 0));
    FillUpGroupSilence(analog);
    FillUpGroupSilence(spdif);
  }

  void Open(DevStruc* device, SampleConverter converter) {
    if (device->direction == kDirectionOutput) {
      f.OpenOutput(device, converter, 4);
    } else {
      f.OpenInput(device, converter, 4);
      device->dc_finder = FindDc16BitStereo;
      device->dc_remover = RemoveDc16BitStereo;
    }
    device->peak_finder = FindPeak16BitStereo;
    device->running = 1;
    for (int n = 0; n < 2; ++n) {
      buffers.emplace_back(device, std::make_unique<ClientBuffer>(kBufferFrames * 4));
    }
  }

  void Pass() {
    position += kPassFrames;
    for (int g = 0; g < kCardGroups; ++g) {
      const std::uint32_t mask = f.group(g)->frame_mask;
      f.SetPlay(g, position & mask);
      f.SetRecord(g, position & mask);
    }
    DataTransfer(f.card());
  }

  CardFixture f;
  std::vector<std::pair<DevStruc*, std::unique_ptr<ClientBuffer>>> buffers;
  std::uint32_t position = 0;
};

void Pass(benchmark::State& state, bool remove_dc, bool meters) {
  BusyCard card(remove_dc, meters);
  for (auto _ : state) {
    card.Pass();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPassRingBytes);
}

// The same ring bytes copied device by device, between buffers of the same
// sizes as the pass uses.
void PassMemcpy(benchmark::State& state) {
  struct Copy {
    std::vector<std::uint8_t> from, to;
    std::size_t bytes;
  };
  std::vector<Copy> copies;
  for (int d = 0; d < 8; ++d) copies.push_back({std::vector<std::uint8_t>(kBufferFrames * 4), std::vector<std::uint8_t>(kRingBytes), kPassFrames * 4});
  copies.push_back({std::vector<std::uint8_t>(kBufferFrames * 8), std::vector<std::uint8_t>(kRingBytes), kPassFrames * 8});
  std::size_t offset = 0;
  for (auto _ : state) {
    for (Copy& c : copies) {
      std::memcpy(c.to.data() + offset % (kRingBytes - c.bytes), c.from.data() + offset % (c.from.size() - c.bytes),
                  c.bytes);
    }
    offset += 4 * kPassFrames;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPassRingBytes);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("DataTransfer_memcpy", PassMemcpy)->Arg(kPassFrames);
  benchmark::RegisterBenchmark("DataTransfer", Pass, false, false)->Arg(kPassFrames);
  benchmark::RegisterBenchmark("DataTransfer_DcRemoval", Pass, true, false)->Arg(kPassFrames);
  benchmark::RegisterBenchmark("DataTransfer_DcRemovalAndMeters", Pass, true, true)->Arg(kPassFrames);
  return true;
}();

}  // namespace
}  // namespace zel44::core
