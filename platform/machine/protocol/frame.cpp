#include "platform/machine/protocol/frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zel44::protocol {

std::vector<std::uint8_t> encode_header(const FrameHeader& h) {
  std::vector<std::uint8_t> out(kHeaderBytes);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h.length >> (8 * i));
  out[4] = static_cast<std::uint8_t>(h.version & 0xFF);
  out[5] = static_cast<std::uint8_t>(h.version >> 8);
  out[6] = static_cast<std::uint8_t>(h.kind & 0xFF);
  out[7] = static_cast<std::uint8_t>(h.kind >> 8);
  return out;
}

FrameHeader decode_header(const std::uint8_t* b) {
  FrameHeader h;
  h.length = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  h.version = static_cast<std::uint16_t>(b[4] | b[5] << 8);
  h.kind = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  return h;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// 1: all read; 0: the peer closed before the first byte; -1: closed or failed midway.
int read_exactly(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::recv(fd, p + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) return done == 0 ? 0 : -1;
    done += static_cast<std::size_t>(got);
  }
  return 1;
}

}  // namespace

ReadResult read_frame(int fd, Frame& frame, std::uint32_t max_payload) {
  std::uint8_t header[kHeaderBytes];
  const int r = read_exactly(fd, header, kHeaderBytes);
  if (r == 0) return ReadResult::Closed;
  if (r < 0) return ReadResult::Error;
  frame.header = decode_header(header);
  if (frame.header.length > max_payload) return ReadResult::TooLong;
  frame.payload.resize(frame.header.length);
  if (frame.header.length > 0 && read_exactly(fd, frame.payload.data(), frame.header.length) != 1) {
    return ReadResult::Error;
  }
  return ReadResult::Ok;
}

}  // namespace zel44::protocol
