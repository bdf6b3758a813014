#pragma once
// The card's 32-bit registry values, named by short strings: the configuration
// and mixer values in the card's key. Passive level only.
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

// Writes the value under the name in the card's key. A failed write (no
// memory for the name, a registry failure) is not reported.
void WriteConfigDword(CardStruc* card, const std::uint8_t* name, std::uint32_t value);

// The value under the name in the card's key; `default_value` when it is
// missing, not a 4-byte REG_DWORD, or cannot be read.
std::uint32_t ReadConfigDword(CardStruc* card, const std::uint8_t* name, std::uint32_t default_value);

}  // namespace zel44::core
