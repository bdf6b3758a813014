#pragma once
// Files under "\SystemRoot": a configured directory of the host, read only,
// each path component matched without regard to case (the host's file system
// is case-sensitive, the original one was not).
//
// Tests inject the failures a driver must survive, per file name (the last
// component, any case; an empty name means every file): a failed open, a
// failed size query, a failed read, or a read that returns fewer bytes than
// asked.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/nt/status_codes.h"

namespace nt {

class SystemFiles {
 public:
  explicit SystemFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // The host path of an "\SystemRoot\..." name, when the file exists.
  std::optional<std::filesystem::path> resolve(std::u16string_view nt_path) const;

  void fail_open(std::u16string_view name, NTSTATUS status);
  void fail_query(std::u16string_view name, NTSTATUS status);
  void fail_read(std::u16string_view name, NTSTATUS status);
  void short_read(std::u16string_view name, std::uint32_t bytes);
  void clear_failures();

  struct Failures {
    std::optional<NTSTATUS> open;
    std::optional<NTSTATUS> query;
    std::optional<NTSTATUS> read;
    std::optional<std::uint32_t> short_read;
  };
  Failures failures_for(std::u16string_view name) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::map<std::u16string, Failures> failures_;  // by folded name
};

}  // namespace nt
