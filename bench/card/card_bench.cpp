// One second of a running card at 48 kHz (four analog outputs and inputs, the
// S/PDIF output, captures into memory, an interrupt every 5 ms acknowledged as
// the driver does) against a memcpy of the same audio bytes in the same run.
// Goal: the simulated second costs at most 5 times the memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/card/simulated_card.h"

namespace zel44::card {
namespace {

constexpr std::int64_t kRate = 48000;
// Ring bytes the hardware moves in one second: four analog outputs and four
// analog inputs of 4 bytes a frame, the S/PDIF output of 8 bytes a frame.
constexpr std::size_t kAudioBytes = kRate * (4 * 4 + 4 * 4 + 8);

void set_param(SimulatedCard& card, std::uint8_t index, std::uint8_t value) {
  card.write_register(kWindowParamPort, 0, index * 0x01010101u);
  card.write_register(kWindowParamPort, 4, value * 0x01010101u);
}

std::unique_ptr<SimulatedCard> running_card() {
  CardOptions options;
  options.log_accesses = false;
  auto card = std::make_unique<SimulatedCard>(options);
  card->write_register(kWindowBridge, kBridgeControl, kBridgeControlResetValue | kLocalReset);
  card->write_register(kWindowBridge, kBridgeControl, kBridgeControlResetValue);
  for (char ch : make_bitstream_text(SpdifDirection::Play)) {
    if (ch == '0' || ch == '1') card->write_register(kWindowFpga, kConfigDataPort, ch == '1' ? kConfigBitOne : kConfigBitZero);
  }
  set_param(*card, kRegRateHigh, kRate / 256);
  set_param(*card, kRegRateLow, kRate % 256);
  set_param(*card, kRegEnables, 3);
  card->write_register(kWindowFpga, kControlRegister, kCtlAnalogPlayRun | kCtlAnalogRecordRun | kCtlSpdifPlayRun | 1);
  card->write_register(kWindowBridge, kBridgeIntCsr, kIntEnables);
  std::uint32_t* memory = reinterpret_cast<std::uint32_t*>(card->sample_memory());
  for (std::uint32_t i = 0; i < kSampleMemoryBytes / 4; ++i) memory[i] = i * 2654435761u;
  for (int p = 0; p < kAnalogPairs; ++p) {
    card->set_analog_source(p, InputSource::Line, AudioSource::tone(440 * static_cast<std::uint32_t>(p + 1), 0.5));
  }
  for (int o = 0; o < kOutputCount; ++o) card->capture_to_memory(o, kRate);
  return card;
}

void BM_SimulatedSecond(benchmark::State& state) {
  auto card = running_card();
  for (auto _ : state) {
    for (int tick = 0; tick < 200; ++tick) {
      card->advance_to(card->now() + 5'000'000);
      // The interrupt routine: claim test, acknowledge pulse; the transfer
      // pass reads the positions.
      if (card->read_register(kWindowBridge, kBridgeIntCsr) & kIntStatus) {
        const std::uint32_t shadow = kCtlAnalogPlayRun | kCtlAnalogRecordRun | kCtlSpdifPlayRun | 1;
        card->write_register(kWindowFpga, kControlRegister, shadow | kCtlAcknowledge);
        card->write_register(kWindowFpga, kControlRegister, shadow);
      }
      benchmark::DoNotOptimize(card->read_register(kWindowFpga, kControlRegister));
    }
    state.PauseTiming();
    for (int o = 0; o < kOutputCount; ++o) card->clear_capture(o);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudioBytes));
}
BENCHMARK(BM_SimulatedSecond)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  std::vector<std::uint8_t> from(kAudioBytes, 0x5A), to(kAudioBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kAudioBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudioBytes));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel44::card
