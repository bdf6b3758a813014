#pragma once
// Kernel objects reached by handle, and handle tables: the kernel's own (the
// handles drivers get from Zw* and IoCreate*Event calls) and one per user
// process.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/types.h"

namespace nt {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual const char* type_name() const = 0;
};

class HandleTable {
 public:
  // Every access right: what a handle grants unless it was opened for less.
  static constexpr ACCESS_MASK kAllAccess = 0xFFFFFFFF;

  HandleTable() = default;
  // Handle values start at `first` (a multiple of 4) and go up by 4, never reused: a
  // user process gets a range of its own, so that another process's value is no
  // handle of it.
  explicit HandleTable(std::uintptr_t first) : next_(first) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // `opener` is the code that asked for the handle (a driver's return address).
  HANDLE insert(std::shared_ptr<KernelObject> object, const void* opener = nullptr, ACCESS_MASK access = kAllAccess);
  std::shared_ptr<KernelObject> get(HANDLE handle) const;
  // The object and the access the handle grants.
  std::shared_ptr<KernelObject> get(HANDLE handle, ACCESS_MASK& access) const;
  template <typename T>
  std::shared_ptr<T> get_as(HANDLE handle) const {
    return std::dynamic_pointer_cast<T>(get(handle));
  }
  // The object, so that the caller lets it go outside any lock of its own.
  std::shared_ptr<KernelObject> remove(HANDLE handle);
  std::size_t size() const;
  std::vector<HANDLE> handles() const;

  struct Entry {
    HANDLE handle;
    std::string type;
    const void* opener;
  };
  // Handles whose opener lies in [begin, end).
  std::vector<Entry> opened_in(const void* begin, const void* end) const;

 private:
  struct Slot {
    std::shared_ptr<KernelObject> object;
    const void* opener;
    ACCESS_MASK access = kAllAccess;
  };
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, Slot> slots_;
  std::uintptr_t next_ = 0x100;
};

}  // namespace nt
