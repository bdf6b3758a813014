#pragma once
// The field encoding of the machine's protocol. A message is a sequence of typed
// fields; each field starts with a tag byte, variable fields carry a 32-bit length.
// One fields() template per message serves both ends: the writer visits it to encode,
// the reader to decode, checking every tag, length and limit against the frame. A
// reader never reads past its span and never allocates more than a field's limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel44::protocol {

enum class Tag : std::uint8_t { U32 = 1, U64 = 2, Bytes = 3, Utf16 = 4, Utf8 = 5, List = 6, U64s = 7 };

class Writer {
 public:
  void u32(const std::uint32_t& value);
  void u64(const std::uint64_t& value);
  void bytes(const std::vector<std::uint8_t>& value, std::size_t limit);
  void str16(const std::u16string& value, std::size_t limit);
  void str8(const std::string& value, std::size_t limit);
  void u64s(const std::vector<std::uint64_t>& values, std::size_t limit);
  template <typename T>
  void list(std::vector<T>& items, std::size_t limit) {
    put_tag(Tag::List);
    put32(static_cast<std::uint32_t>(items.size()));
    for (T& item : items) item.fields(*this);
    (void)limit;
  }

  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t> take() { return std::move(data_); }

 private:
  void put_tag(Tag tag) { data_.push_back(static_cast<std::uint8_t>(tag)); }
  void put32(std::uint32_t v);
  void put64(std::uint64_t v);
  void put(const void* p, std::size_t n);

  std::vector<std::uint8_t> data_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  void u32(std::uint32_t& value);
  void u64(std::uint64_t& value);
  void bytes(std::vector<std::uint8_t>& value, std::size_t limit);
  void str16(std::u16string& value, std::size_t limit);
  void str8(std::string& value, std::size_t limit);
  void u64s(std::vector<std::uint64_t>& values, std::size_t limit);
  template <typename T>
  void list(std::vector<T>& items, std::size_t limit) {
    std::uint32_t count = 0;
    if (!take_tag(Tag::List) || !get32(count)) return;
    if (count > limit) {
      fail();
      return;
    }
    items.clear();
    for (std::uint32_t i = 0; i < count && ok_; ++i) {
      items.emplace_back();
      items.back().fields(*this);
    }
  }

  bool ok() const { return ok_; }
  // Every field read and nothing left over.
  bool finished() const { return ok_ && at_ == data_.size(); }

 private:
  void fail() { ok_ = false; }
  bool take_tag(Tag tag);
  bool get32(std::uint32_t& v);
  bool get64(std::uint64_t& v);
  // The length of a variable field, checked against its limit and the frame.
  bool length(std::size_t unit, std::size_t limit, std::size_t& count);

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Encodes a message's fields (the message is not changed).
template <typename T>
std::vector<std::uint8_t> encode_fields(const T& message) {
  Writer w;
  const_cast<T&>(message).fields(w);
  return w.take();
}

// Decodes a message's fields; false when a field is missing, of another type, beyond a
// limit or beyond the data, or when data is left over.
template <typename T>
bool decode_fields(std::span<const std::uint8_t> data, T& message) {
  Reader r(data);
  message.fields(r);
  return r.finished();
}

}  // namespace zel44::protocol
