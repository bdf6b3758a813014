#pragma once
// The card's own FPGA bitstream format. The driver shifts one configuration bit
// per '0' or '1' of the file and skips every other byte, so the format lives in
// the bit sequence alone; readable header lines may stand before it (their digits
// become bits too, which the FPGA discards while it hunts for the sync word).
//
// Bit sequence, every word most significant bit first:
//   sync word    kBitstreamSync
//   header word  bits 31-24 format version (1), bits 23-16 S/PDIF direction
//                (1 play, 2 record), bits 15-0 zero
//   length word  number of configuration words, 1 to kMaxConfigWords
//   body         the configuration words
//   check word   CRC-32 (reflected, polynomial 0xEDB88320) of the header word,
//                the length word and the body, each word as four bytes high first
// Anything after the check word is ignored.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zel44::card {

enum class SpdifDirection : std::uint8_t { None = 0, Play = 1, Record = 2 };

inline constexpr std::uint32_t kBitstreamSync = 0xC35A9E17;
inline constexpr std::uint8_t kBitstreamVersion = 1;
inline constexpr std::uint32_t kMaxConfigWords = 1u << 16;
inline constexpr std::uint32_t kDefaultConfigWords = 1024;

// The file names the driver loads, by the direction their design gives the port.
const char* bitstream_file_name(SpdifDirection direction);

std::uint32_t bitstream_crc32(std::span<const std::uint32_t> words);

// The configuration words of the project's design for one direction: a fixed
// pseudo-random sequence, so the two designs differ in every word.
std::uint32_t design_word(SpdifDirection direction, std::uint32_t index);

// The whole text of a bitstream file: header lines, then 32 bits a line, CR LF.
std::string make_bitstream_text(SpdifDirection direction,
                                std::uint32_t config_words = kDefaultConfigWords);

// What the FPGA's configuration logic does with the bits it is given, one at a time.
class BitstreamDecoder {
 public:
  enum class State { Hunting, Header, Length, Body, Check, Complete, Error };

  void restart();
  State shift(bool bit);

  State state() const { return state_; }
  SpdifDirection direction() const { return direction_; }
  std::uint64_t bits_shifted() const { return bits_; }
  // Why the sequence was refused; empty unless the state is Error.
  const std::string& error() const { return error_; }

 private:
  void take_word(std::uint32_t word);
  void fail(std::string why);

  State state_ = State::Hunting;
  SpdifDirection direction_ = SpdifDirection::None;
  std::uint32_t shift_register_ = 0;
  unsigned bits_in_word_ = 0;
  std::uint64_t bits_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t body_words_ = 0;
  std::uint32_t crc_ = 0;  // running CRC register (not yet finalised)
  std::string error_;
};

// Runs a whole text through a fresh decoder the way the driver shifts it.
BitstreamDecoder decode_bitstream_text(std::string_view text);

}  // namespace zel44::card
