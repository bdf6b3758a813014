// The protocol's encoding: what the reader refuses, and the status mapping.
#include <gtest/gtest.h>

#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"
#include "platform/machine/protocol/status_map.h"

namespace zel44::protocol {
namespace {

TEST(ProtocolCodec, AMessageDecodesAsItWasEncodedAndNothingElseDoes) {
  DeviceIoControlRequest r;
  r.handle = 0x100000104;
  r.code = 0x1DE000;
  r.input = {1, 2, 3};
  r.output_length = 8;
  r.request = 7;
  const std::vector<std::uint8_t> bytes = encode_fields(r);
  DeviceIoControlRequest back;
  ASSERT_TRUE(decode_fields(bytes, back));
  EXPECT_EQ(back.handle, r.handle);
  EXPECT_EQ(back.input, r.input);
  EXPECT_EQ(back.request, 7u);
  // Every cut of the frame is refused, and so is one byte more.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decode_fields(std::span(bytes.data(), n), back)) << n;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(decode_fields(longer, back));
  // Another message's fields do not pass for these.
  CreateEventRequest other;
  EXPECT_FALSE(decode_fields(encode_fields(other), back));
}

TEST(ProtocolCodec, ALengthBeyondTheFrameOrTheLimitIsRefusedWithoutAllocating) {
  Writer w;
  w.str16(std::u16string(kMaxName + 1, u'a'), kMaxName);
  CloseHandleRequest unused;
  (void)unused;
  OpenEventRequest r;
  std::vector<std::uint8_t> bytes = w.take();
  Writer rest;
  rest.u32(0);
  bytes.insert(bytes.end(), rest.data().begin(), rest.data().end());
  EXPECT_FALSE(decode_fields(bytes, r));  // a name past its limit
  // A byte field that claims 4 GB.
  std::vector<std::uint8_t> huge = {static_cast<std::uint8_t>(Tag::Bytes), 0xFF, 0xFF, 0xFF, 0xFF};
  Reader reader(huge);
  std::vector<std::uint8_t> data;
  reader.bytes(data, kMaxIoBuffer);
  EXPECT_FALSE(reader.ok());
  EXPECT_TRUE(data.empty());
}

TEST(ProtocolStatusMap, EachStatusTheDriverReturnsHasItsWin32Error) {
  const struct {
    std::uint32_t status, error;
  } table[] = {
      {0x00000000, 0},    {0xC0000120, 995},  {0xC0000010, 1},   {0xC0000023, 122}, {0xC0000008, 6},
      {0xC000000D, 87},   {0xC000009A, 1450}, {0xC0000017, 8},   {0xC0000034, 2},   {0xC0000022, 5},
      {0x80000005, 234},  {0xC0000001, 31},   {0xDEAD0001, 317},
  };
  for (const auto& row : table) EXPECT_EQ(win32_error_of(row.status), row.error) << std::hex << row.status;
}

}  // namespace
}  // namespace zel44::protocol
