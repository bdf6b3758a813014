#pragma once
// A machine with the driver's real image: a kernel on the virtual clock,
// simulated cards on its PCI bus, the bitstream files in the system directory,
// and Zel44.SYS loaded by the kernel's driver loader under the service key, as
// the service control manager loads it. A kernel client plays the user
// processes (the wave driver library, the manager).
//
// The machine records the verifier's breaches (an unexpected one fails the
// test, among them objects and pool blocks the driver left at its unload), and
// at its end unloads the driver when it is still loaded and checks that
// nothing slept or waited for real.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/card/card_device.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel.h"
#include "platform/nt/kernel_client.h"
#include "platform/nt/verifier.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame::testing {

inline constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44";
inline constexpr char16_t kParametersKey[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44\\Parameters";

// The key of card n: Parameters + "\Card" + n.
std::u16string card_key(int n);

class DriverMachine {
 public:
  // Loads the driver unless told not to; the load's status is load_status().
  explicit DriverMachine(MachineOptions options = {}, bool load_driver = true);
  ~DriverMachine();
  DriverMachine(const DriverMachine&) = delete;
  DriverMachine& operator=(const DriverMachine&) = delete;

  nt::Kernel& kernel() { return *kernel_; }
  nt::VirtualClock& clock() { return *kernel_->virtual_clock(); }
  card::SimulatedCard& card(int n = 0) { return devices_[static_cast<std::size_t>(n)]->card(); }
  nt::KernelClient& client() { return *client_; }
  bool loaded() const { return driver_ != nullptr; }
  NTSTATUS load_status() const { return load_status_; }

  NTSTATUS load();
  // The client's handles are left alone: the loader refuses while one is open.
  NTSTATUS unload();

  // Opens a device of the driver by its DOS name; the test fails when it cannot.
  HANDLE open(std::u16string_view name);
  void close(HANDLE handle);
  // A synchronous request.
  std::shared_ptr<nt::IoRequest> call(HANDLE handle, ULONG code, const void* input = nullptr, ULONG input_length = 0,
                                      void* output = nullptr, ULONG output_length = 0);
  // An overlapped request, which may pend.
  std::shared_ptr<nt::IoRequest> start(HANDLE handle, ULONG code, const void* input, ULONG input_length,
                                       void* output, ULONG output_length, nt::KernelClient::ThreadId thread = 0);

  // The registry as the machine holds it.
  bool key_exists(std::u16string_view path);
  std::optional<ULONG> dword(std::u16string_view path, std::u16string_view name);
  // The values of a key in their order, with REG_DWORD data (others as 0).
  std::vector<std::pair<std::u16string, ULONG>> values(std::u16string_view path);

  // Removes and counts the breaches of one rule so far.
  int take_breaches(nt::Rule rule);

 private:
  MachineOptions options_;
  std::filesystem::path root_;
  BreachRecorder breaches_;
  std::unique_ptr<nt::Kernel> kernel_;
  std::vector<std::shared_ptr<card::CardDevice>> devices_;
  std::unique_ptr<nt::KernelClient> client_;
  nt::DriverLoader::Driver* driver_ = nullptr;
  NTSTATUS load_status_ = STATUS_SUCCESS;
};

}  // namespace zel44::frame::testing
