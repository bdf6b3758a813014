// Each converter over one whole ring (2048 frames analog, 1024 S/PDIF), reported
// as ring bytes per second, next to memcpy of the same 8192 bytes.
//
// Client buffers lie anywhere relative to the card's memory, and the speed of a
// pass depends on where (loads from the buffer can collide with recent stores
// into the ring at the same offset within a page). So every run moves the host
// side to another 64-byte place within a page, the same for memcpy's source.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/core/card_model.h"
#include "tests/core/converter_reference.h"

namespace zel44::core {
namespace {

using testing::ConverterInfo;
using testing::Direction;

// 64-byte aligned, as the card's rings are.
struct AlignedBlock {
  explicit AlignedBlock(std::size_t bytes) : storage(bytes + 64) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    data = storage.data() + (64 - address % 64) % 64;
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  std::vector<std::uint8_t> storage;
  std::uint8_t* data;
};

constexpr std::size_t kPage = 4096;

// The next host position: 64-byte steps through a page.
std::size_t NextPlace(std::size_t& place) {
  place = (place + 5 * 64) % kPage;
  return place;
}

void Converter(benchmark::State& state, const ConverterInfo* info) {
  const std::uint32_t frames = info->ring_frames();
  AlignedBlock ring(kRingBytes);
  AlignedBlock host(frames * info->host_frame_bytes() + kPage);
  const bool to_card = info->direction == Direction::kToCard;
  std::size_t place = 0;
  for (auto _ : state) {
    std::uint8_t* r = ring.data;
    std::uint8_t* h = host.data + NextPlace(place);
    if (to_card) {
      info->convert(h, r, ring.data, frames);
    } else {
      info->convert(r, h, ring.data, frames);
    }
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(h);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  AlignedBlock from(bytes + kPage), to(bytes);
  std::size_t place = 0;
  for (auto _ : state) {
    std::memcpy(to.data, from.data + NextPlace(place), bytes);
    benchmark::DoNotOptimize(to.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

const bool registered = [] {
  benchmark::RegisterBenchmark("memcpy", Memcpy)->Arg(kRingBytes);
  for (const ConverterInfo& info : testing::kConverters) {
    benchmark::RegisterBenchmark(info.name, Converter, &info)->Arg(kRingBytes);
  }
  return true;
}();

}  // namespace
}  // namespace zel44::core
