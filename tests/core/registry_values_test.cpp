// The card's registry values as the configuration and mixer units read and
// write them: through the card's number, by name, falling back to the default.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kernel/core/registry_values.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;

constexpr auto kName = short_literal("MonitorVolume");

TEST(ReadConfigDword, StoredValueOfThisCardOrTheDefault) {
  CardFixture f(2);
  f.fake.set_profile_dword(1, "monitorvolume", 7);
  // Names are matched without case; each card reads its own key.
  EXPECT_EQ(ReadConfigDword(f.card(1), kName.bytes, 99), 7u);
  EXPECT_EQ(ReadConfigDword(f.card(0), kName.bytes, 99), 99u);
  EXPECT_TRUE(f.fake.profile_writes().empty());
}

TEST(ReadConfigDword, EveryFailureGivesTheDefault) {
  struct Case {
    const char* what;
    void (*arrange)(testing::FakeKernelServices&);
  };
  const Case cases[] = {
      {"no memory for the name", [](testing::FakeKernelServices& fake) { fake.fail_allocation(1); }},
      {"the query fails", [](testing::FakeKernelServices& fake) { fake.fail_profile_reads = true; }},
      {"a stored string, not a DWORD",
       [](testing::FakeKernelServices& fake) { fake.set_profile_value(0, "MonitorVolume", 1, {'4', 0}); }},
  };
  for (const Case& c : cases) {
    CardFixture f;
    f.fake.set_profile_dword(1, "MonitorVolume", 5);
    c.arrange(f.fake);
    EXPECT_EQ(ReadConfigDword(f.card(), kName.bytes, 0x1234), 0x1234u) << c.what;
  }
}

TEST(WriteConfigDword, StoresUnderTheCardsNumberAndReadsBack) {
  CardFixture f(2);
  WriteConfigDword(f.card(1), kName.bytes, 0xFFFFFFFF);
  ASSERT_EQ(f.fake.profile_writes().size(), 1u);
  EXPECT_EQ(f.fake.profile_writes()[0].card_number, 1u);
  EXPECT_EQ(f.fake.profile_writes()[0].name, "MonitorVolume");
  EXPECT_EQ(f.fake.profile_dword(1, "MonitorVolume"), std::optional<std::uint32_t>(0xFFFFFFFF));
  EXPECT_EQ(ReadConfigDword(f.card(1), kName.bytes, 0), 0xFFFFFFFFu);
}

TEST(WriteConfigDword, FailuresAreNotReportedAndLeakNothing) {
  CardFixture f;
  f.fake.fail_allocation(1);
  WriteConfigDword(f.card(), kName.bytes, 3);
  EXPECT_TRUE(f.fake.profile_writes().empty());
  f.fake.fail_profile_writes = static_cast<KernelStatus>(0xC0000022u);
  WriteConfigDword(f.card(), kName.bytes, 3);
  EXPECT_EQ(f.fake.profile_dword(0, "MonitorVolume"), std::nullopt);
  // The fixture checks that every name block was released.
}

}  // namespace
}  // namespace zel44::core
