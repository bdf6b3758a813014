#pragma once
// The control interface of the machine in this process.
#include <sys/types.h>

#include "platform/machine/control.h"
#include "platform/machine/machine.h"

namespace nt {
class ManualClock;
}

namespace zel44::machine {

class LocalControl final : public Control {
 public:
  explicit LocalControl(Machine::Impl& impl) : m_(impl) {}

  // The caller's identity, for a connected program that also controls the machine: its
  // program thread counts as idle while it waits here (default: this process's calling
  // thread).
  void set_caller(pid_t pid, std::uint32_t os_thread);
  // Runs `wait` with the caller's program thread marked idle (a test waiting for a
  // child outside the machine, on the manual clock).
  void while_idle(const std::function<void()>& wait);

  ClockMode clock_mode() override;
  std::int64_t now() override;
  void advance(std::int64_t ns) override;
  bool advance_until(std::int64_t ns, const Condition& condition) override;
  // The same with any condition (in-process only).
  bool advance_until(std::int64_t ns, const std::function<bool()>& condition);
  void hold(bool held) override;
  void wait_settled() override;
  std::vector<TimedWait> timed_waits() override;

  std::vector<Box> boxes() override;
  bool answer_box(std::uint64_t id, int result) override;
  void set_box_mode(BoxMode mode) override;

  void set_card_faults(int card, const card::CardFaults& faults, bool next_boot) override;
  void set_analog_source(int card, int pair, card::InputSource slot, const card::AudioSource& source) override;
  void set_spdif_source(int card, const card::AudioSource& source) override;
  bool capture_to_wav(int card, int output, const std::string& path) override;
  void stall_interrupt(int card, std::int64_t ns) override;
  void set_next_boot_cards(int cards) override;
  void add_next_boot_injection(const KernelInjection& injection) override;
  // The simulated card itself (in-process only; valid until the next boot).
  card::SimulatedCard* card(int index);

  void restart() override;
  void shutdown() override;
  void logon() override;

  std::vector<ProcessInfo> processes() override;
  KernelCounts kernel_counts() override;
  std::vector<ServiceInfo> services() override;

  void set_value(const std::string& key, const std::string& name, const RegistryValue& value) override;
  std::optional<RegistryValue> value(const std::string& key, const std::string& name) override;
  bool key_exists(const std::string& key) override;
  std::vector<std::string> subkeys(const std::string& key) override;
  std::vector<std::string> value_names(const std::string& key) override;
  bool delete_tree(const std::string& key) override;
  bool signal_event(const std::string& name) override;
  bool event_exists(const std::string& name) override;

 private:
  // Marks the caller's program thread idle while it waits on the machine.
  class CallerIdle;
  nt::ManualClock& manual_clock(const char* call);  // throws std::logic_error on the real clock
  std::string busy_report();
  std::vector<TimedWait> timed_waits_now();

  Machine::Impl& m_;
  pid_t caller_pid_ = 0;
  std::uint32_t caller_thread_ = 0;
};

}  // namespace zel44::machine
