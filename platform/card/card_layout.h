#pragma once
// The card's windows, registers and rings as the driver sees them.
#include <array>
#include <cstdint>

namespace zel44::card {

// Memory windows in the order of the resource list.
inline constexpr unsigned kWindowBridge = 0;
inline constexpr unsigned kWindowMemory = 1;
inline constexpr unsigned kWindowParamPort = 2;
inline constexpr unsigned kWindowFpga = 3;
inline constexpr unsigned kWindowCount = 4;
inline constexpr std::array<std::uint32_t, kWindowCount> kWindowLength = {0x80, 0x20000, 0x100, 0x10};
inline constexpr std::uint32_t kIoRangeLength = 0x80;  // present, never used
inline constexpr std::uint32_t kSampleMemoryBytes = 0x20000;

// Bridge (window 0).
inline constexpr std::uint32_t kBridgeIntCsr = 0x4C;
inline constexpr std::uint32_t kBridgeControl = 0x50;
inline constexpr std::uint32_t kIntEnables = 0x41;  // bits 0 and 6
inline constexpr std::uint32_t kIntStatus = 0x04;   // bit 2: local interrupt, also the FPGA's ready line
inline constexpr std::uint32_t kLocalReset = 0x40000000;  // bridge control bit 30
inline constexpr std::uint32_t kBridgeControlResetValue = 0x18200AD5;

// FPGA port (window 3).
inline constexpr std::uint32_t kConfigDataPort = 0;
inline constexpr std::uint32_t kControlRegister = 4;  // written; reads give the position register
inline constexpr std::uint32_t kConfigBitZero = 0xFFFFFFFE;
inline constexpr std::uint32_t kConfigBitOne = 0xFFFFFFFF;

// Control register bits.
inline constexpr std::uint32_t kCtlRateCode = 0x07;  // S/PDIF transmit rate: 1 48000, 2 44100, 3 32000
inline constexpr std::uint32_t kCtlAcknowledge = 0x08;
inline constexpr std::uint32_t kCtlSpdifRecordRun = 0x10;
inline constexpr std::uint32_t kCtlSpdifPlayRun = 0x20;
inline constexpr std::uint32_t kCtlAnalogRecordRun = 0x40;
inline constexpr std::uint32_t kCtlAnalogPlayRun = 0x80;
inline constexpr std::uint32_t kCtlDefinedBits = 0xFF;

std::uint32_t spdif_rate_of_code(std::uint32_t code);  // 0 for a code without a rate

// Rings in sample memory: 8 KB each.
inline constexpr std::uint32_t kRingBytes = 0x2000;
inline constexpr std::uint32_t kAnalogRingFrames = 2048;  // one word a frame: left bits 15-0, right 31-16
inline constexpr std::uint32_t kSpdifRingFrames = 1024;   // two words a frame, 24-bit samples in bits 31-8
constexpr std::uint32_t analog_output_ring(int pair) { return static_cast<std::uint32_t>(pair) * kRingBytes; }
constexpr std::uint32_t analog_input_ring(int pair) { return 0x8000 + static_cast<std::uint32_t>(pair) * kRingBytes; }
inline constexpr std::uint32_t kSpdifOutputRing = 0x10000;
inline constexpr std::uint32_t kSpdifInputRing = 0x18000;

// Position register steps: the analog counters count 8 frames a step, S/PDIF 4.
inline constexpr std::int64_t kAnalogStep = 8;
inline constexpr std::int64_t kSpdifStep = 4;

// The four sample engines.
enum class Engine { AnalogPlay = 0, AnalogRecord = 1, SpdifPlay = 2, SpdifRecord = 3 };
inline constexpr int kEngineCount = 4;

}  // namespace zel44::card
