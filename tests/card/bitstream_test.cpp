/*
 * Checks the bitstream generator and the decoder against each other: generated text must decode
 * completely with its direction, and damaged copies must stop in a given state. The damage is
 * applied to a string holding only the digits, so positions count bits from the sync word. A fixed
 * CRC value ties the check word to the public standard, and the built files are compared with the
 * generator's output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/card/bitstream.h"

namespace zel44::card {
namespace {

using State = BitstreamDecoder::State;

// Keeps what the decoder counts as bits, so an index into the result is a bit position in the
// sequence.
std::string only_bits(const std::string& text) {
  std::string bits;
  for (char c : text) {
    if (c == '0' || c == '1') bits += c;
  }
  return bits;
}

// Index of the first bit after the sync word in the bit string of a generated file.
std::size_t body_start(const std::string& bits) {
  std::string sync;
  // The sync word is sent with its highest bit first.
  for (int b = 31; b >= 0; --b) sync += ((kBitstreamSync >> b) & 1) ? '1' : '0';
  const auto at = bits.find(sync);
  EXPECT_NE(at, std::string::npos);
  // Skips the 32 sync bits. EXPECT is used above because ASSERT needs a function that returns
  // void.
  return at + 32;
}

TEST(Bitstream, GeneratedTextDecodesCompleteWithItsDirection) {
  for (SpdifDirection dir : {SpdifDirection::Play, SpdifDirection::Record}) {
    const BitstreamDecoder d = decode_bitstream_text(make_bitstream_text(dir));
    EXPECT_EQ(d.state(), State::Complete) << d.error();
    EXPECT_EQ(d.direction(), dir);
  }
}

TEST(Bitstream, HeaderDigitsAreShiftedButDoNotDisturbTheSequence) {
  const std::string text = make_bitstream_text(SpdifDirection::Play);
  const std::string bits = only_bits(text);
  // The readable header carries digits ("Format 1, 1024 ..."), which are bits too.
  EXPECT_GT(body_start(bits), 32u);
  // CR LF or LF line ends, extra blanks: only the digits count.
  std::string lf;
  for (char ch : text) {
    if (ch != '\r') lf += ch;
  }
  // The digits in the appended text arrive after the check word and must not change the result.
  EXPECT_EQ(decode_bitstream_text(lf + "  trailing 0101 text\n").state(), State::Complete);
}

struct Damage {
  const char* name;
  // Changes the bit string of a good play bitstream; `body` is the index of the
  // first bit after the sync word.
  void (*apply)(std::string& bits, std::size_t body);
  State expected;
};

void flip(std::string& bits, std::size_t at) { bits[at] = bits[at] == '0' ? '1' : '0'; }

// Counted from the first bit after the sync word, bits 0 to 31 are the header, 32 to 63 the
// length, and the data starts at 64. A sequence that merely ends early stays in the state it had
// reached, as with Check and Body, while a wrong value gives Error.
const Damage kDamages[] = {
    {"truncated by one bit", [](std::string& b, std::size_t) { b.pop_back(); }, State::Check},
    {"truncated in the body", [](std::string& b, std::size_t s) { b.resize(s + 64 + 500); }, State::Body},
    {"body bit flipped", [](std::string& b, std::size_t s) { flip(b, s + 64 + 777); }, State::Error},
    {"check bit flipped", [](std::string& b, std::size_t) { flip(b, b.size() - 3); }, State::Error},
    {"version changed", [](std::string& b, std::size_t s) { flip(b, s + 7); }, State::Error},
    {"direction 3", [](std::string& b, std::size_t s) { b[s + 14] = '1'; b[s + 15] = '1'; }, State::Error},
    {"reserved header bit", [](std::string& b, std::size_t s) { flip(b, s + 31); }, State::Error},
    {"length zero", [](std::string& b, std::size_t s) { b.replace(s + 32, 32, std::string(32, '0')); }, State::Error},
    {"no sync word", [](std::string& b, std::size_t s) { flip(b, s - 1); }, State::Hunting},
};

TEST(Bitstream, DamagedSequencesNeverComplete) {
  const std::string good = only_bits(make_bitstream_text(SpdifDirection::Play));
  for (const Damage& d : kDamages) {
    std::string bits = good;
    // The position comes from the undamaged string, since a damaged one may have no sync word to
    // find.
    d.apply(bits, body_start(good));
    const BitstreamDecoder result = decode_bitstream_text(bits);
    EXPECT_EQ(result.state(), d.expected) << d.name;
    // Error text is present exactly in the Error state; a sequence that is only incomplete reports
    // none.
    EXPECT_EQ(result.state() == State::Error, !result.error().empty()) << d.name;
  }
}

TEST(Bitstream, BitsAfterTheCheckWordAreIgnored) {
  BitstreamDecoder d = decode_bitstream_text(make_bitstream_text(SpdifDirection::Record) + "0000111101");
  EXPECT_EQ(d.state(), State::Complete);
  d.shift(true);
  EXPECT_EQ(d.state(), State::Complete);
}

TEST(Bitstream, CheckWordIsTheStandardCrc32) {
  // The bytes "1234", high byte first, as any CRC-32 tool computes them.
  const std::uint32_t words[] = {0x31323334};
  // Taking the low byte first would compute the CRC of "4321" instead.
  EXPECT_EQ(bitstream_crc32(words), 0x9BE3E0A3u);
}

TEST(Bitstream, FilesOfTheBuildAreTheGeneratedText) {
  for (SpdifDirection dir : {SpdifDirection::Play, SpdifDirection::Record}) {
    // Binary mode keeps the line ends as stored, so the comparison is byte for byte.
    std::ifstream in(std::string(ZEL44_RBT_DIR) + "/" + bitstream_file_name(dir), std::ios::binary);
    ASSERT_TRUE(in) << bitstream_file_name(dir);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), make_bitstream_text(dir));
    EXPECT_EQ(decode_bitstream_text(content.str()).direction(), dir);
  }
  // Guards against one text serving both directions, which would make the two files
  // interchangeable.
  EXPECT_NE(make_bitstream_text(SpdifDirection::Play), make_bitstream_text(SpdifDirection::Record));
}

}  // namespace
}  // namespace zel44::card
