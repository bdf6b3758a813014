#pragma once
// What one message may carry. The machine also bounds what a process may hold at once
// (platform/machine/limits.h).
#include <cstddef>
#include <cstdint>

namespace zel44::protocol {

inline constexpr std::size_t kMaxName = 1024;            // UTF-16 units of a name or path
inline constexpr std::size_t kMaxText = 64 * 1024;       // bytes of a box's text or caption, a command line
inline constexpr std::size_t kMaxIoBuffer = 8u << 20;    // bytes of one request's input or output
inline constexpr std::size_t kMaxRegistryData = 1u << 20;
inline constexpr std::size_t kMaxWaitHandles = 64;
inline constexpr std::size_t kMaxUpdates = 65536;        // updates in one reply
inline constexpr std::size_t kTokenBytes = 16;
inline constexpr std::size_t kMaxControlBody = 4u << 20;

}  // namespace zel44::protocol
