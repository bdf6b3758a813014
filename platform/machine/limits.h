#pragma once
// What one process may hold in the machine at once. At a bound the call fails with
// ERROR_NO_SYSTEM_RESOURCES (handles, threads, pending requests, boxes) or
// ERROR_NOT_ENOUGH_MEMORY (bytes of pending requests), and the machine serves
// everyone else as before.
#include <cstddef>

namespace zel44::machine {

struct Limits {
  std::size_t handles_per_process = 4096;
  std::size_t threads_per_process = 256;
  std::size_t pending_requests_per_process = 4096;
  std::size_t pending_bytes_per_process = 64u << 20;
  std::size_t boxes_per_process = 16;
  std::size_t processes = 256;
  std::size_t connections = 4096;
};

}  // namespace zel44::machine
