#pragma once
// The card's registers as the core sees them: four memory windows with a
// handful of 32-bit registers, the control register behind its descriptor, the
// interrupt enable nesting and the codec parameter port.
//
// Every register is a whole 32-bit word reached through the register services
// of kernel_services.h, so the card sees each access.
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

// The windows, in the order of the card's resources.
inline constexpr std::uint32_t kBridgeWindow = 0;
inline constexpr std::uint32_t kCardMemoryWindow = 1;
inline constexpr std::uint32_t kParamPortWindow = 2;
inline constexpr std::uint32_t kFpgaWindow = 3;

// Window 0, the bridge.
inline constexpr std::uint32_t kBridgeIntCsr = 0x4C;
inline constexpr std::uint32_t kBridgeControl = 0x50;
inline constexpr std::uint32_t kInterruptEnables = 0x41;  // BridgeIntCsr bits 0 and 6
inline constexpr std::uint32_t kLocalInterrupt = 0x04;    // BridgeIntCsr bit 2: also the FPGA's ready line
inline constexpr std::uint32_t kLocalReset = 0x40000000;  // BridgeControl bit 30
// Used when BridgeControl reads 0 (a card without the register: fallback mode).
inline constexpr std::uint32_t kFallbackBridgeControl = 0x18200AD5;

// Window 3, the FPGA port.
inline constexpr std::uint32_t kConfigDataPort = 0;
inline constexpr std::uint32_t kControlRegister = 4;  // written; read back it is the position register
inline constexpr std::uint32_t kConfigBit0 = 0xFFFFFFFE;
inline constexpr std::uint32_t kConfigBit1 = 0xFFFFFFFF;

// Control register bits.
inline constexpr std::uint32_t kControlRateMask = 0x07;        // S/PDIF rate code
inline constexpr std::uint32_t kRateCode48000 = 1;
inline constexpr std::uint32_t kRateCode44100 = 2;
inline constexpr std::uint32_t kRateCode32000 = 3;
inline constexpr std::uint32_t kControlAcknowledge = 0x08;     // interrupt acknowledge, pulsed by the interrupt routine
inline constexpr std::uint32_t kControlSpdifRecord = 0x10;
inline constexpr std::uint32_t kControlSpdifPlay = 0x20;
inline constexpr std::uint32_t kControlAnalogRecord = 0x40;
inline constexpr std::uint32_t kControlAnalogPlay = 0x80;

// Parameter port offsets: 0 reaches all four codecs.
inline constexpr std::uint16_t kAllCodecs = 0;

// The register at `offset` of the card's window, or null when the `words`
// words there do not lie inside the mapped window.
std::uint32_t* card_register(CardStruc* card, std::uint32_t window, std::uint32_t offset, std::uint32_t words = 1);

// Current value := new value, and the new value to the register. False for a
// null descriptor, or one whose register has no address, which writes nothing.
std::uint32_t SetRegister(RegisterDesc* reg);

// The control register (descriptor 0).
inline RegisterDesc* ControlRegister(CardStruc* card) { return &card->register_descriptors[0]; }

// The interrupt enable nesting: the step onto depth 1 clears the enables of
// BridgeIntCsr, the step back onto 0 sets them, both by read, modify and write.
// True. Run synchronised with the interrupt through DisableInterrupt and
// EnableInterrupt once it is connected.
std::uint32_t DisInt(CardStruc* card);
std::uint32_t EnInt(CardStruc* card);

// The group's hardware positions in frames, cut from the card's position
// register: analog in steps of 8 (0 to 2040), S/PDIF in steps of 4 (0 to
// 1020). Every read goes to the card. Any level.
std::uint32_t GetPlayCounter(GroupStruc* group);
std::uint32_t GetRecordCounter(GroupStruc* group);

// Parameter `index` := `value` through the parameter port at `offset`: the
// index in all four bytes at the offset, then the value in all four bytes four
// bytes further on. Always true: the port gives no acknowledgement.
std::uint32_t SetParam(GroupStruc* group, std::uint8_t index, std::uint8_t value, std::uint16_t offset);

}  // namespace zel44::core
