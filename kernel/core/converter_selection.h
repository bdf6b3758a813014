#pragma once
// The routines an open gives its device: the sample converter between the
// client's format and the card ring, and for the analog inputs the DC finder
// and remover of 16-bit recordings.
#include "kernel/core/card_model.h"
#include "shared/wave_open.h"

namespace zel44::core {

// Chooses by group, direction, channel count and bytes per sample. A
// combination the card has no converter for leaves every routine as it was;
// the format check of the open admits none. Analog inputs of 8-bit formats
// lose their DC routines; outputs and S/PDIF inputs keep theirs.
void hws_OnOpen(DevStruc* device, const TWaveOpenFormat* format);

}  // namespace zel44::core
