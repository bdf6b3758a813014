// The enable and the disable (DriverProc called directly in the library client): what
// DRV_ENABLE answers, what DRVU_GETSTATUS reports afterwards, what is open, and that the
// disable leaves nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

using Words = std::vector<std::uint32_t>;
// Expected in a status word that the library did not write.
constexpr std::uint32_t U = kUntouched;
// Negative results are compared as unsigned words: w(-30) is 0xFFFFFFE2.
std::uint32_t w(int v) { return static_cast<std::uint32_t>(v); }

// What must be open after the enable.
struct Opened {
  bool control = false;
  int num_cards = 0;
  int full_cards = 0;                 // cards whose ten devices are open and named
  std::vector<int> extra_inputs = {};  // further open input records (a card's walk that stopped)
  // Indices run across the cards, five inputs and five outputs to each, so input 7 is the third
  // input of card 1.
  std::vector<int> extra_outputs = {};
};

// One case of the table. The setup shapes the machine and the faults go in when the client starts;
// prepare then runs before the enable, and verify between the enable and the disable.
struct EnableRow {
  const char* name;
  MachineSetup setup;
  std::string faults;  // in the library client's environment
  std::function<void(LibraryMachine&, Client&)> prepare;
  // A 1 does not by itself mean that a card is open: NoServiceKeyNoImage expects 1 together with a
  // status of -17.
  long long enable;
  // The library's own result comes first, then one word for each of four cards. {1, 1, w(-30), 0,
  // 0} is a working library with card 0 up, card 1 failed and no report for the other two.
  Words status;
  Opened opened;
  // Further checks of the row, after the enable.
  std::function<void(LibraryMachine&, Client&)> verify = nullptr;
};

// Lets a failing test print the row's name in place of its raw bytes.
std::ostream& operator<<(std::ostream& o, const EnableRow& r) { return o << r.name; }

zel44::card::CardFaults fpga_never_ready() {
  zel44::card::CardFaults f;
  f.fpga_never_ready = true;
  return f;
}

MachineSetup cards(int n) {
  MachineSetup s;
  s.cards = n;
  return s;
}

MachineSetup kernel(Kernel k) {
  MachineSetup s;
  s.kernel = k;
  return s;
}

// Card 0's list written afresh: reversed, and one name in capitals.
void reverse_card_list(LibraryMachine& m, Client&) {
  const std::string key = card_devices_key(0);
  std::vector<std::string> names = m.control().value_names(key);
  ASSERT_EQ(names.size(), 11u);
  // The values are read before the key is deleted, since deleting it takes them along.
  std::vector<RegistryValue> values;
  for (const std::string& n : names) values.push_back(m.control().value(key, n).value());
  ASSERT_TRUE(m.control().delete_tree(key));
  // The test comes before the decrement, so the body sees 10 down to 0 for eleven names and the
  // unsigned index does not wrap inside it.
  for (std::size_t i = names.size(); i-- > 0;) {
    std::string name = names[i];
    if (name == "Zel44WaveIn003") name = "ZEL44WAVEIN003";
    m.control().set_value(key, name, values[i]);
  }
  // Makes sure the machine lists values in the order they were written; otherwise the row would
  // run on an unreversed list and prove nothing.
  ASSERT_EQ(m.control().value_names(key).front(), "Zel44WaveOut004");
}

// The service as the enable installs it.
void expect_service_key(LibraryMachine& m) {
  // An absent value becomes a default RegistryValue, so it reaches the comparison as a failed
  // expectation and does not throw.
  auto dword = [&](const char* name) { return m.control().value(kServiceKey, name).value_or(RegistryValue{}).dword; };
  auto text = [&](const char* name) { return m.control().value(kServiceKey, name).value_or(RegistryValue{}).text; };
  EXPECT_EQ(dword("Type"), 1u);          // kernel driver
  EXPECT_EQ(dword("Start"), 1u);         // system start
  EXPECT_EQ(dword("ErrorControl"), 1u);  // normal
  EXPECT_EQ(text("ImagePath"), "\\SystemRoot\\System32\\drivers\\Zel44.SYS");
  EXPECT_EQ(text("Group"), "Base");
  EXPECT_EQ(text("DisplayName"), "Zel44 Sound System");
}

