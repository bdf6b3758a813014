#include "kernel/core/kernel_services.h"

#include <cstdio>
#include <cstdlib>

namespace zel44::core {
namespace {
KernelServices* g_services = nullptr;
}  // namespace

void InstallKernelServices(KernelServices* services) { g_services = services; }

KernelServices& Services() {
  if (g_services == nullptr) {
    // A core routine ran before the frame installed its services: there is no
    // way on without them.
    std::fputs("zel44 kernel core: no kernel services installed\n", stderr);
    std::abort();
  }
  return *g_services;
}

}  // namespace zel44::core
