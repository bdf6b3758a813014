#pragma once
// The card's three clock sources: which wave devices each one clocks, their
// rates (checked, snapped and programmed through each source's rate handler),
// their nominal rates and the pitch of the continuous source.
//
// Source 0 clocks the analog codecs (any rate from 4000 to 58000 Hz, with
// pitch), source 1 the S/PDIF transmitter and source 2 the incoming S/PDIF
// signal (32000, 44100 or 48000 Hz each). Devices bound to one source share
// its rate.
//
// Everything runs at passive level under the driver mutex (wave requests, the
// configuration, the bitstream switch); the DPC reads none of it.
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

inline constexpr std::uint32_t kPitchOne = 0x00010000;  // 1.0 in 16.16

// The rate lies within the source's limits: min to max for a continuous
// source, first to last entry for a source with a list (a range, not the
// list's members).
bool CsRateInRange(const ClockSourceStruc* source, std::uint32_t rate);

// Hands an in-range rate to the source's rate handler: 1 when the programmed
// rate changed, else 0 (also for a rate out of range, which changes nothing).
std::int32_t SetCsRate(ClockSourceStruc* source, std::uint32_t rate);
std::int32_t SetRate(DevStruc* device, std::uint32_t rate);

// Makes the rate the source's nominal rate, with pitch 1.0, once it is
// programmed.
void SetCsSampleRate(ClockSourceStruc* source, std::uint32_t rate);
void SetSampleRate(DevStruc* device, std::uint32_t rate);

// A measured rate within 2 % of the nominal rate counts as the nominal rate.
std::uint32_t CheckSampleRate(const ClockSourceStruc* source, std::uint32_t measured);
// The source's current rate: the measured rate when it measures one, else the
// nominal rate.
std::uint32_t GetCsSampleRate(ClockSourceStruc* source, std::uint32_t argument);
std::uint32_t GetSampleRate(DevStruc* device, std::uint32_t argument);

// The card keeps no format: SetFormat changes nothing, GetFormat gives 0.
void SetFormat(DevStruc* device, std::uint32_t format);
std::uint32_t GetFormat(DevStruc* device);

// Binds every device of the card to the source its group's configuration
// names for its direction, takes each source's synced mark and default rate
// from the configuration, and sets each source that no open device uses to
// its default rate; nothing while the card's FPGA is not loaded. Runs at card
// enable, after every bitstream switch and after every configuration change.
void SetClockRouting(CardStruc* card);

}  // namespace zel44::core
