#pragma once
// Where a random run takes its choices from: a seeded generator in the tests, the
// fuzzer's bytes in a fuzz target, and a recorder that turns a seeded run into the bytes
// that make the same choices (a fuzzer's seed input).
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zel44::testing {

class ChoiceSource {
 public:
  virtual ~ChoiceSource() = default;
  // A number below `bound` (a whole 32-bit word for bound 0).
  virtual std::uint32_t next(std::uint32_t bound) = 0;
};

class SeededChoices final : public ChoiceSource {
 public:
  explicit SeededChoices(std::uint32_t seed) : random_(seed) {}
  std::uint32_t next(std::uint32_t bound) override;

 private:
  std::mt19937 random_;
};

// Takes the bytes in order, as few as the bound needs; past their end every
// choice is 0 and exhausted() is true.
class ByteChoices final : public ChoiceSource {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t next(std::uint32_t bound) override;
  bool exhausted() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Passes another source's choices on and writes the bytes from which
// ByteChoices makes the same choices again: a seeded run as a fuzzer's input.
class RecordedChoices final : public ChoiceSource {
 public:
  explicit RecordedChoices(ChoiceSource& source) : source_(source) {}
  std::uint32_t next(std::uint32_t bound) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  ChoiceSource& source_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace zel44::testing