std::vector<EnableRow> rows() {
  return {
    {"ServiceRunningOneCard", {}, "", nullptr, 1, {1, 1, 0, 0, 0}, {true, 1, 1}},
    {"TwoCards", cards(2), "", nullptr, 1, {1, 1, 1, 0, 0}, {true, 2, 2}},
    {"ThreeCardsTheSecondsFpgaNeverReady",
     [] {
       MachineSetup s = cards(3);
       // Cards count from 0, so this is the second of the three.
       s.faults = {{1, fpga_never_ready()}};
       return s;
     }(),
     // The kernel starts no card behind a failed one: they report 0, as if absent.
     "", nullptr, 1, {1, 1, w(-30), 0, 0}, {true, 1, 1}},
    {"OneCardWhoseFpgaIsNeverReady",
     [] {
       // With its single card failed, the library has nothing to open and takes the card's -30 as
       // its own result, while the control device stays open.
       MachineSetup s;
       s.faults = {{0, fpga_never_ready()}};
       return s;
     }(),
     "", nullptr, 0, {w(-30), w(-30), 0, 0, 0}, {true, 0, 0}},
    {"CardListReversedWithANameInCapitals", {}, "", reverse_card_list, 1, {1, 1, 0, 0, 0}, {true, 1, 1}},
    {"CardDevicesKeyDeleted", {}, "",
     [](LibraryMachine& m, Client&) { ASSERT_TRUE(m.control().delete_tree(card_devices_key(0))); }, 0,
     {w(-7), 1, 0, 0, 0}, {true, 0, 0}},
    {"CardDevicesKeyWithTenOfItsElevenValues", {}, "",
     [](LibraryMachine&, Client& c) { c.ok("reg_delete_value " + card_devices_key(0) + " Zel44WaveIn002"); }, 0,
     {w(-7), 1, 0, 0, 0}, {true, 0, 0}},
    {"TheOpenOfWaveOut002Fails", {}, "CreateFile:arg=\\\\.\\Zel44WaveOut002:error=2", nullptr, 0,
     {w(-19), 1, 0, 0, 0}, {true, 0, 0, {0, 1, 2, 3, 4}, {0, 1}}},
    {"TwoCardsTheOpenOfWaveIn007Fails", cards(2), "CreateFile:arg=\\\\.\\Zel44WaveIn007:error=2", nullptr, 1,
     {1, 1, 1, 0, 0}, {true, 1, 1, {5, 6}, {}}},
    {"ControlListPresentWithNoValue", {}, "",
     [](LibraryMachine& m, Client& c) {
       // Deleting the tree removes the values with the key; creating the key again gives a list
       // that exists but is empty, which is a different case from a missing one.
       ASSERT_TRUE(m.control().delete_tree(kDevicesKey));
       c.ok(std::string("reg_create_key ") + kDevicesKey);
     },
     0, {w(-18), U, U, U, U}, {}},
    {"TheOpenOfTheControlDeviceFails", {}, "CreateFile:arg=\\\\.\\Zel44Sys000:error=2", nullptr, 0,
     {w(-18), U, U, U, U}, {}},
    {"TheCardStatusRequestFails", {}, "DeviceIoControl:arg=0x1DE004:error=31", nullptr, 0, {w(-18), U, U, U, U}, {}},
    {"TestDriverAnsweringAnotherVersion", kernel(Kernel::TestDriver), "", nullptr, 2, {w(-27), 1, 0, 0, 0}, {true}},
    {"ServicePresentButStopped", kernel(Kernel::Zel44Stopped), "", nullptr, 0, {w(-17), U, U, U, U}, {},
     [](LibraryMachine& m, Client&) { EXPECT_EQ(m.service_state(), 1u); }},
    {"NoServiceKeyZel44InPlace", kernel(Kernel::Zel44NoService), "", nullptr, 1, {1, 1, 0, 0, 0}, {true, 1, 1},
     [](LibraryMachine& m, Client&) {
       // These are the Windows service states, 4 for running and 1 for stopped. The machine
       // started without a service key, so the enable both installed and started the service.
       EXPECT_EQ(m.service_state(), 4u);
       expect_service_key(m);
     }},
    {"NoServiceKeyNoImage", kernel(Kernel::NoImageNoService), "", nullptr, 1, {w(-17), U, U, U, U}, {},
     [](LibraryMachine& m, Client& lib) {
       // The key is installed although there is no driver image to start, so the service exists
       // but stays stopped.
       EXPECT_EQ(m.service_state(), 1u);
       expect_service_key(m);
       // No message-box thread: a report finds none and returns at once.
       m.control().hold(true);
       // With the clock held, an unchanged time shows that the report did not wait for anything.
       const std::int64_t start = m.control().now();
       EXPECT_EQ(lib.ok("report_card 2 -30"), "0");
       EXPECT_EQ(m.control().now(), start);
       EXPECT_TRUE(m.boxes().empty());
       m.control().hold(false);
     }},
    {"NoServiceKeyTestDriverListingNoDevice",
     [] {
       MachineSetup s = kernel(Kernel::TestDriverNoService);
       s.test_driver_lists_nothing = true;
       return s;
     }(),
     "", nullptr, 2, {w(-17), U, U, U, U}, {}, [](LibraryMachine& m, Client&) { EXPECT_EQ(m.service_state(), 4u); }},
  };
}

// Holds no state; each row builds a machine and a client of its own.
class DriverEnable : public ::testing::TestWithParam<EnableRow> {};

