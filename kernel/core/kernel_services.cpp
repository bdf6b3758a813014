#include "kernel/core/kernel_services.h"

#include <cstdio>
#include <cstdlib>

namespace zel44::core {

namespace detail {

KernelServices* g_kernel_services = nullptr;

void NoKernelServices() {
  std::fputs("zel44 kernel core: no kernel services installed\n", stderr);
  std::abort();
}

}  // namespace detail

void InstallKernelServices(KernelServices* services) { detail::g_kernel_services = services; }

}  // namespace zel44::core
