#pragma once
// Frames of the machine's protocol on a Unix stream socket: an 8-byte header (payload
// length, protocol version, kind), then the payload (a message's fields). The
// header's layout never changes, so a peer of another version can be told so.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/protocol/codec.h"
#include "platform/machine/protocol/kinds.h"

namespace zel44::protocol {

// Bumped whenever a message changes.
inline constexpr std::uint16_t kVersion = 1;

struct FrameHeader {
  std::uint32_t length = 0;  // payload bytes
  std::uint16_t version = kVersion;
  std::uint16_t kind = 0;
};
inline constexpr std::size_t kHeaderBytes = 8;
// The largest payload either end accepts; a longer frame ends the connection.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;

struct Frame {
  FrameHeader header;
  std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> encode_header(const FrameHeader& header);
FrameHeader decode_header(const std::uint8_t* bytes);

// The whole frame of a message.
template <typename T>
std::vector<std::uint8_t> frame_of(const T& message, Kind kind) {
  std::vector<std::uint8_t> payload = encode_fields(message);
  std::vector<std::uint8_t> out = encode_header(FrameHeader{static_cast<std::uint32_t>(payload.size()), kVersion,
                                                            static_cast<std::uint16_t>(kind)});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
template <typename T>
std::vector<std::uint8_t> frame_of(const T& message) {
  return frame_of(message, T::kKind);
}

enum class ReadResult { Ok, Closed, TooLong, Error };

// Blocking I/O of whole frames (EINTR retried, SIGPIPE suppressed).
bool write_all(int fd, std::span<const std::uint8_t> bytes);
// Reads one frame. A header whose length exceeds `max_payload` is refused (TooLong)
// before any of the payload is read or allocated.
ReadResult read_frame(int fd, Frame& frame, std::uint32_t max_payload = kMaxPayload);

}  // namespace zel44::protocol
