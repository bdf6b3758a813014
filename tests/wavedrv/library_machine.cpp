/*
 * Builds the hosted machine that a MachineSetup describes, starts client programs on it and turns
 * their text answers into values. The constructor gathers files, registry values and card faults
 * while the machine is still stopped, and only then boots it. Clients come from `start`, which
 * waits for the program's first line before handing the process over. The remaining methods
 * observe the running machine through its control, or reach into the loaded test driver by symbol
 * lookup. The parsing helpers stand alone and share no state.
 */
#include "tests/wavedrv/library_machine.h"

#include <dlfcn.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/wavedrv/test_driver/test_driver.h"

namespace wavedrv_test {

using zel44::machine::ProgramOptions;
using zel44::machine::testing::TestMachineOptions;

namespace {

constexpr const char* kImage = "\\SystemRoot\\System32\\drivers\\Zel44.SYS";

// Writes the service key by hand for the tests' own driver; the built driver gets its start type
// through `zel44_start` instead. The image path has to match the name under which the constructor
// places the driver file.
void add_service(TestMachineOptions& o, std::uint32_t start) {
  o.registry.push_back({kServiceKey, "Type", RegistryValue::Dword(1)});
  o.registry.push_back({kServiceKey, "Start", RegistryValue::Dword(start)});
  o.registry.push_back({kServiceKey, "ErrorControl", RegistryValue::Dword(1)});
  o.registry.push_back({kServiceKey, "ImagePath", RegistryValue::String(kImage)});
  o.registry.push_back({kServiceKey, "Group", RegistryValue::String("Base")});
}

}  // namespace

std::string card_devices_key(int card) {
  return std::string(kServiceKey) + "\\Parameters\\Card" + std::to_string(card) + "\\Devices";
}

// Runs of blanks count as one and an empty answer gives no words, so callers check the size or use
// `at`.
std::vector<std::string> words_of(const std::string& answer) {
  std::vector<std::string> out;
  std::istringstream in(answer);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Stops before an odd last digit, so "0a1" gives the single byte 0x0a and "-" gives none. A pair
// without any hex digit, such as "zz", makes std::stoul throw.
std::vector<std::uint8_t> bytes_of(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<std::uint32_t> dwords_of(const std::string& hex) {
  const std::vector<std::uint8_t> b = bytes_of(hex);
  std::vector<std::uint32_t> out;
  // One to three bytes left over at the end are dropped: "0100000002" gives just {1}.
  for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
    out.push_back(static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
                  static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24);
  }
  return out;
}

int Tables::open_records() const {
  int n = 0;
  for (int i = 0; i < 20; ++i) n += (input_open[i] ? 1 : 0) + (output_open[i] ? 1 : 0);
  return n;
}

// The answer is a head "<cards> <control>" and 40 records, all separated by bars. Splitting at
// bars rather than blanks keeps the blanks inside device names. Each record is a '1' or other
// flag, one separator character and the name. With fewer than 41 fields, `at` throws.
Tables tables_of(const std::string& answer) {
  Tables t;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t bar; (bar = answer.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(answer.substr(start, bar - start));
  }
  // No bar follows the last field, so the loop above doesn't collect it.
  fields.push_back(answer.substr(start));
  std::istringstream head(fields.at(0));
  int control = 0;
  head >> t.num_cards >> control;
  t.control = control != 0;
  // Field 0 is the head, so record i is field i + 1. Records 0 to 19 are inputs and 20 to 39
  // outputs: i = 25 is output 5.
  for (int i = 0; i < 40; ++i) {
    const std::string& f = fields.at(static_cast<std::size_t>(1 + i));
    const bool open = f.at(0) == '1';
    const std::string name = f.substr(2);
    if (i < 20) {
      t.input_open[static_cast<std::size_t>(i)] = open;
      t.input_name[static_cast<std::size_t>(i)] = name;
    } else {
      t.output_open[static_cast<std::size_t>(i - 20)] = open;
      t.output_name[static_cast<std::size_t>(i - 20)] = name;
    }
  }
  return t;
}

namespace {

// Channels are counted across all cards; the S/PDIF pair of the cards after the first
// carries the card's number in Roman numerals.
std::string device_name(int index, const char* kind) {
  const int card = index / 5;
  const int position = index % 5;
  if (position < 4) {
    // Index 7 is card 1, position 2: 1 * 8 + 2 * 2 + 1 = 13, so the pair is "13-14".
    const int first = card * 8 + position * 2 + 1;
    return std::string("Zel44 Analog ") + kind + " " + std::to_string(first) + "-" + std::to_string(first + 1);
  }
  // The first card's numeral is empty, so its name ends in a blank, which comparisons must keep.
  // Four entries limit `index` to 0 to 19.
  static const char* const kNumerals[] = {"", "II", "III", "IV"};
  return std::string("Zel44 S/PDIF ") + kind + " " + kNumerals[card];
}

}  // namespace

std::string input_name(int index) { return device_name(index, "Record"); }
std::string output_name(int index) { return device_name(index, "Playback"); }

// The machine is created stopped so that card faults can be set before the boot; set after
// `start`, they would miss whatever the driver does while it loads.
LibraryMachine::LibraryMachine(const MachineSetup& setup) {
  TestMachineOptions o;
  o.test_driver = false;
  o.start = false;
  o.machine.cards = setup.cards;
  o.machine.logon = false;
  o.machine.boxes = zel44::machine::BoxMode::Hold;
  // Cleared so that a kernel choice without a service leaves it empty; only the two cases with the
  // built driver's service fill it.
  o.zel44_start.reset();
  switch (setup.kernel) {
    case Kernel::Zel44Running:
      o.zel44 = true;
      o.zel44_start = 1;
      break;
    case Kernel::Zel44Stopped:
      o.zel44 = true;
      o.zel44_start = 3;
      break;
    case Kernel::Zel44NoService:
      o.zel44 = true;
      break;
    case Kernel::NoImageNoService:
      break;
    case Kernel::TestDriver:
      o.files.emplace_back(WAVEDRV_TEST_DRIVER, "drivers/Zel44.SYS");
      add_service(o, 1);
      break;
    case Kernel::TestDriverNoService:
      o.files.emplace_back(WAVEDRV_TEST_DRIVER, "drivers/Zel44.SYS");
      break;
  }
  if (setup.test_driver_lists_nothing) {
    o.registry.push_back({wavedrv_test_driver::kTestKey, "ListNoDevice", RegistryValue::Dword(1)});
  }
  if (setup.test_driver_version) {
    o.registry.push_back({wavedrv_test_driver::kTestKey, "Version", RegistryValue::Dword(*setup.test_driver_version)});
  }
  o.files.emplace_back(WAVEDRV_MODULE, "Zel44usr.DLL");
  if (setup.wave_value) o.registry.push_back({kDrivers32, "wave", RegistryValue::String("Zel44usr.DLL")});
  machine_ = std::make_unique<TestMachine>(o);
  for (const auto& [card, faults] : setup.faults) control().set_card_faults(card, faults, true);
  machine_->start();
}

Client LibraryMachine::start(const std::string& program, const std::string& faults) {
  ProgramOptions o;
  o.pipes = true;
  if (!faults.empty()) o.environment["ZEL44_FAULTS"] = faults;
  zel44::machine::Program p = machine_->machine().start_program(program, {}, o);
  // A program that ends without printing a line shows up as "nothing". The check isn't fatal, so a
  // Client is returned even then and later commands may fail too.
  EXPECT_EQ(p.read_line().value_or("nothing"), "ready");
  return Client(machine_->machine().control(), std::move(p));
}

Client LibraryMachine::library_client(const std::string& faults) { return start(WAVEDRV_LIBRARY_CLIENT, faults); }
Client LibraryMachine::winmm_client(const std::string& faults) { return start(WAVEDRV_WINMM_CLIENT, faults); }

std::size_t LibraryMachine::threads_of(const Client& client) {
  for (const auto& p : control().processes()) {
    if (p.pid == static_cast<std::uint32_t>(const_cast<Client&>(client).pid())) return p.threads;
  }
  return 0;
}

std::uint64_t LibraryMachine::file_objects() { return control().kernel_counts().file_objects; }

std::uint32_t LibraryMachine::service_state() {
  for (const auto& s : control().services()) {
    if (s.name == "Zel44" || s.name == "ZEL44" || s.name == "zel44") return s.state;
  }
  return 0;
}

namespace {

// RTLD_NOLOAD yields a handle only to an image already in the process, so a lookup can't load a
// second copy. A non-null handle counts as a reference that the caller must release with dlclose.
void* loaded_driver(const TestMachine& m) {
  return ::dlopen((m.directory().drivers() / "Zel44.SYS").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

std::vector<std::uint32_t> LibraryMachine::test_driver_codes() {
  std::vector<std::uint32_t> codes(1024);
  void* image = loaded_driver(*machine_);
  if (image == nullptr) return {};
  auto entry = reinterpret_cast<wavedrv_test_driver::CodesEntry>(::dlsym(image, wavedrv_test_driver::kCodesEntry));
  const std::size_t n = entry != nullptr ? entry(codes.data(), codes.size()) : 0;
  ::dlclose(image);
  // The count is capped at the buffer's 1024 entries, so a larger one can't extend the result with
  // zeros. A driver without the entry point gives an empty list.
  codes.resize(std::min(n, codes.size()));
  return codes;
}

void LibraryMachine::clear_test_driver_codes() {
  void* image = loaded_driver(*machine_);
  if (image == nullptr) return;
  if (auto entry = reinterpret_cast<wavedrv_test_driver::ClearEntry>(::dlsym(image, wavedrv_test_driver::kClearEntry))) {
    entry();
  }
  ::dlclose(image);
}

std::vector<Box> LibraryMachine::shown_boxes() {
  // Settling comes first, so that the list isn't read while the machine is still acting on a box.
  control().wait_settled();
  std::vector<Box> shown;
  for (const Box& b : boxes()) {
    if (b.state == Box::State::Shown) shown.push_back(b);
  }
  return shown;
}

bool LibraryMachine::has_timed_wait(const Client& client, std::int64_t deadline) {
  const auto pid = static_cast<std::uint32_t>(const_cast<Client&>(client).pid());
  // 20000 tries with a sleep of 1 ms give at least 20 seconds of real time before the answer is
  // false. Polling real time works even while the machine's clock is held.
  for (int i = 0; i < 20000; ++i) {
    for (const zel44::machine::TimedWait& w : control().timed_waits()) {
      if (w.pid == pid && w.deadline == deadline) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace wavedrv_test
