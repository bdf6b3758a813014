// Placeholder until the clock unit lands: no device is bound and no source is
// set to its default rate, so no rate reaches the card from here.
#include "kernel/core/clock_routing_seam.h"

namespace zel44::core {

void SetClockRouting(CardStruc* /*card*/) {}

}  // namespace zel44::core
