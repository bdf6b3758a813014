// The twenty converters against the plain reference, every vector and plain form
// of each, the discarded reads before the bursts toward the card, and the
// mappings the card relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "kernel/core/sample_converter_maps.h"
#include "kernel/core/sample_converters.h"
#include "tests/core/converter_reference.h"

namespace zel44::core {
namespace {

using testing::ConverterInfo;
using testing::Direction;
using testing::kConverters;
using testing::reference_convert;
namespace cv = conversion;

// Notes every discarded read instead of making it.
struct RecordingAccess {
  // Static because the converters take the access as a template type and have no object to hold a
  // log. Null means no recording. A test points it at a local vector just for the call under test
  // and must set it back to null before that vector goes away.
  static inline std::vector<const std::uint8_t*>* log = nullptr;
  // Keeps the address without reading it, in call order, so a test can check both where the reads
  // fall and their sequence.
  static void DiscardRead(const std::uint8_t* word) {
    if (log != nullptr) {
      log->push_back(word);
    }
  }
};

// Every form of every map: the vector form and the plain one, toward the card
// with the recording access.
struct Variant {
  std::string converter;
  std::string form;
  SampleConverter convert;
  const char* needs;  // the instruction set it needs beyond SSE2, or null
};

// Adds the three forms of one map toward the card: the map as it stands, and the same map wrapped
// for AVX2 and for plain code. The ssse3 flag concerns only the first form, since the AVX2 form
// names its own requirement and the plain one has none.
template <class Map>
void add_to_card(std::vector<Variant>& v, const char* name, bool ssse3) {
  v.push_back({name, "SSE", cv::ToCard<Map, RecordingAccess>, ssse3 ? "ssse3" : nullptr});
  v.push_back({name, "AVX2", cv::ToCard<cv::Avx2ToCard<Map>, RecordingAccess>, "avx2"});
  v.push_back({name, "plain", cv::ToCard<cv::ScalarToCard<Map>, RecordingAccess>, nullptr});
}

// The same three forms in the other direction. FromCard is given no access type, so these variants
// record nothing and their reads are not compared.
template <class Map>
void add_from_card(std::vector<Variant>& v, const char* name, bool ssse3) {
  v.push_back({name, "SSE", cv::FromCard<Map>, ssse3 ? "ssse3" : nullptr});
  v.push_back({name, "AVX2", cv::FromCard<cv::Avx2FromCard<Map>>, "avx2"});
  v.push_back({name, "plain", cv::FromCard<cv::ScalarFromCard<Map>>, nullptr});
}

// Twenty converters in three forms, plus two AVX-512 forms, make 62 variants. The names are looked
// up in kConverters later, so each must match its entry there exactly. Only the 24-bit maps pass
// true, because their first form needs SSSE3.
std::vector<Variant> all_variants() {
  std::vector<Variant> v;
  add_to_card<cv::Map8BitMono_To16BitStereo>(v, "Copy8BitMono_To16BitStereo", false);
  add_to_card<cv::Map8BitStereo_To16BitStereo>(v, "Copy8BitStereo_To16BitStereo", false);
  add_to_card<cv::Map16BitMono_To16BitStereo>(v, "Copy16BitMono_To16BitStereo", false);
  add_to_card<cv::Map16BitStereo_To16BitStereo>(v, "Copy16BitStereo_To16BitStereo", false);
  add_to_card<cv::Map8BitMono_To32BitStereo>(v, "Copy8BitMono_To32BitStereo", false);
  add_to_card<cv::Map8BitStereo_To32BitStereo>(v, "Copy8BitStereo_To32BitStereo", false);
  add_to_card<cv::Map16BitMono_To32BitStereo>(v, "Copy16BitMono_To32BitStereo", false);
  add_to_card<cv::Map16BitStereo_To32BitStereo>(v, "Copy16BitStereo_To32BitStereo", false);
  add_to_card<cv::Map24BitMono_To32BitStereo>(v, "Copy24BitMono_To32BitStereo", true);
  add_to_card<cv::Map24BitStereo_To32BitStereo>(v, "Copy24BitStereo_To32BitStereo", true);
  add_from_card<cv::Map8BitMono_From16BitStereo>(v, "Copy8BitMono_From16BitStereo", false);
  add_from_card<cv::Map8BitStereo_From16BitStereo>(v, "Copy8BitStereo_From16BitStereo", false);
  add_from_card<cv::Map16BitMono_From16BitStereo>(v, "Copy16BitMono_From16BitStereo", false);
  add_from_card<cv::Map16BitStereo_From16BitStereo>(v, "Copy16BitStereo_From16BitStereo", false);
  add_from_card<cv::Map8BitMono_From32BitStereo>(v, "Copy8BitMono_From32BitStereo", false);
  add_from_card<cv::Map8BitStereo_From32BitStereo>(v, "Copy8BitStereo_From32BitStereo", false);
  add_from_card<cv::Map16BitMono_From32BitStereo>(v, "Copy16BitMono_From32BitStereo", false);
  add_from_card<cv::Map16BitStereo_From32BitStereo>(v, "Copy16BitStereo_From32BitStereo", false);
  add_from_card<cv::Map24BitMono_From32BitStereo>(v, "Copy24BitMono_From32BitStereo", true);
  add_from_card<cv::Map24BitStereo_From32BitStereo>(v, "Copy24BitStereo_From32BitStereo", true);
  v.push_back({"Copy24BitMono_From32BitStereo", "AVX-512",
               cv::FromCard<cv::Avx512FromCard<cv::Map24BitMono_From32BitStereo>>, "avx512bw"});
  v.push_back({"Copy24BitStereo_From32BitStereo", "AVX-512",
               cv::FromCard<cv::Avx512FromCard<cv::Map24BitStereo_From32BitStereo>>, "avx512bw"});
  return v;
}

// Throws on an unknown name, so a misspelled one fails the test instead of quietly dropping its
// converter. The reference points into the kConverters table and stays good after the call.
const ConverterInfo& converter_info(const std::string& name) {
  for (const ConverterInfo& s : kConverters) {
    if (name == s.name) {
      return s;
    }
  }
  throw std::runtime_error("no converter " + name);
}

// A null requirement runs everywhere. The AVX-512 forms need both the foundation and the byte and
// word instructions, so both are asked for. A name other than the two compared here ends in the
// SSSE3 check, so a new instruction set needs its own branch.
bool runs(const char* instruction_set) {
  if (instruction_set == nullptr) return true;
  const std::string set = instruction_set;
  if (set == "avx512bw") return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  if (set == "avx2") return __builtin_cpu_supports("avx2") != 0;
  return __builtin_cpu_supports("ssse3") != 0;
}

// Where a call starts in the ring and how many frames it moves, as fractions of
// the ring so that one table serves both layouts.
struct Span {
  const char* what;
  std::int64_t start;  // frame; negative counts back from the ring's end
  std::int64_t frames;  // negative: ring frames + this
};

// The lengths sit around the 16-frame burst and the starts around the ring's end. At 2048 ring
// frames, -10 with 20 frames starts at 2038 and puts 10 frames on each side of the wrap. -0 is an
// ordinary 0, which compare_with_reference reads as the whole ring, so this table cannot ask for
// an empty call; ZeroFramesChangeNothing does that.
const Span kSpans[] = {
    {"one frame", 0, 1},
    {"shorter than a burst", 5, 3},
    {"one frame short of a burst", 0, 15},
    {"exactly one burst", 0, 16},
    {"a burst and one frame", 0, 17},
    {"many bursts and a tail", 3, 100},
    {"crosses the ring end", -10, 20},
    {"ends exactly at the ring end", -20, 20},
    {"the whole ring from its base", 0, -0},
    {"the whole ring from its middle", -7, -0},
    {"half a ring over the end", -100, 513},
};

struct Buffers {
  std::vector<std::uint8_t> host;  // exactly the call's host bytes, so overruns show
  std::vector<std::uint8_t> ring;  // one ring
};

// Both sides get random bytes, not just the source, so a write to a place that should stay
// untouched shows up as well. The generator is passed by reference to give each span different
// data.
Buffers random_buffers(std::uint32_t host_bytes, std::mt19937& rng) {
  Buffers b{std::vector<std::uint8_t>(host_bytes), std::vector<std::uint8_t>(kRingBytes)};
  for (auto& x : b.host) x = static_cast<std::uint8_t>(rng());
  for (auto& x : b.ring) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Runs `convert` and the reference on the same data and compares the memory, the
// pointers and (toward the card, when asked) the discarded reads.
void compare_with_reference(const ConverterInfo& info, SampleConverter convert, bool check_reads,
                            const std::string& label) {
  // The fixed seed makes every run use the same data, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::int64_t ring_frames = info.ring_frames();
  for (const Span& span : kSpans) {
    // Turns the table's relative values into frames: -100 in a ring of 1024 starts at 924, and a
    // length of 0 becomes 1024.
    const auto frames = static_cast<std::uint32_t>(span.frames > 0 ? span.frames : ring_frames + span.frames);
    const auto start = static_cast<std::uint32_t>(span.start >= 0 ? span.start : ring_frames + span.start);
    SCOPED_TRACE(label + ": " + span.what);
    Buffers actual = random_buffers(frames * info.host_frame_bytes(), rng);
    // The reference works on a copy made before either run. Bytes that neither run writes are then
    // equal, and a stray write by the converter is not.
    Buffers expected = actual;
    std::vector<const std::uint8_t*> reads;

    // Lets one comparison serve both directions: it hands f the host and ring pointers as source
    // and destination, then turns them back into host and ring. The ends are returned as offsets
    // because the two runs use different vectors.
    auto run = [&](Buffers& b, auto&& f) {
      std::uint8_t* host = b.host.data();
      std::uint8_t* ring = b.ring.data() + start * info.card_frame_bytes();
      const bool to_card = info.direction == Direction::kToCard;
      std::uint8_t* source = to_card ? host : ring;
      std::uint8_t* destination = to_card ? ring : host;
      // This must come before the tuple is built, since f takes the pointers by reference and
      // moves them; the offsets below are those after the call.
      auto result = f(source, destination, b.ring.data());
      return std::make_tuple(to_card ? source - b.host.data() : destination - b.host.data(),
                             to_card ? destination - b.ring.data() : source - b.ring.data(), result);
    };
    RecordingAccess::log = &reads;
    auto [host_end, ring_end, unused] = run(actual, [&](std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base) {
      convert(s, d, base, frames);
      return 0;
    });
    RecordingAccess::log = nullptr;
    static_cast<void>(unused);
    auto [ref_host_end, ref_ring_end, ref_bursts] =
        run(expected, [&](std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base) {
          // Collects the ring addresses at which the reference starts a burst, which are the
          // places where a discarded read is due.
          std::vector<const std::uint8_t*> bursts;
          reference_convert(info, s, d, base, frames, &bursts);
          return bursts;
        });

    EXPECT_EQ(actual.host, expected.host);
    EXPECT_EQ(actual.ring, expected.ring);
    EXPECT_EQ(host_end, ref_host_end);
    EXPECT_EQ(ring_end, ref_ring_end);
    // A call that fills the ring up to its last byte must leave the pointer at the base, offset 0,
    // so that the next call does not start outside the ring.
    EXPECT_LT(ring_end, static_cast<std::ptrdiff_t>(kRingBytes)) << "the ring pointer must never rest at the end";
    if (check_reads) {
      std::vector<std::ptrdiff_t> got, want;
      for (const std::uint8_t* r : reads) got.push_back(r - actual.ring.data());
      for (const std::uint8_t* r : ref_bursts) want.push_back(r - expected.ring.data());
      EXPECT_EQ(got, want) << "discarded reads, as ring offsets";
    }
  }
}

// Goes through the entries of kConverters as they are listed. The discarded reads are left to the
// next test, whose variants are built with RecordingAccess.
TEST(SampleConverters, EveryConverterMatchesTheReference) {
  for (const ConverterInfo& info : kConverters) {
    compare_with_reference(info, info.convert, false, info.name);
  }
}

TEST(SampleConverters, EveryFormMatchesTheReferenceWithItsDiscardedReads) {
  for (const Variant& v : all_variants()) {
    // Running a form on a processor without its instructions would end the whole test program, so
    // it is passed over and named in the output.
    if (!runs(v.needs)) {
      std::cout << "skipped, the processor lacks " << v.needs << ": " << v.converter << " (" << v.form << ")\n";
      continue;
    }
    const ConverterInfo& info = converter_info(v.converter);
    // The reads are compared only toward the card, the one direction built with the recording
    // access.
    compare_with_reference(info, v.convert, info.direction == Direction::kToCard, v.converter + " (" + v.form + ")");
  }
}

// Bursts are counted anew in each segment. From frame 2038, 20 frames split into 10 up to the
// ring's end and 10 from the base, with reads at 2038 and 0; a count carried across the wrap would
// put the second read at frame 6. From 1948 there is no wrap, so the reads fall at 1948 and 1964.
TEST(SampleConverters, DiscardedReadsBeforeEachBurstOfEachSegment) {
  struct Case {
    const char* what;
    std::uint32_t start_frame;
    std::uint32_t frames;
    std::vector<std::uint32_t> read_frames;  // ring frames read before their burst
  };
  // 16-bit stereo into a 16BitStereo ring: 16 frames to a burst.
  const Case cases[] = {
      {"room for 100", 2048 - 100, 20, {2048 - 100, 2048 - 100 + 16}},
      {"room for 10: one read before each 10-frame segment", 2048 - 10, 20, {2048 - 10, 0}},
      {"none for 0 frames", 7, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> host(c.frames * 4, 0x11), ring(kRingBytes);
    std::vector<const std::uint8_t*> reads;
    RecordingAccess::log = &reads;
    std::uint8_t* h = host.data();
    std::uint8_t* r = ring.data() + c.start_frame * 4;
    cv::ToCard<cv::Map16BitStereo_To16BitStereo, RecordingAccess>(h, r, ring.data(), c.frames);
    RecordingAccess::log = nullptr;
    std::vector<std::uint32_t> frames;
    // Divides by the 4 bytes of a 16-bit stereo frame to compare in ring frames.
    for (const std::uint8_t* p : reads) frames.push_back(static_cast<std::uint32_t>((p - ring.data()) / 4));
    EXPECT_EQ(frames, c.read_frames) << c.what;
  }
}

// An empty call must write nothing and move neither pointer. The ring position starts at frame 8,
// so a pointer wrongly set back to the base would be noticed.
TEST(SampleConverters, ZeroFramesChangeNothing) {
  for (const ConverterInfo& info : kConverters) {
    std::vector<std::uint8_t> host(16, 0x5A), ring(kRingBytes, 0xA5);
    std::uint8_t* ring_at = ring.data() + 8 * info.card_frame_bytes();
    std::uint8_t* host_at = host.data();
    std::uint8_t* s = info.direction == Direction::kToCard ? host_at : ring_at;
    std::uint8_t* d = info.direction == Direction::kToCard ? ring_at : host_at;
    std::uint8_t* const s0 = s;
    std::uint8_t* const d0 = d;
    info.convert(s, d, ring.data(), 0);
    EXPECT_EQ(s, s0) << info.name;
    EXPECT_EQ(d, d0) << info.name;
    EXPECT_EQ(host, std::vector<std::uint8_t>(16, 0x5A)) << info.name;
    EXPECT_EQ(ring, std::vector<std::uint8_t>(kRingBytes, 0xA5)) << info.name;
  }
}

// One frame through a converter: host bytes in, ring bytes out, or the reverse.
struct MappingCase {
  const char* converter;
  std::vector<std::uint8_t> host;
  std::vector<std::uint8_t> ring;
};

// Fills only the source side from the case and leaves 0xEE on the other, so bytes the converter
// failed to write do not match by chance. The frame count comes from the host bytes: 4 bytes of
// 8-bit stereo are 2 frames, which fill 8 ring bytes in the 16-bit layout.
void expect_mapping(const MappingCase& c) {
  const ConverterInfo& info = converter_info(c.converter);
  const std::uint32_t frames = static_cast<std::uint32_t>(c.host.size() / info.host_frame_bytes());
  std::vector<std::uint8_t> ring(kRingBytes, 0xEE);
  std::vector<std::uint8_t> host(c.host.size(), 0xEE);
  if (info.direction == Direction::kToCard) {
    host = c.host;
  } else {
    std::copy(c.ring.begin(), c.ring.end(), ring.begin());
  }
  std::uint8_t* h = host.data();
  std::uint8_t* r = ring.data();
  if (info.direction == Direction::kToCard) {
    info.convert(h, r, ring.data(), frames);
    // Only the ring bytes given by the case are compared; compare_with_reference covers the rest
    // of the ring.
    EXPECT_EQ(std::vector<std::uint8_t>(ring.begin(), ring.begin() + c.ring.size()), c.ring) << c.converter;
  } else {
    info.convert(r, h, ring.data(), frames);
    EXPECT_EQ(host, c.host) << c.converter;
  }
}

TEST(SampleConverters, SampleMappings) {
  // 8-bit samples are centred on 0x80 and the card's on 0, so the top bit flips both ways: 0xFF
  // becomes 0x7F in the upper byte, and a card byte 0x12 reads back as 0x92. Where mono is read,
  // the right sample differs (0x5678, 0x77) to show that it is neither used nor mixed in. The
  // 0xAB, 0xCD and 0xFF bytes below the kept bits must not reach the result.
  const MappingCase cases[] = {
      // 8-bit 0x80, 0xFF, 0x00 become 0, 0x7F00, 0x8000 (-32768).
      {"Copy8BitStereo_To16BitStereo", {0x80, 0xFF, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x00}},
      // Card 0x7F00, 0x7FFF, 0x0080 read back as 0xFF, 0xFF, 0x80.
      {"Copy8BitStereo_From16BitStereo", {0xFF, 0xFF, 0x80, 0x80}, {0x00, 0x7F, 0xFF, 0x7F, 0x80, 0x00, 0x00, 0x00}},
      // Mono goes to both channels; read as mono, only the left comes back.
      {"Copy16BitMono_To16BitStereo", {0x34, 0x12}, {0x34, 0x12, 0x34, 0x12}},
      {"Copy16BitMono_From16BitStereo", {0x34, 0x12}, {0x34, 0x12, 0x78, 0x56}},
      {"Copy8BitMono_From32BitStereo", {0x92}, {0, 0, 0, 0x12, 0, 0, 0, 0x77}},
      // 24-bit 56 34 12 becomes the word 00 56 34 12; AB 56 34 12 reads back as 56 34 12.
      {"Copy24BitMono_To32BitStereo", {0x56, 0x34, 0x12}, {0x00, 0x56, 0x34, 0x12, 0x00, 0x56, 0x34, 0x12}},
      {"Copy24BitStereo_From32BitStereo",
       {0x56, 0x34, 0x12, 0x03, 0x02, 0x01},
       {0xAB, 0x56, 0x34, 0x12, 0xCD, 0x03, 0x02, 0x01}},
      // 16-bit into the 32-bit layout fills bits 31-16; 8-bit bits 31-24.
      {"Copy16BitStereo_To32BitStereo", {0x34, 0x12, 0xCD, 0xAB}, {0, 0, 0x34, 0x12, 0, 0, 0xCD, 0xAB}},
      {"Copy8BitMono_To32BitStereo", {0x00}, {0, 0, 0, 0x80, 0, 0, 0, 0x80}},
      // Narrowing drops the low bits, no rounding.
      {"Copy16BitStereo_From32BitStereo", {0x34, 0x12, 0xCD, 0xAB}, {0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xCD, 0xAB}},
  };
  for (const MappingCase& c : cases) {
    expect_mapping(c);
  }
}

}  // namespace
}  // namespace zel44::core
