/*
 * Holds the pointer to the installed services that the header's forwarding functions use, and
 * builds polling time-outs from their clock and sleep.
 */
#include "kernel/core/kernel_services.h"

#include <cstdio>
#include <cstdlib>

namespace zel44::core {

namespace detail {

KernelServices* g_kernel_services = nullptr;

void no_kernel_services() {
  std::fputs("zel44 kernel core: no kernel services installed\n", stderr);
  std::abort();
}

}  // namespace detail

void install_kernel_services(KernelServices* services) { detail::g_kernel_services = services; }

namespace {
// The clock counts 100 ns units, so 500 ms add 5,000,000 to the deadline.
constexpr SystemTime kTimeUnitsPerMillisecond = 10'000;
}

std::uint32_t InitTimeOut(std::uint32_t milliseconds, SystemTime* deadline) {
  *deadline = query_system_time() + static_cast<SystemTime>(milliseconds) * kTimeUnitsPerMillisecond;
  return 1;
}

std::uint32_t TimeOut(const SystemTime* deadline, std::uint32_t sleep_milliseconds) {
  if (sleep_milliseconds != 0) {
    kwSleep(sleep_milliseconds);
  }
  // Read after the sleep, so time slept counts; reaching the deadline exactly is expiry.
  return query_system_time() >= *deadline ? 1 : 0;
}

}  // namespace zel44::core
