/*
 * Backs the ExAllocatePool and ExFreePool calls with malloc and free while keeping a record of
 * each live block. The exported functions at the end pass the driver's return address to the pool
 * held in the kernel state. An allocation takes a sequence number, may be failed on purpose, and
 * otherwise is recorded by address and counted under its tag and type and in the total. A free
 * looks the record up, checks for objects still in use, and reverses the counts. One mutex guards
 * the records, counters and failure settings.
 */
#include "platform/nt/pool.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/lock_registry.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

namespace nt {
namespace {

constexpr std::uint8_t kFreedFill = 0xDD;

// Only bit 0 decides, so types 1 and 5 are paged while 0 and 4 are not.
bool is_paged(POOL_TYPE type) { return (type & 1) != 0; }

// Takes one off a counted failure; true when it applied.
template <typename Map, typename Key>
bool consume(Map& map, const Key& key) {
  auto it = map.find(key);
  // An entry that has run down to 0 stays in the map and no longer applies; kAlways is not counted
  // down, so it lasts until replaced or cleared.
  if (it == map.end() || it->second == 0) return false;
  if (it->second != Pool::kAlways) --it->second;
  return true;
}

}  // namespace

Pool::~Pool() {
  // Releases what is still outstanding without reporting it, so a leak check must read
  // outstanding() first.
  for (auto& [address, block] : blocks_) std::free(const_cast<void*>(address));
}

std::string Pool::tag_text(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character: 0x67727453 gives "Strg". Unprintable bytes become
    // '?' so the text stays four characters long.
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

std::string Pool::describe(const std::vector<PoolBlock>& blocks) {
  std::ostringstream out;
  for (const PoolBlock& b : blocks) {
    out << "\n  '" << tag_text(b.tag) << "' " << (is_paged(b.type) ? "paged" : "non-paged") << " " << b.size
        << " bytes at " << b.address << " (allocation " << b.sequence << ")";
  }
  return out.str();
}

// Needs mutex_ held and sequence_ already advanced for this request, since fail_at_ is compared
// with the current number.
bool Pool::should_fail(POOL_TYPE type, SIZE_T size, ULONG tag) {
  bool fail = false;
  if (fail_at_ != 0 && fail_at_ == sequence_) {
    fail_at_ = 0;
    fail = true;
  }
  // consume() stands left of || so that it runs even when the request already fails: one request
  // uses up a count in every setting it matches.
  fail = consume(fail_tags_, tag) || fail;
  fail = consume(fail_sizes_, size) || fail;
  fail = consume(fail_types_, static_cast<int>(type)) || fail;
  return fail;
}

void* Pool::allocate(POOL_TYPE type, SIZE_T size, ULONG tag, const void* caller) {
  if (is_paged(type) && model::current_thread().irql > PASSIVE_LEVEL) {
    report_breach(Rule::PassiveOnly, "paged pool ('" + tag_text(tag) + "', " + std::to_string(size) +
                                         " bytes) allocated at level " +
                                         std::to_string(model::current_thread().irql));
  }
  std::lock_guard lock(mutex_);
  // Failed requests take a number too, so the n-th allocation counts attempts, not successes.
  ++sequence_;
  PoolUsage& use = usage_[{tag, static_cast<int>(type)}];
  if (should_fail(type, size, tag)) {
    ++use.failures;
    ++total_.failures;
    return nullptr;
  }
  // A zero-byte request still gets an address of its own, which blocks_ needs as its key; size 0
  // is what gets recorded.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    ++use.failures;
    ++total_.failures;
    return nullptr;
  }
  std::memset(block, kFreshFill, size);
  blocks_.emplace(block, PoolBlock{block, size, tag, type, sequence_, caller});
  for (PoolUsage* u : {&use, &total_}) {
    ++u->allocations;
    ++u->blocks;
    u->bytes += size;
    if (u->bytes > u->peak_bytes) u->peak_bytes = u->bytes;
  }
  return block;
}

void Pool::free(void* block, const void* caller) {
  (void)caller;
  PoolBlock info{};
  {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      std::ostringstream out;
      out << "ExFreePool(" << block << "): no block is allocated there (freed twice, or never allocated)";
      report_breach(Rule::PoolDoubleFree, out.str());
      return;
    }
    // Copied out so that the checks below run without holding mutex_.
    info = it->second;
  }
  if (is_paged(info.type) && model::current_thread().irql > PASSIVE_LEVEL) {
    report_breach(Rule::PassiveOnly, "paged pool ('" + tag_text(info.tag) + "') freed at level " +
                                         std::to_string(model::current_thread().irql));
  }
  const std::string use = model::object_in_use(block, info.size);
  if (!use.empty()) {
    std::ostringstream out;
    out << "ExFreePool(" << block << ", '" << tag_text(info.tag) << "', " << info.size << " bytes): " << use;
    report_breach(Rule::PoolInUse, out.str());
    return;  // leaving the block allocated keeps the kernel's reference valid
  }
  // Must come before std::free: malloc may hand the same addresses out again, and locks remembered
  // there would then be taken for the new block's.
  model::LockRegistry::instance().forget_range(block, info.size);
  std::lock_guard lock(mutex_);
  blocks_.erase(block);
  PoolUsage& use_of_tag = usage_[{info.tag, static_cast<int>(info.type)}];
  for (PoolUsage* u : {&use_of_tag, &total_}) {
    ++u->frees;
    --u->blocks;
    u->bytes -= info.size;
  }
  std::memset(block, kFreedFill, info.size);
  std::free(block);
}