void expect_opened(const Tables& t, const Opened& o) {
  EXPECT_EQ(t.control, o.control);
  EXPECT_EQ(t.num_cards, o.num_cards);
  // The total is what rules out stray records, as the loops below look just at the expected ones.
  // A failed open of WaveOut002 leaves five inputs and two outputs: 10 * 0 + 5 + 2 = 7, because
  // the inputs are opened before the outputs.
  int expected_records = 10 * o.full_cards + static_cast<int>(o.extra_inputs.size() + o.extra_outputs.size());
  EXPECT_EQ(t.open_records(), expected_records);
  // Complete cards are expected at the front of the table, so a row with a complete card behind an
  // incomplete one would not fit this check.
  for (int i = 0; i < 5 * o.full_cards; ++i) {
    EXPECT_TRUE(t.input_open[i]) << "input " << i;
    EXPECT_TRUE(t.output_open[i]) << "output " << i;
    EXPECT_EQ(t.input_name[i], input_name(i));
    EXPECT_EQ(t.output_name[i], output_name(i));
  }
  for (int i : o.extra_inputs) {
    EXPECT_TRUE(t.input_open[i]) << "input " << i;
    EXPECT_EQ(t.input_name[i], input_name(i));
  }
  for (int i : o.extra_outputs) {
    EXPECT_TRUE(t.output_open[i]) << "output " << i;
    EXPECT_EQ(t.output_name[i], output_name(i));
  }
}

TEST_P(DriverEnable, AnswersReportsAndOpensAsTheMachineAllowsAndTheDisableLeavesNothing) {
  const EnableRow& row = GetParam();
  LibraryMachine m(row.setup);
  Client lib = m.library_client(row.faults);
  if (row.prepare) row.prepare(m, lib);
  // Counted after prepare and before the library is loaded, so a thread the enable starts and the
  // disable fails to end shows in the later comparison.
  const std::size_t threads_before = m.threads_of(lib);

  EXPECT_EQ(load_and_enable(lib), row.enable);
  EXPECT_EQ(status_words(lib), row.status);
  const Tables t = tables_of(lib.ok("table"));
  expect_opened(t, row.opened);
  // Checks the library's table against the kernel's own count, which would expose a handle the
  // library opened but did not record. One complete card gives 1 + 10 = 11.
  EXPECT_EQ(m.file_objects(), static_cast<std::uint64_t>((t.control ? 1 : 0) + t.open_records()));
  // Runs while the library is still enabled, so a row can look at the service and the message
  // boxes in that state.
  if (row.verify) row.verify(m, lib);

  EXPECT_EQ(proc(lib, kDrvDisable), 1);
  // A disabled library reports the same -17 as one whose service is stopped, and again leaves the
  // card words alone.
  EXPECT_EQ(status_words(lib), (Words{w(-17), U, U, U, U}));
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(m.threads_of(lib), threads_before);
  EXPECT_EQ(tables_of(lib.ok("table")).open_records(), 0);
  // With no file object left, a stop ends at once.
  if (m.service_state() == 4) {
    Client admin = m.test_machine().client();
    admin.ok("scm m");
    admin.ok("svc_open s m Zel44");
    EXPECT_EQ(admin.ok("svc_stop s"), "1");  // SERVICE_STOPPED, never STOP_PENDING
    EXPECT_EQ(admin.exit(), 0);
  }
  EXPECT_EQ(lib.exit(), 0);
}

// DriverProc answers any caller: a second enable without a disable first ends the
// first enable's state, and one disable then leaves nothing.
TEST(DriverEnableTwice, ASecondEnableWithoutADisableReplacesTheFirstAndOneDisableEndsIt) {
  LibraryMachine m;
  Client lib = m.library_client();
  const std::size_t threads_before = m.threads_of(lib);
  EXPECT_EQ(load_and_enable(lib), 1);
  EXPECT_EQ(m.threads_of(lib), threads_before + 1);  // the message-box thread
  EXPECT_EQ(proc(lib, kDrvEnable), 1);
  // The control device and the ten devices of one card. Handles left over from the first enable
  // would raise the count.
  EXPECT_EQ(m.file_objects(), 11u);
  // Still one thread above the start: the second enable has its message-box thread and the first
  // one's is gone.
  EXPECT_EQ(m.threads_of(lib), threads_before + 1);
  EXPECT_EQ(status_words(lib), (Words{1, 1, 0, 0, 0}));
  EXPECT_EQ(tables_of(lib.ok("table")).open_records(), 10);
  EXPECT_EQ(proc(lib, kDrvDisable), 1);
  EXPECT_EQ(status_words(lib), (Words{w(-17), U, U, U, U}));
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(m.threads_of(lib), threads_before);
  Client admin = m.test_machine().client();
  admin.ok("scm m");
  admin.ok("svc_open s m Zel44");
  EXPECT_EQ(admin.ok("svc_stop s"), "1");
  EXPECT_EQ(admin.exit(), 0);
  EXPECT_EQ(lib.exit(), 0);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores. rows() is evaluated when the tests are registered, so it should only
// describe machines and leave starting them to the test body.
INSTANTIATE_TEST_SUITE_P(Rows, DriverEnable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<EnableRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace wavedrv_test
