#pragma once
// The card's register log read as the phases of what the driver did: each
// access gets a name, and runs of the same name collapse into one entry with
// their count.
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/card/simulated_card.h"

namespace zel44::frame::testing {

struct Phase {
  std::string what;
  std::size_t count;
  bool operator==(const Phase&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Phase& p) { return out << p.what << " x" << p.count; }

// The name of one access: "csr read", "csr write", "bridge control read",
// "reset high", "reset low", "shift" (a data-port bit or read-back), "memory
// pattern", "memory readback", "memory clear", "param", "control", "position".
std::string access_name(const card::RegisterAccess& a);

std::vector<Phase> phases_of(const std::deque<card::RegisterAccess>& log);

}  // namespace zel44::frame::testing
