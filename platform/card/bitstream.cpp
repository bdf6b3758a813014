/*
 * Writes and reads the bitstream text through one shared CRC step. The writer collects the header,
 * length and body words and prints them between the sync word and their CRC. The decoder undoes
 * this one bit at a time: it hunts for the sync word at any bit offset, then gathers whole words
 * and moves from header to length to body to check. Once finished or refused, it ignores further
 * bits until it is restarted.
 */
#include "platform/card/bitstream.h"

#include <array>
#include <string_view>
#include <vector>

namespace zel44::card {
namespace {

// Entry n is the register left after the eight bits of byte n are shifted out, low bit first. For
// n = 128 the one reaches bit 0 after seven shifts, and the eighth makes the entry 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

// Works on the raw register: callers start it at all ones and invert the final value themselves.
std::uint32_t crc_feed(std::uint32_t reg, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(word >> shift);
    reg = kCrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8);
  }
  return reg;
}

std::uint32_t header_word(SpdifDirection direction) {
  return (std::uint32_t{kBitstreamVersion} << 24) | (static_cast<std::uint32_t>(direction) << 16);
}

void append_word_bits(std::string& text, std::uint32_t word) {
  for (int bit = 31; bit >= 0; --bit) text += ((word >> bit) & 1) ? '1' : '0';
  text += "\r\n";
}

}  // namespace

const char* bitstream_file_name(SpdifDirection direction) {
  return direction == SpdifDirection::Record ? "Zel44dr.rbt" : "Zel44dp.rbt";
}

std::uint32_t bitstream_crc32(std::span<const std::uint32_t> words) {
  std::uint32_t reg = 0xFFFFFFFF;
  for (std::uint32_t w : words) reg = crc_feed(reg, w);
  return ~reg;
}

// The direction sits above all 32 index bits, so no index of one design gives the starting value
// of another.
std::uint32_t design_word(SpdifDirection direction, std::uint32_t index) {
  // A counter-based mix (splitmix-style), so any word can be computed alone.
  std::uint64_t z = (std::uint64_t{static_cast<std::uint8_t>(direction)} << 32) + index + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

std::string make_bitstream_text(SpdifDirection direction, std::uint32_t config_words) {
  std::vector<std::uint32_t> checked;
  checked.reserve(config_words + 2);
  checked.push_back(header_word(direction));
  checked.push_back(config_words);
  for (std::uint32_t i = 0; i < config_words; ++i) checked.push_back(design_word(direction, i));

  std::string text;
  // 34 characters are 32 digits plus CR LF; the rest leaves room for the readable lines.
  text.reserve((config_words + 8) * 34 + 256);
  text += "Zel44 FPGA configuration\r\n";
  text += direction == SpdifDirection::Record ? "Design: S/PDIF record\r\n" : "Design: S/PDIF playback\r\n";
  text += "Format " + std::to_string(kBitstreamVersion) + ", " + std::to_string(config_words) +
          " configuration words, CRC-32 check\r\n";
  text += "\r\n";
  append_word_bits(text, kBitstreamSync);
  for (std::uint32_t w : checked) append_word_bits(text, w);
  append_word_bits(text, bitstream_crc32(checked));
  return text;
}

void BitstreamDecoder::restart() { *this = BitstreamDecoder{}; }

void BitstreamDecoder::fail(std::string why) {
  state_ = State::Error;
  error_ = std::move(why);
}

BitstreamDecoder::State BitstreamDecoder::shift(bool bit) {
  if (state_ == State::Complete || state_ == State::Error) return state_;
  ++bits_;
  shift_register_ = (shift_register_ << 1) | (bit ? 1u : 0u);
  if (state_ == State::Hunting) {
    // Compared after every bit, so the sync word need not start on a word boundary. Its top bit is
    // one, so the zeros the register starts with cannot complete a match before 32 bits are in.
    if (shift_register_ == kBitstreamSync) {
      state_ = State::Header;
      bits_in_word_ = 0;
      crc_ = 0xFFFFFFFF;
    }
    return state_;
  }
  if (++bits_in_word_ == 32) {
    bits_in_word_ = 0;
    take_word(shift_register_);
  }
  return state_;
}

void BitstreamDecoder::take_word(std::uint32_t word) {
  switch (state_) {
    case State::Header: {
      const auto version = static_cast<std::uint8_t>(word >> 24);
      const auto dir = static_cast<std::uint8_t>(word >> 16);
      if (version != kBitstreamVersion) return fail("unknown format version " + std::to_string(version));
      if (dir != 1 && dir != 2) return fail("unknown S/PDIF direction " + std::to_string(dir));
      if ((word & 0xFFFF) != 0) return fail("reserved header bits set");
      direction_ = static_cast<SpdifDirection>(dir);
      crc_ = crc_feed(crc_, word);
      state_ = State::Length;
      return;
    }
    case State::Length:
      // Zero has to be refused here: the body counts a word before comparing, so its count would
      // start at 1 and miss a length of 0.
      if (word == 0 || word > kMaxConfigWords) return fail("configuration length " + std::to_string(word));
      length_ = word;
      crc_ = crc_feed(crc_, word);
      state_ = State::Body;
      return;
    case State::Body:
      crc_ = crc_feed(crc_, word);
      if (++body_words_ == length_) state_ = State::Check;
      return;
    case State::Check:
      if (word != ~crc_) return fail("check word mismatch");
      state_ = State::Complete;
      return;
    case State::Hunting:
    case State::Complete:
    case State::Error:
      return;
  }
}

// Text that ends early gives no error; the decoder stays in the state it had reached, so only
// State::Complete means success.
BitstreamDecoder decode_bitstream_text(std::string_view text) {
  BitstreamDecoder decoder;
  for (char c : text) {
    if (c == '0' || c == '1') decoder.shift(c == '1');
  }
  return decoder;
}

}  // namespace zel44::card
