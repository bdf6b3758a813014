/*
 * Draws handle values from one atomic counter, starting at 2^32 + 1.
 */
#include "platform/winmm/handle_values.h"

#include <atomic>

namespace winmm {

DWORD_PTR new_handle_value() {
  static std::atomic<DWORD_PTR> next{kFirstHandleValue + 1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace winmm
