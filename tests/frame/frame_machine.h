#pragma once
// One small machine for the tests of the frame and of what is built on it: a kernel
// on the virtual clock, simulated cards plugged into its PCI bus, the card's
// bitstream files in the system directory, and each card built the way the
// driver's entry builds it: resources assigned, translated and mapped through
// the HAL, the card device object with its DPC, the frame's records, PasInit;
// then, on request, the driver entry's bring-up steps (start_card) and its
// interrupt check (check_card).
//
// The machine installs the frame's services, records the verifier's breaches
// (an unexpected one fails the test), and at its end takes every card down
// again and checks that the driver's pool is empty and that nothing slept or
// waited for real.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/core/card_model.h"
#include "kernel/frame/frame_records.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/frame_services.h"
#include "platform/card/card_device.h"
#include "platform/nt/kernel.h"
#include "platform/nt/verifier.h"
#include "shared/status.h"

namespace zel44::frame::testing {

struct CardPlan {
  card::CardOptions options{};
  card::CardFaults faults{};
  unsigned bus = 0;
  unsigned slot = 0;  // 0: slot 3 + the card's index
  std::uint32_t raw_vector = card::CardDevice::kDefaultRawVector;
  // Mapped lengths of the four windows; 0 maps a window whole.
  std::uint32_t map_lengths[4] = {0, 0, 0, 0};
  // What the card's resource list presents wrongly.
  card::CardDevice::ResourceFaults resource_faults{};
};

struct MachineOptions {
  std::vector<CardPlan> cards{CardPlan{}};
  nt::KernelOptions::ClockKind clock = nt::KernelOptions::ClockKind::Virtual;
  // Copy the generated bitstream files into the system directory.
  bool bitstreams = true;
  // KeQuerySystemTime at machine time 0; 0 keeps the kernel's default.
  std::int64_t system_time_at_boot = 0;
  // The registry hive; a machine built on the hive of an earlier one is that
  // machine restarted. Empty: the registry lives in memory.
  std::filesystem::path hive_path;
};

// Records the verifier's breaches while it lives; those not taken by the test
// fail it at the end.
class BreachRecorder {
 public:
  BreachRecorder();
  ~BreachRecorder();
  BreachRecorder(const BreachRecorder&) = delete;
  BreachRecorder& operator=(const BreachRecorder&) = delete;

  // Removes and counts the breaches of one rule so far.
  int take(nt::Rule rule);
  // Fails the running test for every breach not taken so far, and forgets them.
  void report();

 private:
  nt::BreachHandler previous_handler_;
  std::mutex mutex_;
  std::vector<nt::Breach> breaches_;
};

class FrameMachine {
 public:
  explicit FrameMachine(MachineOptions options = {});
  ~FrameMachine();
  FrameMachine(const FrameMachine&) = delete;
  FrameMachine& operator=(const FrameMachine&) = delete;

  nt::Kernel& kernel() { return *kernel_; }
  nt::VirtualClock& clock() { return *kernel_->virtual_clock(); }
  card::SimulatedCard& card(int n = 0) { return devices_[static_cast<std::size_t>(n)]->card(); }
  CardInstance* instance(int n = 0) { return instances_[static_cast<std::size_t>(n)]; }
  core::CardStruc* card_struc(int n = 0) { return instance(n)->card; }
  DriverContext* context() { return context_; }
  // "\SystemRoot\system32", where the bitstream files are.
  const std::filesystem::path& system_directory() const { return system_directory_; }

  // The driver entry's bring-up of one card: DisableInterrupt, EnableCard,
  // and on success ConnectInterrupt (shared unless the card is in fallback
  // mode; a failure gives ERR_IRQ_CONNECT). The card's status.
  Status start_card(int n = 0);
  // The driver entry's interrupt check: EnableInterrupt, CheckInterrupt; the
  // card becomes operational, or gets ERR_NO_INTERRUPT.
  Status check_card(int n = 0);
  // Both.
  Status BringUp(int n = 0);

  // Removes and counts the breaches of one rule so far.
  int take_breaches(nt::Rule rule);

 private:
  void build_card(std::size_t n, const CardPlan& plan);
  void claim_resources(CardInstance* instance, PCM_RESOURCE_LIST list, const CardPlan& plan);
  void take_down();

  MachineOptions options_;
  std::filesystem::path root_;
  std::filesystem::path system_directory_;
  BreachRecorder breaches_;
  std::unique_ptr<nt::Kernel> kernel_;
  std::vector<std::shared_ptr<card::CardDevice>> devices_;
  FrameServices services_;
  PDRIVER_OBJECT driver_ = nullptr;
  DriverContext* context_ = nullptr;
  std::vector<CardInstance*> instances_;
};

// Counted strings over literals.
UNICODE_STRING unicode_literal(const char16_t* s);

// A fresh scratch folder for the running test, with its "system32" folder.
std::filesystem::path scratch_root();
// The generated bitstream files, copied into a system directory.
void install_bitstreams(const std::filesystem::path& system_directory);
// A kernel on the machine's clock and hive with the planned cards plugged in.
std::unique_ptr<nt::Kernel> boot_kernel(const MachineOptions& options, const std::filesystem::path& root,
                                        std::vector<std::shared_ptr<card::CardDevice>>& devices);

}  // namespace zel44::frame::testing
