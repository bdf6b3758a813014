#pragma once
// The kernel pool: every ExAllocatePool* block, with its tag, type and the
// code that allocated it, accounting per tag and type, the leak report an
// unloading driver is checked against, and injectable failures.
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/ex.h"

namespace nt {

struct PoolBlock {
  const void* address;
  SIZE_T size;
  ULONG tag;
  POOL_TYPE type;
  std::uint64_t sequence;  // 1 for the kernel's first allocation
  const void* caller;      // the code that asked for it (the driver's return address)
};

struct PoolUsage {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  std::uint64_t failures = 0;
  std::uint64_t blocks = 0;  // outstanding
  SIZE_T bytes = 0;          // outstanding
  SIZE_T peak_bytes = 0;
};

class Pool {
 public:
  static constexpr std::uint64_t kAlways = std::numeric_limits<std::uint64_t>::max();
  // Fresh blocks are filled with this byte: the pool does not clear memory.
  static constexpr std::uint8_t kFreshFill = 0xA5;

  Pool() = default;
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void* allocate(POOL_TYPE type, SIZE_T size, ULONG tag, const void* caller);
  void free(void* block, const void* caller);

  // Failure injection. Counted failures apply to the next `count` matching
  // allocations; the n-th counts from now (1: the very next allocation).
  void fail_nth_allocation(std::uint64_t n);
  void fail_tag(ULONG tag, std::uint64_t count = kAlways);
  void fail_size(SIZE_T size, std::uint64_t count = kAlways);
  void fail_type(POOL_TYPE type, std::uint64_t count = kAlways);
  void clear_failures();

  std::vector<PoolBlock> outstanding() const;
  PoolUsage usage(ULONG tag, POOL_TYPE type) const;
  PoolUsage total() const;
  std::uint64_t allocation_count() const;

  static std::string tag_text(ULONG tag);
  static std::string describe(const std::vector<PoolBlock>& blocks);

 private:
  bool should_fail(POOL_TYPE type, SIZE_T size, ULONG tag);

  mutable std::mutex mutex_;
  std::map<const void*, PoolBlock> blocks_;
  std::map<std::pair<ULONG, int>, PoolUsage> usage_;
  PoolUsage total_;
  std::uint64_t sequence_ = 0;
  std::uint64_t fail_at_ = 0;  // the sequence number to fail, 0 for none
  std::map<ULONG, std::uint64_t> fail_tags_;
  std::map<SIZE_T, std::uint64_t> fail_sizes_;
  std::map<int, std::uint64_t> fail_types_;
};

}  // namespace nt
