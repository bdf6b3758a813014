#pragma once
// Which spin locks are held (by any thread) and the ranks of the ranked ones.
// The pool asks it whether a block being freed holds a lock in use.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/nt/ke.h"

namespace nt::model {

class LockRegistry {
 public:
  static LockRegistry& instance();

  void set_rank(PKSPIN_LOCK lock, int rank, const char* name);
  void forget(PKSPIN_LOCK lock);
  void forget_range(const void* begin, std::size_t size);
  // -1 when unranked; the name when ranked.
  int rank_of(PKSPIN_LOCK lock, std::string* name = nullptr);
  std::string name_of(PKSPIN_LOCK lock);

  void mark_held(PKSPIN_LOCK lock);
  void mark_released(PKSPIN_LOCK lock);
  // A held lock inside [begin, begin + size), or null.
  PKSPIN_LOCK held_in(const void* begin, std::size_t size);

 private:
  struct Rank {
    int rank;
    std::string name;
  };
  std::mutex mutex_;
  std::map<std::uintptr_t, Rank> ranks_;
  std::map<std::uintptr_t, int> held_;
};

}  // namespace nt::model
