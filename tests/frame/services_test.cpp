// The core's services on the kernel: levels and sleeps, time-outs on the
// system time, the interrupt nesting on a connected card, the card's registry
// values, the bitstream file and the counted strings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/registry_values.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/profile_registry.h"
#include "kernel/frame/rbt_file.h"
#include "platform/nt/pool.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;
using testing::unicode_literal;

TEST(Services, SleepWaitsOnlyBelowDispatchLevel) {
  FrameMachine m;
  const nt::Nanoseconds start = m.clock().now();
  core::kwSleep(10);
  EXPECT_EQ(m.clock().now(), start + nt::from_ms(10));
  // Holding a spin lock: at dispatch level, and the sleep returns at once.
  core::SpinLock lock{};
  core::InitializeSpinLock(&lock);
  // A value that is no level in use here, so the check for PASSIVE_LEVEL below proves that the
  // acquire stored the old level.
  core::Irql old = 0xFF;
  core::AcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  core::kwSleep(10);
  core::ReleaseSpinLock(&lock, old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // Still only the first sleep's 10 ms: the one under the lock did not move the clock.
  EXPECT_EQ(m.clock().now(), start + nt::from_ms(10));
  EXPECT_EQ(m.take_breaches(nt::Rule::WaitAtRaisedLevel), 0);
}

// The 750 ms time-out with 2 ms polls, starting just below a wrap of the
// system time's low 32 bits.
TEST(Services, TimeOutAcrossTheWrapOfTheLowWord) {
  MachineOptions options;
  // System time counts units of 100 ns, so 3,000,000 units put the wrap 300 ms ahead, well inside
  // the 750 ms being waited for.
  options.system_time_at_boot = 0x1'FFFF'FFFFLL - 3'000'000;
  FrameMachine m(options);
  LARGE_INTEGER before;
  KeQuerySystemTime(&before);
  core::SystemTime deadline = 0;
  EXPECT_EQ(core::InitTimeOut(750, &deadline), 1u);
  int polls = 0;
  while (core::TimeOut(&deadline, 2) == 0) {
    // Ends the test if the deadline is never seen as reached, for example when only the low words
    // are compared across the wrap.
    ASSERT_LT(++polls, 1000);
  }
  LARGE_INTEGER after;
  KeQuerySystemTime(&after);
  EXPECT_LT(after.u.LowPart, before.u.LowPart);  // the low word wrapped
  // 374 polls of 2 ms make 748 ms. The 375th call brings the clock to 750 ms and reports the
  // time-out, so the loop body does not count it.
  EXPECT_EQ(polls, 374);
  EXPECT_EQ(m.clock().now(), nt::from_ms(750));
}

TEST(Services, InterruptNestingOnAConnectedCard) {
  FrameMachine m;
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  core::CardStruc* card = m.card_struc();
  core::DisableInterrupt(card);
  core::DisableInterrupt(card);
  core::EnableInterrupt(card);
  // Two disables against one enable leave the card masked, so both tested bits must read 0; a
  // plain on/off switch would have set them again.
  EXPECT_EQ(m.card().bridge_int_csr() & 0x41, 0u);
  const std::uint32_t count = card->interrupt_count;
  // Time enough for the card to raise interrupts; the unchanged count shows that none was serviced
  // while one disable was outstanding.
  m.clock().advance_by(nt::from_ms(20));
  EXPECT_EQ(card->interrupt_count, count);
  core::EnableInterrupt(card);
  EXPECT_EQ(m.card().bridge_int_csr() & 0x41, 0x41u);
  // The status the ticks left pending is taken at once.
  EXPECT_EQ(card->interrupt_count, count + 1);
}

// A value of the card's key as the registry holds it.
std::optional<ULONG> stored_dword(FrameMachine& m, int card, const char16_t* name) {
  ULONG value = 0;
  bool found = false;
  struct Out {
    ULONG* value;
    bool* found;
  } out{&value, &found};
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = [](PWSTR, ULONG type, PVOID data, ULONG length, PVOID, PVOID context) -> NTSTATUS {
    auto* o = static_cast<Out*>(context);
    if (type == REG_DWORD && length == 4) {
      std::memcpy(o->value, data, 4);
      *o->found = true;
    }
    return STATUS_SUCCESS;
  };
  table[0].Name = name;
  table[0].EntryContext = &out;
  RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, m.instance(card)->registry_path.Buffer,
                         table, nullptr, nullptr);
  return found ? std::optional<ULONG>(value) : std::nullopt;
}

