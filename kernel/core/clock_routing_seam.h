#pragma once
// Where the bring-up and the bitstream switch hand over to the clock sources:
// the clock unit provides SetClockRouting and replaces this header's
// placeholder definition (clock_routing_seam.cpp), which programs nothing.
#include "kernel/core/card_model.h"

namespace zel44::core {

// Binds every device of the card to its clock source and sets every source to
// its default rate; nothing while the card's FPGA is not loaded.
void SetClockRouting(CardStruc* card);

}  // namespace zel44::core
