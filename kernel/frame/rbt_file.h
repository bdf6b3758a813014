#pragma once
// Reading a bitstream file whole from the system directory. Passive level.
#include <cstdint>

#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// "\SystemRoot\system32\" + name, read whole into a new non-paged block that
// the caller frees (ReleaseMemory), and its size: 1; ERR_NO_MEMORY;
// ERR_RBT_READ when the size cannot be learnt, is 0, or the read fails or comes
// back short; ERR_RBT_NOT_FOUND for any failure to open. The file is closed on
// every path, and on failure *block stays null.
std::int32_t ReadFileSys32(PCUNICODE_STRING name, std::uint8_t** block, std::uint32_t* size);
std::int32_t ReadRbtFile(PCUNICODE_STRING name, std::uint8_t** block, std::uint32_t* size);

}  // namespace zel44::frame
