#pragma once
// The configuration record of every card (CfgData), its defaults, its registry
// values, and how a record is applied to a card.
//
// A card's values are REG_DWORDs in its registry key ("Parameters\Card" and
// the card number), next to the analog mixer's values. A missing value gives
// its default; a failed write is not noticed. A card's record and mixer reach
// the registry only while the card is operational: when a control-device
// handle is cleaned up, when a configuration is set, and at unload.
//
// Booleans are true when non-zero. What the kernel reads from the registry it
// stores as 1 or 0; a record from user mode is taken word for word, so its -1
// is kept, handed back and stored.
//
// Every caller runs under the driver mutex or in the driver's load and unload,
// at passive level; ValueNameBuf is shared on that ground.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "kernel/core/configuration_records.h"
#include "kernel/core/kernel_strings.h"
#include "shared/card_config.h"

namespace zel44::core {

// The one buffer in which every prefixed value name is built; valid until the
// next name is built.
extern ShortString<255> ValueNameBuf;

// prefix, number in decimal (at most three characters), "_", suffix.
const std::uint8_t* MakeValueName(const std::uint8_t* prefix, std::int32_t number, const std::uint8_t* suffix);
const std::uint8_t* GroupValueName(std::int32_t group, const std::uint8_t* suffix);        // "grp" g "_" suffix
const std::uint8_t* ClockSourceValueName(std::int32_t source, const std::uint8_t* suffix);  // "csrc" c "_" suffix

// Fills the card's record from its registry key. Called once per card while
// it is built, before its groups and clock sources exist; card 0 is built as
// the driver loads, so its read starts every record from zero.
void ReadConfiguration(CardStruc* card);

// Stores the card's record and its mixer values if the card is operational.
void SaveConfiguration(CardStruc* card);

// 1 when no card of the chain from this one on has a streaming open, else 0.
std::uint32_t DriverReconfigurable(CardStruc* card);

// Copies the whole array (688 bytes) to out.
void DriverGetConfig(CardStruc* card, TCardConfigArray* out);

// Applies configs (or, when null, nothing) to the card and every later card of
// the chain, each taking its own record, and saves each operational card. It
// does not ask DriverReconfigurable: a set is applied while devices are open.
void DriverSetConfig(CardStruc* card, const TCardConfigArray* configs);

}  // namespace zel44::core
