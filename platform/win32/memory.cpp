// Global memory: fixed blocks.
#include <cstdlib>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"

using namespace win32;

extern "C" HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  DWORD error = 0;
  if (faults::fail("GlobalAlloc", "", &error)) return fail_with(error, static_cast<HGLOBAL>(nullptr));
  if ((uFlags & ~GMEM_ZEROINIT) != 0) return fail_with(ERROR_INVALID_PARAMETER, static_cast<HGLOBAL>(nullptr));
  const SIZE_T size = dwBytes == 0 ? 1 : dwBytes;
  void* block = (uFlags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) return fail_with(ERROR_NOT_ENOUGH_MEMORY, static_cast<HGLOBAL>(nullptr));
  return block;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::free(hMem);
  return nullptr;
}