TEST(Services, ConfigValuesLiveInTheCardsKey) {
  MachineOptions options;
  options.cards.resize(2);
  FrameMachine m(options);
  constexpr auto kName = core::short_literal("RecSync");
  core::WriteConfigDword(m.card_struc(1), kName.bytes, 0xFFFFFFFF);
  EXPECT_EQ(stored_dword(m, 1, u"RecSync"), std::optional<ULONG>(0xFFFFFFFF));
  EXPECT_EQ(stored_dword(m, 0, u"RecSync"), std::nullopt);
  EXPECT_EQ(core::ReadConfigDword(m.card_struc(1), core::short_literal("recsync").bytes, 7), 0xFFFFFFFFu);
  EXPECT_EQ(core::ReadConfigDword(m.card_struc(0), kName.bytes, 7), 7u);
}

// Only a 4-byte REG_DWORD is a value; anything else stored under the name
// reads as missing and leaves the default (and the memory around the cell).
TEST(Services, AStoredValueThatIsNoDwordReadsAsMissing) {
  FrameMachine m;
  struct Case {
    const char* what;
    ULONG type;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"a string", REG_SZ, {'9', 0, 0, 0}},
      {"four binary bytes", REG_BINARY, {1, 2, 3, 4}},
      {"a DWORD of eight bytes", REG_DWORD, {1, 0, 0, 0, 2, 0, 0, 0}},
      {"a DWORD of two bytes", REG_DWORD, {1, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, m.instance()->registry_path.Buffer, u"MonVol", c.type,
                                    const_cast<std::uint8_t*>(c.data.data()), static_cast<ULONG>(c.data.size())),
              STATUS_SUCCESS);
    struct Guarded {
      ULONG before = 0xA5A5A5A5;
      ULONG cell = 0x1234;
      ULONG after = 0x5A5A5A5A;
    } g;
    ANSI_STRING name;
    RtlInitAnsiString(&name, "MonVol");
    EXPECT_EQ(ReadProfile_Dword(m.context(), 0, &name, &g.cell), 1u) << c.what;
    EXPECT_EQ(g.cell, 0x1234u) << c.what;
    EXPECT_EQ(g.after, 0x5A5A5A5Au) << c.what;
    EXPECT_EQ(core::ReadConfigDword(m.card_struc(), core::short_literal("MonVol").bytes, 5), 5u) << c.what;
  }
}

TEST(Services, ProfileOfACardThatDoesNotExist) {
  FrameMachine m;
  ANSI_STRING name;
  RtlInitAnsiString(&name, "MonVol");
  ULONG cell = 3;
  EXPECT_EQ(WriteProfile_Dword(m.context(), 1, &name, 9), STATUS_SUCCESS);
  EXPECT_EQ(ReadProfile_Dword(m.context(), 1, &name, &cell), 0u);
  EXPECT_EQ(ReadProfile_Dword(nullptr, 0, &name, &cell), 0u);
  EXPECT_EQ(cell, 3u);
  EXPECT_EQ(CardIdToCardInstance(m.context(), 0), m.instance());
  EXPECT_EQ(CardIdToCardInstance(m.context(), 1), nullptr);
  EXPECT_EQ(CardIdToCardInstance(nullptr, 0), nullptr);
  // A card whose key is gone reads its defaults.
  EXPECT_EQ(WriteProfile_Dword(m.context(), 0, &name, 9), STATUS_SUCCESS);
  HANDLE key = nullptr;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &m.instance()->registry_path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  ASSERT_EQ(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS);
  ASSERT_EQ(ZwDeleteKey(key), STATUS_SUCCESS);
  ZwClose(key);
  EXPECT_EQ(core::ReadConfigDword(m.card_struc(), core::short_literal("MonVol").bytes, 4), 4u);
  EXPECT_NE(WriteProfile_Dword(m.context(), 0, &name, 9), STATUS_SUCCESS);
}

