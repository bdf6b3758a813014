#pragma once
// The setting of the wave driver library's tests: a machine hosted in the test's process,
// with the built Zel44.SYS (or the tests' own driver in its place) on simulated cards in
// their default state, Zel44usr.DLL in its system directory and a drivers32 "wave"
// value naming it, and the library's client programs started as its clients:
// - the library client (client/library_client.cpp), with the library linked in, for the
//   life cycle called directly and the library's inner calls;
// - the winmm client (client/winmm_client.cpp), which reaches the module only through
//   the multimedia system, as programs and the manager do.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/card/simulated_card.h"
#include "tests/machine/testkit/test_machine.h"

namespace wavedrv_test {

using zel44::machine::Box;
using zel44::machine::LocalControl;
using zel44::machine::RegistryValue;
using zel44::machine::testing::Client;
using zel44::machine::testing::TestMachine;

inline constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Zel44";
inline constexpr const char* kDevicesKey = "SYSTEM\\CurrentControlSet\\Services\\Zel44\\Parameters\\Devices";
inline constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32";
inline constexpr std::uint32_t kUntouched = 0x55555555;
inline constexpr std::int64_t kMs = 1'000'000;  // machine time is in nanoseconds
std::string card_devices_key(int card);

// What runs as the kernel.
enum class Kernel {
  Zel44Running,         // Zel44.SYS, the service "Zel44" started at boot
  Zel44Stopped,         // the same service on demand, not started
  Zel44NoService,       // Zel44.SYS in place, no service key
  NoImageNoService,     // neither the image nor the key
  TestDriver,           // the tests' driver as Zel44.SYS, the service started at boot
  TestDriverNoService,  // the tests' driver as Zel44.SYS, no service key
};

struct MachineSetup {
  Kernel kernel = Kernel::Zel44Running;
  int cards = 1;
  std::vector<std::pair<int, zel44::card::CardFaults>> faults;  // (card, faults) from the boot on
  bool wave_value = true;                         // drivers32 "wave" = "Zel44usr.DLL"
  // The tests' driver lists no device at all (a value outside its service key).
  bool test_driver_lists_nothing = false;
  // The version the tests' driver answers, when not its own 0x020B.
  std::optional<std::uint32_t> test_driver_version;
};

// A client's answer "ok <words...>", split at blanks.
std::vector<std::string> words_of(const std::string& answer);
// The little-endian 32-bit words of a hex dump.
std::vector<std::uint32_t> dwords_of(const std::string& hex);
std::vector<std::uint8_t> bytes_of(const std::string& hex);

// A library client's view of the device tables ("table").
struct Tables {
  int num_cards = 0;
  bool control = false;
  std::array<bool, 20> input_open{}, output_open{};
  std::array<std::string, 20> input_name, output_name;
  int open_records() const;
};
Tables tables_of(const std::string& answer);

// The names the kernel gives a card's devices.
std::string input_name(int index);
std::string output_name(int index);

class LibraryMachine {
 public:
  explicit LibraryMachine(const MachineSetup& setup = {});

  TestMachine& test_machine() { return *machine_; }
  LocalControl& control() { return machine_->control(); }

  // Started and ready; `faults` goes to its environment (ZEL44_FAULTS).
  Client library_client(const std::string& faults = "");
  Client winmm_client(const std::string& faults = "");

  // The threads the machine knows of the process.
  std::size_t threads_of(const Client& client);
  std::uint64_t file_objects();
  // The state of the service "Zel44" (SERVICE_STOPPED 1 ... SERVICE_RUNNING 4), 0 when none.
  std::uint32_t service_state();
  // The request codes the tests' driver received, and their clearing.
  std::vector<std::uint32_t> test_driver_codes();
  void clear_test_driver_codes();

  std::vector<Box> boxes() { return control().boxes(); }
  // The boxes still on screen once the machine has settled.
  std::vector<Box> shown_boxes();
  // Waits (bounded, real time) until the client has a timed wait pending in the machine
  // that ends at `deadline` (machine time): a state, not a duration.
  bool has_timed_wait(const Client& client, std::int64_t deadline);

 private:
  Client start(const std::string& program, const std::string& faults);

  std::unique_ptr<TestMachine> machine_;
};

}  // namespace wavedrv_test