void Pool::fail_nth_allocation(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  // With 10 requests made so far, n = 1 stores 11, the number the next request will take. 0
  // disarms the setting.
  fail_at_ = n == 0 ? 0 : sequence_ + n;
}

void Pool::fail_tag(ULONG tag, std::uint64_t count) {
  std::lock_guard lock(mutex_);
  fail_tags_[tag] = count;
}

void Pool::fail_size(SIZE_T size, std::uint64_t count) {
  std::lock_guard lock(mutex_);
  fail_sizes_[size] = count;
}

void Pool::fail_type(POOL_TYPE type, std::uint64_t count) {
  std::lock_guard lock(mutex_);
  fail_types_[static_cast<int>(type)] = count;
}

void Pool::clear_failures() {
  std::lock_guard lock(mutex_);
  fail_at_ = 0;
  fail_tags_.clear();
  fail_sizes_.clear();
  fail_types_.clear();
}

std::vector<PoolBlock> Pool::outstanding() const {
  std::lock_guard lock(mutex_);
  std::vector<PoolBlock> out;
  // The map is ordered by address, so the list is too; sort by sequence to get the order of
  // allocation.
  for (const auto& [address, block] : blocks_) out.push_back(block);
  return out;
}

PoolUsage Pool::usage(ULONG tag, POOL_TYPE type) const {
  std::lock_guard lock(mutex_);
  auto it = usage_.find({tag, static_cast<int>(type)});
  // Uses find, not [], so asking about an unused tag and type gives zeros and adds no entry.
  return it == usage_.end() ? PoolUsage{} : it->second;
}

PoolUsage Pool::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::uint64_t Pool::allocation_count() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

}  // namespace nt

extern "C" {

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  // The return address must be read here, in the exported function itself; one call deeper it
  // would point into this code instead of the driver.
  return nt::model::kernel().pool->allocate(PoolType, NumberOfBytes, Tag, __builtin_return_address(0));
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return nt::model::kernel().pool->allocate(PoolType, NumberOfBytes, MakePoolTag('N', 'o', 'n', 'e'),
                                            __builtin_return_address(0));
}

void ExFreePool(PVOID P) { nt::model::kernel().pool->free(P, __builtin_return_address(0)); }

void ExFreePoolWithTag(PVOID P, ULONG) { nt::model::kernel().pool->free(P, __builtin_return_address(0)); }

}  // extern "C"
