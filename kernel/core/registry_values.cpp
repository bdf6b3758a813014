/*
 * Reads and writes a card's 32-bit registry values through the profile services, each call
 * building an AnsiString of the name and releasing it before it returns.
 */
#include "kernel/core/registry_values.h"

#include "kernel/core/kernel_services.h"
#include "kernel/core/kernel_strings.h"

namespace zel44::core {

void WriteConfigDword(CardStruc* card, const std::uint8_t* name, std::uint32_t value) {
  AnsiString* ansi = NewAnsiString(name);
  if (ansi == nullptr) {
    return;
  }
  static_cast<void>(WriteProfile_Dword(card->os_context, card->number, ansi, value));
  DisposeAnsiString(ansi);
}

std::uint32_t ReadConfigDword(CardStruc* card, const std::uint8_t* name, std::uint32_t default_value) {
  std::uint32_t cell = default_value;
  AnsiString* ansi = NewAnsiString(name);
  if (ansi == nullptr) {
    return cell;
  }
  // A zero result means failure, and whatever the call left in the cell gives way to the default.
  if (ReadProfile_Dword(card->os_context, card->number, ansi, &cell) == 0) {
    cell = default_value;
  }
  DisposeAnsiString(ansi);
  return cell;
}

}  // namespace zel44::core
