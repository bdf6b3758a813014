// Writes the card's two bitstream files into a folder: zel44_rbtgen DIR
// Run at build time; the files are generated, never taken from anywhere else.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/card/bitstream.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIR\n", argv[0]);
    return 2;
  }
  using zel44::card::SpdifDirection;
  for (SpdifDirection dir : {SpdifDirection::Play, SpdifDirection::Record}) {
    const std::string text = zel44::card::make_bitstream_text(dir);
    if (zel44::card::decode_bitstream_text(text).state() != zel44::card::BitstreamDecoder::State::Complete) {
      std::fprintf(stderr, "generated bitstream for %s does not decode\n", zel44::card::bitstream_file_name(dir));
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + zel44::card::bitstream_file_name(dir);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
