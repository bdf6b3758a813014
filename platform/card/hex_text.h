#pragma once
// Register values in the card's messages are written in hexadecimal.
#include <cstdint>
#include <cstdio>
#include <string>

namespace zel44::card {

inline std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace zel44::card
