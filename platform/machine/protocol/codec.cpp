#include "platform/machine/protocol/codec.h"

#include <cstring>

namespace zel44::protocol {

void Writer::put32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::put64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::put(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  data_.insert(data_.end(), b, b + n);
}

void Writer::u32(const std::uint32_t& value) {
  put_tag(Tag::U32);
  put32(value);
}

void Writer::u64(const std::uint64_t& value) {
  put_tag(Tag::U64);
  put64(value);
}

void Writer::bytes(const std::vector<std::uint8_t>& value, std::size_t) {
  put_tag(Tag::Bytes);
  put32(static_cast<std::uint32_t>(value.size()));
  put(value.data(), value.size());
}

void Writer::str16(const std::u16string& value, std::size_t) {
  put_tag(Tag::Utf16);
  put32(static_cast<std::uint32_t>(value.size()));
  for (char16_t c : value) {
    data_.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

void Writer::str8(const std::string& value, std::size_t) {
  put_tag(Tag::Utf8);
  put32(static_cast<std::uint32_t>(value.size()));
  put(value.data(), value.size());
}

void Writer::u64s(const std::vector<std::uint64_t>& values, std::size_t) {
  put_tag(Tag::U64s);
  put32(static_cast<std::uint32_t>(values.size()));
  for (std::uint64_t v : values) put64(v);
}

bool Reader::take_tag(Tag tag) {
  if (!ok_ || at_ >= data_.size() || data_[at_] != static_cast<std::uint8_t>(tag)) {
    fail();
    return false;
  }
  ++at_;
  return true;
}

bool Reader::get32(std::uint32_t& v) {
  if (!ok_ || data_.size() - at_ < 4) {
    fail();
    return false;
  }
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[at_ + static_cast<std::size_t>(i)]) << (8 * i);
  at_ += 4;
  return true;
}

bool Reader::get64(std::uint64_t& v) {
  if (!ok_ || data_.size() - at_ < 8) {
    fail();
    return false;
  }
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(data_[at_ + static_cast<std::size_t>(i)]) << (8 * i);
  at_ += 8;
  return true;
}

bool Reader::length(std::size_t unit, std::size_t limit, std::size_t& count) {
  std::uint32_t n = 0;
  if (!get32(n)) return false;
  if (n > limit || (data_.size() - at_) / unit < n) {
    fail();
    return false;
  }
  count = n;
  return true;
}

void Reader::u32(std::uint32_t& value) {
  if (take_tag(Tag::U32)) get32(value);
}

void Reader::u64(std::uint64_t& value) {
  if (take_tag(Tag::U64)) get64(value);
}

void Reader::bytes(std::vector<std::uint8_t>& value, std::size_t limit) {
  std::size_t n = 0;
  if (!take_tag(Tag::Bytes) || !length(1, limit, n)) return;
  value.assign(data_.begin() + static_cast<std::ptrdiff_t>(at_), data_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
  at_ += n;
}

void Reader::str16(std::u16string& value, std::size_t limit) {
  std::size_t n = 0;
  if (!take_tag(Tag::Utf16) || !length(2, limit, n)) return;
  value.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    value[i] = static_cast<char16_t>(data_[at_ + 2 * i] | (data_[at_ + 2 * i + 1] << 8));
  }
  at_ += 2 * n;
}

void Reader::str8(std::string& value, std::size_t limit) {
  std::size_t n = 0;
  if (!take_tag(Tag::Utf8) || !length(1, limit, n)) return;
  value.assign(reinterpret_cast<const char*>(data_.data() + at_), n);
  at_ += n;
}

void Reader::u64s(std::vector<std::uint64_t>& values, std::size_t limit) {
  std::size_t n = 0;
  if (!take_tag(Tag::U64s) || !length(8, limit, n)) return;
  values.resize(n);
  for (std::uint64_t& v : values) get64(v);
}

}  // namespace zel44::protocol
