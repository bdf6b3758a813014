#pragma once
// The control interface of a machine in another process, over its socket.
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/machine/control.h"

namespace zel44::machine {

class RemoteControl final : public Control {
 public:
  // Connects to the machine of the directory; throws std::runtime_error with the reason
  // (no machine there, refused, another protocol version).
  explicit RemoteControl(const std::filesystem::path& machine_dir);
  ~RemoteControl() override;
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  ClockMode clock_mode() override;
  std::int64_t now() override;
  void advance(std::int64_t ns) override;
  bool advance_until(std::int64_t ns, const Condition& condition) override;
  void hold(bool held) override;
  void wait_settled() override;
  std::vector<TimedWait> timed_waits() override;
  std::vector<Box> boxes() override;
  bool answer_box(std::uint64_t id, int result) override;
  void set_box_mode(BoxMode mode) override;
  void set_card_faults(int card, const card::CardFaults& faults, bool next_boot) override;
  void set_analog_source(int card, int pair, card::InputSource slot, const card::AudioSource& source) override;
  void set_spdif_source(int card, const card::AudioSource& source) override;
  // A WAV file source over the socket (the machine reads the file).
  void set_analog_wav_source(int card, int pair, card::InputSource slot, const std::string& path, bool loop);
  bool capture_to_wav(int card, int output, const std::string& path) override;
  void stall_interrupt(int card, std::int64_t ns) override;
  void set_next_boot_cards(int cards) override;
  void add_next_boot_injection(const KernelInjection& injection) override;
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
  std::vector<std::uint8_t> call(std::uint32_t command, const std::vector<std::uint8_t>& arguments);

  std::mutex mutex_;  // one command at a time
  int fd_ = -1;
};

}  // namespace zel44::machine
