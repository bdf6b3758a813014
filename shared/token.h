#pragma once
// A 32-bit handle that crosses a boundary in place of an address.
//
// The records exchanged between the deliverables were laid out for 32-bit
// addresses (instance handle, block handle, header value, level handle). This
// build is 64-bit, so those fields carry a token instead: the side that owns the
// object hands it out, maps it back through its own table and validates it on
// every use, and never reuses it while the object lives. 0 is never a valid token.
#include <cstdint>

namespace zel44 {

using Token32 = std::uint32_t;
inline constexpr Token32 kNoToken = 0;

}  // namespace zel44
