// Pool accounting, injected failures, and the verifier's pool rules.
#include <gtest/gtest.h>

#include "platform/nt/pool.h"
#include "tests/nt/kernel_fixture.h"

namespace nt_test {
namespace {

// Exercises pool allocation on a fresh kernel: accounting by tag and pool type, injected
// allocation failures, and frees that must be refused. Blocks are requested through the calls a
// driver uses, while the results are read from kernel().pool() and from the recorded breaches. A
// refused free leaves the block allocated, so a test frees it again once nothing uses it, and it
// takes each expected breach before TearDown would report it.
constexpr ULONG kTag = MakePoolTag('D', 'd', 'k', ' ');
constexpr ULONG kOtherTag = MakePoolTag('T', 'e', 's', 't');

using PoolTest = KernelTest;

TEST_F(PoolTest, TagIsFourCharactersInMemoryOrder) {
  // The first character is the lowest byte: 'D' is 0x44, 'd' 0x64, 'k' 0x6B and the space 0x20.
  EXPECT_EQ(kTag, 0x206B6444u);
  EXPECT_EQ(nt::Pool::tag_text(kTag), "Ddk ");
}

TEST_F(PoolTest, AccountsPerTagAndTypeAndDoesNotClearBlocks) {
  void* a = ExAllocatePoolWithTag(NonPagedPool, 100, kTag);
  void* b = ExAllocatePoolWithTag(NonPagedPool, 28, kTag);
  void* c = ExAllocatePoolWithTag(PagedPool, 64, kTag);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(static_cast<std::uint8_t*>(a)[99], nt::Pool::kFreshFill);
  nt::PoolUsage nonpaged = kernel().pool().usage(kTag, NonPagedPool);
  EXPECT_EQ(nonpaged.blocks, 2u);
  EXPECT_EQ(nonpaged.bytes, 128u);
  EXPECT_EQ(kernel().pool().usage(kTag, PagedPool).bytes, 64u);
  ExFreePool(a);
  nonpaged = kernel().pool().usage(kTag, NonPagedPool);
  EXPECT_EQ(nonpaged.blocks, 1u);
  EXPECT_EQ(nonpaged.bytes, 28u);
  // The peak stays at 100 + 28 = 128 after the larger block is gone.
  EXPECT_EQ(nonpaged.peak_bytes, 128u);
  ExFreePool(b);
  ExFreePool(c);
  EXPECT_TRUE(kernel().pool().outstanding().empty());
}

TEST_F(PoolTest, InjectedFailuresHitExactlyTheAllocationsTheyName) {
  struct Case {
    const char* name;
    void (*arm)(nt::Pool&);
    // Which of five allocations (tag, other tag, size 64, paged, tag) fail.
    std::array<bool, 5> fails;
  } cases[] = {
      {"third from now", [](nt::Pool& p) { p.fail_nth_allocation(3); }, {false, false, true, false, false}},
      {"by tag, twice", [](nt::Pool& p) { p.fail_tag(kTag, 2); }, {true, false, false, true, false}},
      {"by tag, always", [](nt::Pool& p) { p.fail_tag(kOtherTag); }, {false, true, true, false, false}},
      {"by size", [](nt::Pool& p) { p.fail_size(64); }, {false, false, true, false, false}},
      {"by type", [](nt::Pool& p) { p.fail_type(PagedPool); }, {false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    // Drops what the last case armed; a failure without a count, such as "by tag, always", would
    // otherwise reach into the next case.
    kernel().pool().clear_failures();
    c.arm(kernel().pool());
    // Braced initialisers run from left to right, so the blocks match `fails` by index. "By tag,
    // twice" uses up its count on allocations 0 and 3 and lets 4 through.
    void* blocks[5] = {
        ExAllocatePoolWithTag(NonPagedPool, 8, kTag), ExAllocatePoolWithTag(NonPagedPool, 8, kOtherTag),
        ExAllocatePoolWithTag(NonPagedPool, 64, kOtherTag), ExAllocatePoolWithTag(PagedPool, 8, kTag),
        ExAllocatePoolWithTag(NonPagedPool, 8, kTag)};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(blocks[i] == nullptr, c.fails[i]) << c.name << ", allocation " << i;
      if (blocks[i]) ExFreePool(blocks[i]);
    }
  }
}

TEST_F(PoolTest, FreeingWhatIsNotAllocatedIsReported) {
  char* block = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, 16, kTag));
  ExFreePool(block + 4);  // inside, not the start
  EXPECT_EQ(take_breaches(nt::Rule::PoolDoubleFree), 1);
  // This free must raise nothing, as the refused one above left the block allocated; only the next
  // is a breach.
  ExFreePool(block);
  ExFreePool(block);
  EXPECT_EQ(take_breaches(nt::Rule::PoolDoubleFree), 1);
}

struct HoldsObjects {
  KDPC dpc;
  WORK_QUEUE_ITEM item;
  KSPIN_LOCK lock;
};

void nothing_dpc(PKDPC, PVOID, PVOID, PVOID) {}
void nothing_work(PVOID) {}

TEST_F(PoolTest, FreeingABlockTheKernelStillUsesIsRefusedAndReported) {
  auto* block = static_cast<HoldsObjects*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(HoldsObjects), kTag));
  KeInitializeDpc(&block->dpc, nothing_dpc, nullptr);
  ExInitializeWorkItem(&block->item, nothing_work, nullptr);
  KeInitializeSpinLock(&block->lock);

  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);  // the DPC stays queued while the thread is at DISPATCH_LEVEL
  KeInsertQueueDpc(&block->dpc, nullptr, nullptr);
  ExFreePool(block);
  EXPECT_EQ(take_breaches(nt::Rule::PoolInUse), 1);
  // Taken off the queue before the IRQL drops, since lowering it would let the DPC run.
  KeRemoveQueueDpc(&block->dpc);
  KeLowerIrql(old);

  ExQueueWorkItem(&block->item, DelayedWorkQueue);  // delayed items wait for the test on this clock
  ExFreePool(block);
  EXPECT_EQ(take_breaches(nt::Rule::PoolInUse), 1);
  // Running the item also takes it off the queue, which leaves the lock as the block's only use in
  // the next step.
  EXPECT_EQ(kernel().run_delayed_work(), 1u);

  old = KfAcquireSpinLock(&block->lock);
  ExFreePool(block);
  EXPECT_EQ(take_breaches(nt::Rule::PoolInUse), 1);
  KfReleaseSpinLock(&block->lock, old);

  ExFreePool(block);  // nothing in use any more
  EXPECT_TRUE(kernel().pool().outstanding().empty());
}

TEST_F(PoolTest, PagedPoolAboveDispatchIsReported) {
  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  void* p = ExAllocatePoolWithTag(PagedPool, 8, kTag);
  void* q = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
  ExFreePool(q);
  // Lowered before the paged block is freed, so that the free does not break the same rule and the
  // count stays at one.
  KeLowerIrql(old);
  EXPECT_EQ(take_breaches(nt::Rule::PassiveOnly), 1);
  ExFreePool(p);
}

}  // namespace
}  // namespace nt_test