TEST(Services, BitstreamFileByNameWithoutCase) {
  FrameMachine m;
  const std::string text = "0101\r\nheader 1\r\n";
  std::ofstream(m.system_directory() / "Zel44dr.rbt", std::ios::binary | std::ios::trunc) << text;
  std::ofstream(m.system_directory() / "empty.rbt", std::ios::binary);
  UNICODE_STRING name = unicode_literal(u"ZEL44DR.RBT");
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;
  ASSERT_EQ(ReadRbtFile(&name, &block, &size), STATUS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), text);
  void* cell = block;
  ReleaseMemory(&cell);
  block = nullptr;
  UNICODE_STRING empty = unicode_literal(u"empty.rbt");
  EXPECT_EQ(ReadRbtFile(&empty, &block, &size), ERR_RBT_READ);
  EXPECT_EQ(block, nullptr);
  UNICODE_STRING missing = unicode_literal(u"none.rbt");
  EXPECT_EQ(ReadRbtFile(&missing, &block, &size), ERR_RBT_NOT_FOUND);
  EXPECT_EQ(block, nullptr);
}

TEST(Services, UnicodeStringOfHalfItsBuffer) {
  FrameMachine m;
  UNICODE_STRING s{};
  ASSERT_EQ(AllocateUnicodeString(&s, 255), STATUS_SUCCESS);
  EXPECT_EQ(s.Length, 0);
  // The count of 255 is stored unchanged as MaximumLength, which is in bytes, while the pool block
  // below holds 255 characters, or 510 bytes. The string may therefore use only half of its
  // buffer.
  EXPECT_EQ(s.MaximumLength, 255);
  bool found = false;
  for (const nt::PoolBlock& b : m.kernel().pool().outstanding()) {
    if (b.address == s.Buffer) {
      found = true;
      EXPECT_EQ(b.size, 510u);
      EXPECT_EQ(b.type, PagedPool);
      EXPECT_EQ(b.tag, kDriverPoolTag);
    }
  }
  EXPECT_TRUE(found);
  void* cell = s.Buffer;
  ReleaseMemory(&cell);
  // Makes the next paged allocation fail. The string still carries its earlier MaximumLength of
  // 255, so the zero expected below shows that a failure resets it.
  m.kernel().pool().fail_type(PagedPool, 1);
  EXPECT_EQ(AllocateUnicodeString(&s, 255), STATUS_NO_MEMORY);
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.MaximumLength, 0);
}

TEST(Services, MemoryIsZeroFilledNonPagedAndTagged) {
  FrameMachine m;
  // Counts only nonpaged blocks under the driver's tag, so the rise by one also proves the pool
  // type and the tag of the allocation.
  const auto blocks = [&m] { return m.kernel().pool().usage(kDriverPoolTag, NonPagedPool).blocks; };
  const std::uint64_t before = blocks();
  auto* block = static_cast<std::uint8_t*>(core::AllocateMemory(64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(blocks(), before + 1);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(block[i], 0) << i;  // the pool fills fresh blocks with a pattern
  }
  core::ReleaseMemory(&block);
  EXPECT_EQ(blocks(), before);
  std::uint8_t* none = nullptr;
  // Releasing a cell that holds null must be accepted.
  core::ReleaseMemory(&none);
  m.kernel().pool().fail_tag(kDriverPoolTag, 1);
  EXPECT_EQ(core::AllocateMemory(8), nullptr);
}

}  // namespace
}  // namespace zel44::frame
