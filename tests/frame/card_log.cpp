/*
 * Reduces a register log to counted runs: phases_of names each access and merges it with its
 * neighbour when the names match. A name therefore comes up again as a new entry once another kind
 * of access has come between.
 */
#include "tests/frame/card_log.h"

namespace zel44::frame::testing {

std::string access_name(const card::RegisterAccess& a) {
  switch (a.window) {
    case 0:
      if (a.offset == 0x4C) return a.write ? "csr write" : "csr read";
      if (a.offset == 0x50) {
        if (!a.write) return "bridge control read";
        return (a.value & 0x40000000) != 0 ? "reset high" : "reset low";
      }
      return "bridge other";
    case 1:
      if (!a.write) return "memory readback";
      // The value alone decides, so a zero word inside a test pattern would split its run.
      return a.value == 0 ? "memory clear" : "memory pattern";
    case 2:
      return a.write ? "param" : "param read";
    case 3:
      if (a.offset == 0) return "shift";
      return a.write ? "control" : "position";
    default:
      return "window " + std::to_string(a.window);
  }
}

std::vector<Phase> phases_of(const std::deque<card::RegisterAccess>& log) {
  std::vector<Phase> phases;
  for (const card::RegisterAccess& a : log) {
    std::string what = access_name(a);
    if (!phases.empty() && phases.back().what == what) {
      ++phases.back().count;
    } else {
      phases.push_back({std::move(what), 1});
    }
  }
  return phases;
}

}  // namespace zel44::frame::testing
