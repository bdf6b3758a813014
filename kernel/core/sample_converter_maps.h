/*
 * Moves sound frames between a host buffer and the card's 8192-byte ring, changing sample width
 * and channel count on the way. ToCard and FromCard work on copies of the caller's two pointers;
 * OverRing cuts the call at the ring's end, and each segment runs the map's vector loop over whole
 * bursts or blocks, then Frame over the frames left. The wrapper forms keep a map's Frame and swap
 * only that loop, so all forms of one map must give the same bytes. The two pointers, written back
 * at the end, are the only state carried between calls.
 */
#pragma once
// How the sample converters are built.
//
// All twenty share one frame: split the call at the ring's end into at most two
// segments, convert each, wrap the ring pointer. Toward the card a segment goes
// in 64-byte bursts counted from the segment's start, each preceded by a
// discarded 32-bit read of the burst's first word; the last burst may be short.
// From the card the ring is read straight through.
//
// Each converter has a map: its host and card frame sizes, a per-frame mapping
// (Frame) and a vector form of it for whole bursts (Bursts) or blocks (Blocks).
// The memory access toward the card is a compile-time policy (Access) so that a
// test can watch the discarded reads without slowing the driver; the driver uses
// CardMemoryAccess. ScalarToCard and ScalarFromCard turn a map into its plain
// per-frame form, used where the vector form needs an instruction set the
// processor lacks, and by the tests to compare against.
#include <cstdint>
#include <cstring>

#if !defined(__x86_64__)
#error "the sample converters are written for x86-64 (SSE2, and SSSE3 where the processor has it)"
#endif
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

namespace zel44::core::conversion {

// Code for the wider instruction sets; the callers check the processor first.
#define ZEL44_SSSE3 __attribute__((target("ssse3")))
#define ZEL44_AVX2 __attribute__((target("avx2")))
// Both sets are needed: the byte shuffle on 512-bit registers belongs to BW, the word permutes and
// masked stores to F. Processor::avx512 is set only when the processor reports both.
#define ZEL44_AVX512 __attribute__((target("avx512f,avx512bw")))

// Holds 2048 frames of 4 card bytes or 1024 of 8. Since both sizes divide it, a ring pointer that
// starts on a frame boundary reaches the end exactly, which the wrap test in OverRing relies on.
inline constexpr std::uint32_t kRingBytes = 8192;
// Sixteen 4-byte card frames or eight 8-byte ones. A map's Burst must fill all 64 bytes, since
// BurstLoop steps the ring by this amount.
inline constexpr std::uint32_t kBurstBytes = 64;

// The card wants one read of the first word of every burst before the burst is
// written; the value read is of no use.
struct CardMemoryAccess {
  static void DiscardRead(const std::uint8_t* word) {
    // The volatile access keeps the compiler from dropping a load whose value nobody uses.
    static_cast<void>(*reinterpret_cast<const volatile std::uint32_t*>(word));
  }
};

namespace detail {

// The memcpy forms below work at any address and break no aliasing rule. On x86-64 the byte at the
// lowest address becomes bits 7-0, so in a 4-byte card frame the left 16-bit sample is the low
// half of the word.
inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint32_t v) {
  const auto w = static_cast<std::uint16_t>(v);
  std::memcpy(p, &w, sizeof w);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
// 8-bit host samples are unsigned around 0x80; XOR 0x80 makes them signed and back.
inline std::uint32_t Signed8(std::uint8_t b) { return static_cast<std::uint32_t>(b ^ 0x80u); }
// Only bits 7-0 of the argument count, so callers shift the wanted byte down and need not clear
// what lies above it. 0x00 gives 0x80, the host's silence, and 0x7F gives 0xFF.
inline std::uint8_t Unsigned8(std::uint32_t high_byte) { return static_cast<std::uint8_t>((high_byte & 0xFFu) ^ 0x80u); }
inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// A 24-bit host sample left-justified in a 32-bit word, bits 7-0 zero.
inline std::uint32_t Word24(const std::uint8_t* p) {
  // Bytes 0x56, 0x34, 0x12 give 0x12345600, so the sign bit of the sample is the sign bit of the
  // word.
  return (static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 24);
}
// The reverse of Word24: bits 7-0 of the word are dropped without rounding, so 0x123456FF stores
// 0x56, 0x34, 0x12.
inline void Store24(std::uint8_t* p, std::uint32_t word) {
  p[0] = static_cast<std::uint8_t>(word >> 8);
  p[1] = static_cast<std::uint8_t>(word >> 16);
  p[2] = static_cast<std::uint8_t>(word >> 24);
}

inline __m128i LoadU(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// As a signed byte -128 is 0x80, so this does the work of Signed8 or Unsigned8 for sixteen samples
// at once; the XOR undoes itself, and one routine serves both directions.
inline __m128i Flip8(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8(-128)); }
// The left words (0 and 2) of two 32BitStereo frames pairs: [L0, L1, L2, L3].
inline __m128i LeftWords(__m128i frames01, __m128i frames23) {
  return _mm_unpacklo_epi64(_mm_shuffle_epi32(frames01, _MM_SHUFFLE(3, 1, 2, 0)),
                            _mm_shuffle_epi32(frames23, _MM_SHUFFLE(3, 1, 2, 0)));
}

ZEL44_AVX2 inline __m256i LoadU256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZEL44_AVX2 inline void StoreU256(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
ZEL44_AVX2 inline __m256i Flip8x32(__m256i v) { return _mm256_xor_si256(v, _mm256_set1_epi8(-128)); }
// After a pack of two registers the 64-bit quarters come in the order 0 2 1 3, and
// after two packs the 32-bit eighths in 0 4 1 5 2 6 3 7; these put them in order.
ZEL44_AVX2 inline __m256i InOrder64(__m256i v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)); }
ZEL44_AVX2 inline __m256i InOrder32(__m256i v) {
  // If registers a to d were packed, the eighths arrive as the low halves of a, b, c, d and then
  // their high halves; this order puts each low half before its own high half.
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// A 16-byte load in both lanes.
ZEL44_AVX2 inline __m256i Broadcast128(const std::uint8_t* p) { return _mm256_broadcastsi128_si256(LoadU(p)); }
// Bytes 1-3 of the four words of each lane, closed up at the lane's start.
ZEL44_AVX2 inline __m256i Upper3Bytes() {
  // An index with its top bit set, here -128, makes the byte shuffle write 0, so the last word of
  // each lane is empty and Store48 can push it out of the way.
  return _mm256_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128,  //
                          1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
}
// Two registers of 12 bytes per lane (as Upper3Bytes leaves them) as 48 bytes.
ZEL44_AVX2 inline void Store48(std::uint8_t* h, __m256i a, __m256i b) {
  // Words 0-2 and 4-6 hold data, 3 and 7 are empty; the first register becomes 24 data bytes at
  // the front.
  const __m256i a24 = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  // The second register is turned so that its first two data words land in places 6 and 7, where
  // the first has its empty words, and the other four in the low half. Blend mask 0xC0 takes
  // places 6 and 7 from it: 24 + 8 + 16 = 48 bytes.
  const __m256i b24 = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(2, 4, 5, 6, 3, 7, 0, 1));
  StoreU256(h, _mm256_blend_epi32(a24, b24, 0xC0));
  StoreU(h + 32, _mm256_castsi256_si128(b24));
}
// The left words of eight 32BitStereo frames, in order.
ZEL44_AVX2 inline __m256i Lefts8(__m256i frames0123, __m256i frames4567) {
  // Places 0-3 get the left words of the first register and places 4-7 those of the second; mask
  // 0xF0 joins them. The right words land in the halves that the blend discards.
  const __m256i a = _mm256_permutevar8x32_epi32(frames0123, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  const __m256i b = _mm256_permutevar8x32_epi32(frames4567, _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6));
  return _mm256_blend_epi32(a, b, 0xF0);
}

// The upper three bytes of sixteen words, closed up, stored as exactly 48 bytes.
// The zero-masked forms of the intrinsics: the plain ones leave GCC 12 thinking a
// lane is unset.
ZEL44_AVX512 inline void StoreUpper3Bytes(std::uint8_t* h, __m512i words) {
  const __m512i m = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128));
  // Each lane ends in an empty word, so words 3, 7, 11 and 15 go last and the twelve full ones
  // close up in front.
  const __m512i order = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  const __m512i bytes = _mm512_maskz_shuffle_epi8(~0ull, words, m);
  // Mask 0x0FFF writes only words 0-11, which is 12 x 4 = 48 bytes; a full store would write 16
  // bytes past the block's share of the host buffer.
  _mm512_mask_storeu_epi32(h, 0x0FFF, _mm512_maskz_permutexvar_epi32(0xFFFF, order, bytes));
}

}  // namespace detail

// ---- Toward the card -------------------------------------------------------------

// Whole bursts, 64 card bytes each, with the discarded read before each, and
// whole blocks from the card. The loops are always inlined into the form that
// calls them, so that they take on its instruction set; a map supplies one burst
// (Burst) or one block (Block) and takes its loop from BurstsOf or BlocksOf (or
// their SSSE3 twins for the 24-bit maps, whose byte shuffles need it).
using Step = void (*)(const std::uint8_t* from, std::uint8_t* to);

// Runs the given number of bursts and moves both pointers past them; with a count of 0 it neither
// reads nor writes. The host step follows from the map: 24-bit stereo to 32-bit has 64 / 8 = 8
// frames per burst and takes 8 x 6 = 48 host bytes.
template <class Map, class Access, Step Burst>
[[gnu::always_inline]] inline void BurstLoop(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t count) {
  // Local copies: the stores into the ring could otherwise alias the caller's
  // pointer variables and force a reload after every one.
  std::uint8_t* h = host;
  std::uint8_t* r = ring;
  for (std::uint32_t c = 0; c < count; ++c) {
    Access::DiscardRead(r);
    Burst(h, r);
    h += kBurstBytes / Map::kCardBytes * Map::kHostBytes;
    r += kBurstBytes;
  }
  host = h;
  ring = r;
}

// The counterpart from the card, without discarded reads. kFrames is a parameter of its own
// because the wider forms of a map may take more frames per block than its plain Block: 8-bit mono
// from 16-bit goes 16 frames at a time with SSE2 and 32 with AVX2.
template <class Map, std::uint32_t kFrames, Step Block>
[[gnu::always_inline]] inline void BlockLoop(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
  const std::uint8_t* r = ring;
  std::uint8_t* h = host;
  for (std::uint32_t c = 0; c < count; ++c) {
    Block(r, h);
    r += kFrames * Map::kCardBytes;
    h += kFrames * Map::kHostBytes;
  }
  // The local r is a pointer to const and cannot be assigned back, so the ring pointer moves by
  // the same total.
  ring += count * kFrames * Map::kCardBytes;
  host = h;
}

// A map inherits from this with itself as the argument. Map::Burst is looked up only when Bursts
// is instantiated, by which time the map is complete.
template <class Map>
struct BurstsOf {
  template <class Access>
  static void Bursts(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t count) {
    BurstLoop<Map, Access, Map::Burst>(host, ring, count);
  }
};

// Differs from BurstsOf only in its target mark, which cannot go on BurstsOf itself, since the
// maps that use that one have to run on SSE2 alone.
template <class Map>
struct Ssse3BurstsOf {
  template <class Access>
  ZEL44_SSSE3 static void Bursts(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t count) {
    BurstLoop<Map, Access, Map::Burst>(host, ring, count);
  }
};

// Host and card frames are identical, so this only copies, yet it still goes in bursts so that the
// discarded reads happen; one memcpy over the segment would skip them.
struct Map16BitStereo_To16BitStereo : BurstsOf<Map16BitStereo_To16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 4, kCardBytes = 4;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) { std::memcpy(r, h, 4); }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    detail::StoreU(r, detail::LoadU(h));
    detail::StoreU(r + 16, detail::LoadU(h + 16));
    detail::StoreU(r + 32, detail::LoadU(h + 32));
    detail::StoreU(r + 48, detail::LoadU(h + 48));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    detail::StoreU256(r, detail::LoadU256(h));
    detail::StoreU256(r + 32, detail::LoadU256(h + 32));
  }
};

struct Map16BitMono_To16BitStereo : BurstsOf<Map16BitMono_To16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 4;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    const std::uint32_t s = detail::Load16(h);
    // The sample in both halves gives equal left and right channels: 0x1234 becomes 0x12341234.
    detail::Store32(r, s | (s << 16));
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    const __m128i a = detail::LoadU(h);
    const __m128i b = detail::LoadU(h + 16);
    detail::StoreU(r, _mm_unpacklo_epi16(a, a));
    detail::StoreU(r + 16, _mm_unpackhi_epi16(a, a));
    detail::StoreU(r + 32, _mm_unpacklo_epi16(b, b));
    detail::StoreU(r + 48, _mm_unpackhi_epi16(b, b));
  }
  // Each 16-bit sample twice, from a 16-byte half broadcast into both lanes.
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    // The byte shuffle works within each 128-bit lane, so both lanes get the same 16 bytes and the
    // mask picks samples 0-3 in the lower lane and 4-7 in the upper. One half of the host data
    // thus fills 32 card bytes.
    const __m256i m = _mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7,  //
                                       8, 9, 8, 9, 10, 11, 10, 11, 12, 13, 12, 13, 14, 15, 14, 15);
    detail::StoreU256(r, _mm256_shuffle_epi8(detail::Broadcast128(h), m));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(detail::Broadcast128(h + 16), m));
  }
};

struct Map8BitStereo_To16BitStereo : BurstsOf<Map8BitStereo_To16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 4;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    // Host bytes 0x80 and 0xFF give 0x0000 on the left and 0x7F00 on the right, stored as the word
    // 0x7F000000.
    detail::Store32(r, (detail::Signed8(h[0]) << 8) | (detail::Signed8(h[1]) << 24));
  }
  // Each byte, flipped, becomes the high byte of a 16-bit lane.
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    // Zero must be the first operand of the unpacks, as the first one supplies the low byte of
    // each lane; swapped, the sample would land there.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = detail::Flip8(detail::LoadU(h));
    const __m128i b = detail::Flip8(detail::LoadU(h + 16));
    detail::StoreU(r, _mm_unpacklo_epi8(zero, a));
    detail::StoreU(r + 16, _mm_unpackhi_epi8(zero, a));
    detail::StoreU(r + 32, _mm_unpacklo_epi8(zero, b));
    detail::StoreU(r + 48, _mm_unpackhi_epi8(zero, b));
  }
  // Each flipped byte into the high byte of its 16-bit lane.
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m = _mm256_setr_epi8(-128, 0, -128, 1, -128, 2, -128, 3, -128, 4, -128, 5, -128, 6, -128, 7,  //
                                       -128, 8, -128, 9, -128, 10, -128, 11, -128, 12, -128, 13, -128, 14, -128, 15);
    detail::StoreU256(r, _mm256_shuffle_epi8(detail::Flip8x32(detail::Broadcast128(h)), m));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(detail::Flip8x32(detail::Broadcast128(h + 16)), m));
  }
};

struct Map8BitMono_To16BitStereo : BurstsOf<Map8BitMono_To16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 1, kCardBytes = 4;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    const std::uint32_t s = detail::Signed8(h[0]) << 8;
    detail::Store32(r, s | (s << 16));
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    // One 16-byte load is the whole burst. The first unpack widens each byte to 16 bits, the
    // second doubles it into left and right, so lo feeds the first 32 card bytes and hi the rest.
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = detail::Flip8(detail::LoadU(h));
    const __m128i lo = _mm_unpacklo_epi8(zero, x);
    const __m128i hi = _mm_unpackhi_epi8(zero, x);
    detail::StoreU(r, _mm_unpacklo_epi16(lo, lo));
    detail::StoreU(r + 16, _mm_unpackhi_epi16(lo, lo));
    detail::StoreU(r + 32, _mm_unpacklo_epi16(hi, hi));
    detail::StoreU(r + 48, _mm_unpackhi_epi16(hi, hi));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    // Widening and doubling happen in one shuffle: each sample index appears twice, each time
    // behind a zero low byte. m0 covers samples 0-7 and m1 samples 8-15, so the 16 host bytes are
    // loaded once.
    const __m256i m0 = _mm256_setr_epi8(-128, 0, -128, 0, -128, 1, -128, 1, -128, 2, -128, 2, -128, 3, -128, 3,  //
                                        -128, 4, -128, 4, -128, 5, -128, 5, -128, 6, -128, 6, -128, 7, -128, 7);
    const __m256i m1 = _mm256_setr_epi8(-128, 8, -128, 8, -128, 9, -128, 9, -128, 10, -128, 10, -128, 11, -128, 11,  //
                                        -128, 12, -128, 12, -128, 13, -128, 13, -128, 14, -128, 14, -128, 15, -128, 15);
    const __m256i x = detail::Flip8x32(detail::Broadcast128(h));
    detail::StoreU256(r, _mm256_shuffle_epi8(x, m0));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(x, m1));
  }
};

struct Map16BitStereo_To32BitStereo : BurstsOf<Map16BitStereo_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 4, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    // The sample fills the upper half of the 32-bit word and the lower half is 0, so the level is
    // kept: 0x7FFF becomes 0x7FFF0000.
    detail::Store32(r, static_cast<std::uint32_t>(detail::Load16(h)) << 16);
    detail::Store32(r + 4, static_cast<std::uint32_t>(detail::Load16(h + 2)) << 16);
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = detail::LoadU(h);
    const __m128i b = detail::LoadU(h + 16);
    detail::StoreU(r, _mm_unpacklo_epi16(zero, a));
    detail::StoreU(r + 16, _mm_unpackhi_epi16(zero, a));
    detail::StoreU(r + 32, _mm_unpacklo_epi16(zero, b));
    detail::StoreU(r + 48, _mm_unpackhi_epi16(zero, b));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    // The same widening as a byte shuffle: two zero bytes, then the two sample bytes in their
    // order. The lower lane takes samples 0-3 of the half, the upper 4-7.
    const __m256i m = _mm256_setr_epi8(-128, -128, 0, 1, -128, -128, 2, 3, -128, -128, 4, 5, -128, -128, 6, 7,  //
                                       -128, -128, 8, 9, -128, -128, 10, 11, -128, -128, 12, 13, -128, -128, 14, 15);
    detail::StoreU256(r, _mm256_shuffle_epi8(detail::Broadcast128(h), m));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(detail::Broadcast128(h + 16), m));
  }
};

struct Map16BitMono_To32BitStereo : BurstsOf<Map16BitMono_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    const std::uint32_t w = static_cast<std::uint32_t>(detail::Load16(h)) << 16;
    detail::Store32(r, w);
    detail::Store32(r + 4, w);
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    // Here 16 host bytes fill the burst: the 16-bit unpack makes eight words, lo with samples 0-3
    // and hi with 4-7, and the 32-bit unpack with itself turns each word into a left and right
    // pair.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = detail::LoadU(h);
    const __m128i lo = _mm_unpacklo_epi16(zero, a);
    const __m128i hi = _mm_unpackhi_epi16(zero, a);
    detail::StoreU(r, _mm_unpacklo_epi32(lo, lo));
    detail::StoreU(r + 16, _mm_unpackhi_epi32(lo, lo));
    detail::StoreU(r + 32, _mm_unpacklo_epi32(hi, hi));
    detail::StoreU(r + 48, _mm_unpackhi_epi32(hi, hi));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m0 = _mm256_setr_epi8(-128, -128, 0, 1, -128, -128, 0, 1, -128, -128, 2, 3, -128, -128, 2, 3,  //
                                        -128, -128, 4, 5, -128, -128, 4, 5, -128, -128, 6, 7, -128, -128, 6, 7);
    const __m256i m1 = _mm256_setr_epi8(-128, -128, 8, 9, -128, -128, 8, 9, -128, -128, 10, 11, -128, -128, 10, 11,  //
                                        -128, -128, 12, 13, -128, -128, 12, 13, -128, -128, 14, 15, -128, -128, 14, 15);
    const __m256i x = detail::Broadcast128(h);
    detail::StoreU256(r, _mm256_shuffle_epi8(x, m0));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(x, m1));
  }
};

struct Map8BitStereo_To32BitStereo : BurstsOf<Map8BitStereo_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    detail::Store32(r, detail::Signed8(h[0]) << 24);
    detail::Store32(r + 4, detail::Signed8(h[1]) << 24);
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    // Two widenings in a row, 8 to 16 bits and 16 to 32, each put zeros below, so a flipped byte b
    // ends as b << 24. The samples stay in order because each low half is stored before its high
    // half.
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = detail::Flip8(detail::LoadU(h));
    const __m128i lo = _mm_unpacklo_epi8(zero, x);
    const __m128i hi = _mm_unpackhi_epi8(zero, x);
    detail::StoreU(r, _mm_unpacklo_epi16(zero, lo));
    detail::StoreU(r + 16, _mm_unpackhi_epi16(zero, lo));
    detail::StoreU(r + 32, _mm_unpacklo_epi16(zero, hi));
    detail::StoreU(r + 48, _mm_unpackhi_epi16(zero, hi));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m0 = _mm256_setr_epi8(-128, -128, -128, 0, -128, -128, -128, 1, -128, -128, -128, 2, -128, -128, -128, 3,  //
                                        -128, -128, -128, 4, -128, -128, -128, 5, -128, -128, -128, 6, -128, -128, -128, 7);
    const __m256i m1 = _mm256_setr_epi8(-128, -128, -128, 8, -128, -128, -128, 9, -128, -128, -128, 10, -128, -128, -128, 11,  //
                                        -128, -128, -128, 12, -128, -128, -128, 13, -128, -128, -128, 14, -128, -128, -128, 15);
    const __m256i x = detail::Flip8x32(detail::Broadcast128(h));
    detail::StoreU256(r, _mm256_shuffle_epi8(x, m0));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(x, m1));
  }
};

struct Map8BitMono_To32BitStereo : BurstsOf<Map8BitMono_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 1, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    const std::uint32_t w = detail::Signed8(h[0]) << 24;
    detail::Store32(r, w);
    detail::Store32(r + 4, w);
  }
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    const __m128i zero = _mm_setzero_si128();
    // Eight frames need only 8 host bytes, so just the low half of the register is loaded; a
    // 16-byte load would read beyond the burst, and past the host data at its end.
    const __m128i x = detail::Flip8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h)));
    // The flip also changed the unused upper 8 bytes, which this low unpack leaves out. From here
    // each sample is widened to a word with zeros below, and the last unpack doubles that word.
    const __m128i w = _mm_unpacklo_epi8(zero, x);
    const __m128i lo = _mm_unpacklo_epi16(zero, w);
    const __m128i hi = _mm_unpackhi_epi16(zero, w);
    detail::StoreU(r, _mm_unpacklo_epi32(lo, lo));
    detail::StoreU(r + 16, _mm_unpackhi_epi32(lo, lo));
    detail::StoreU(r + 32, _mm_unpacklo_epi32(hi, hi));
    detail::StoreU(r + 48, _mm_unpackhi_epi32(hi, hi));
  }
  // Eight bytes broadcast into every 64-bit quarter; each byte twice.
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m0 = _mm256_setr_epi8(-128, -128, -128, 0, -128, -128, -128, 0, -128, -128, -128, 1, -128, -128, -128, 1,  //
                                        -128, -128, -128, 2, -128, -128, -128, 2, -128, -128, -128, 3, -128, -128, -128, 3);
    const __m256i m1 = _mm256_setr_epi8(-128, -128, -128, 4, -128, -128, -128, 4, -128, -128, -128, 5, -128, -128, -128, 5,  //
                                        -128, -128, -128, 6, -128, -128, -128, 6, -128, -128, -128, 7, -128, -128, -128, 7);
    const __m256i x = detail::Flip8x32(_mm256_set1_epi64x(static_cast<long long>(detail::Load64(h))));
    detail::StoreU256(r, _mm256_shuffle_epi8(x, m0));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(x, m1));
  }
};

struct Map24BitStereo_To32BitStereo : Ssse3BurstsOf<Map24BitStereo_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 6, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    detail::Store32(r, detail::Word24(h));
    detail::Store32(r + 4, detail::Word24(h + 3));
  }
  // Four samples of 3 bytes into four words [0, b0, b1, b2]; the last four are
  // loaded 4 bytes early so that no load reaches past the burst's 48 bytes.
  ZEL44_SSSE3 static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    const __m128i m = _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    const __m128i m_last = _mm_setr_epi8(-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
    detail::StoreU(r, _mm_shuffle_epi8(detail::LoadU(h), m));
    detail::StoreU(r + 16, _mm_shuffle_epi8(detail::LoadU(h + 12), m));
    detail::StoreU(r + 32, _mm_shuffle_epi8(detail::LoadU(h + 24), m));
    // Samples 12-15 begin at byte 36, but a load there would end at byte 51. From byte 32 it ends
    // at 47, and m_last skips the first 4 bytes, which belong to samples 10 and 11.
    detail::StoreU(r + 48, _mm_shuffle_epi8(detail::LoadU(h + 32), m_last));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m = _mm256_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11,  //
                                       -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    // Only the upper lane is loaded 4 bytes early, so only its indices are shifted by 4.
    const __m256i m_last = _mm256_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11,  //
                                            -128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
    // One 32-byte load would cut sample 5 at the lane boundary, where the byte shuffle could not
    // join its parts; two loads 12 bytes apart give each lane four whole samples.
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(detail::LoadU(h)), detail::LoadU(h + 12), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(detail::LoadU(h + 24)), detail::LoadU(h + 32), 1);
    detail::StoreU256(r, _mm256_shuffle_epi8(a, m));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(b, m_last));
  }
};

struct Map24BitMono_To32BitStereo : Ssse3BurstsOf<Map24BitMono_To32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 3, kCardBytes = 8;
  static void Frame(const std::uint8_t* h, std::uint8_t* r) {
    const std::uint32_t w = detail::Word24(h);
    detail::Store32(r, w);
    detail::Store32(r + 4, w);
  }
  // Eight samples (24 bytes), each into both words of its frame.
  ZEL44_SSSE3 static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    // Each mask makes two frames out of two samples. m0 and m1 count from byte 0 of their load, m2
    // and m3 from byte 4, as the second load starts at byte 8 while sample 4 starts at byte 12.
    const __m128i m0 = _mm_setr_epi8(-128, 0, 1, 2, -128, 0, 1, 2, -128, 3, 4, 5, -128, 3, 4, 5);
    const __m128i m1 = _mm_setr_epi8(-128, 6, 7, 8, -128, 6, 7, 8, -128, 9, 10, 11, -128, 9, 10, 11);
    const __m128i m2 = _mm_setr_epi8(-128, 4, 5, 6, -128, 4, 5, 6, -128, 7, 8, 9, -128, 7, 8, 9);
    const __m128i m3 = _mm_setr_epi8(-128, 10, 11, 12, -128, 10, 11, 12, -128, 13, 14, 15, -128, 13, 14, 15);
    const __m128i a = detail::LoadU(h);      // samples 0-3 in bytes 0-11
    const __m128i b = detail::LoadU(h + 8);  // samples 4-7 in bytes 4-15
    detail::StoreU(r, _mm_shuffle_epi8(a, m0));
    detail::StoreU(r + 16, _mm_shuffle_epi8(a, m1));
    detail::StoreU(r + 32, _mm_shuffle_epi8(b, m2));
    detail::StoreU(r + 48, _mm_shuffle_epi8(b, m3));
  }
  ZEL44_AVX2 static void BurstAvx2(const std::uint8_t* h, std::uint8_t* r) {
    const __m256i m01 = _mm256_setr_epi8(-128, 0, 1, 2, -128, 0, 1, 2, -128, 3, 4, 5, -128, 3, 4, 5,  //
                                         -128, 6, 7, 8, -128, 6, 7, 8, -128, 9, 10, 11, -128, 9, 10, 11);
    const __m256i m23 = _mm256_setr_epi8(-128, 4, 5, 6, -128, 4, 5, 6, -128, 7, 8, 9, -128, 7, 8, 9,  //
                                         -128, 10, 11, 12, -128, 10, 11, 12, -128, 13, 14, 15, -128, 13, 14, 15);
    detail::StoreU256(r, _mm256_shuffle_epi8(detail::Broadcast128(h), m01));
    detail::StoreU256(r + 32, _mm256_shuffle_epi8(detail::Broadcast128(h + 8), m23));
  }
};

// ---- From the card ---------------------------------------------------------------

template <class Map>
struct BlocksOf {
  // The map sets the frames per block with kBlockFrames, and its Block must store exactly
  // kBlockFrames x kHostBytes; more would overrun the host's share in the last block.
  static void Blocks(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
    BlockLoop<Map, Map::kBlockFrames, Map::Block>(ring, host, count);
  }
};

template <class Map>
struct Ssse3BlocksOf {
  ZEL44_SSSE3 static void Blocks(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
    BlockLoop<Map, Map::kBlockFrames, Map::Block>(ring, host, count);
  }
};

struct Map16BitStereo_From16BitStereo : BlocksOf<Map16BitStereo_From16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 4, kCardBytes = 4, kBlockFrames = 16;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { std::memcpy(h, r, 4); }
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    detail::StoreU(h, detail::LoadU(r));
    detail::StoreU(h + 16, detail::LoadU(r + 16));
    detail::StoreU(h + 32, detail::LoadU(r + 32));
    detail::StoreU(h + 48, detail::LoadU(r + 48));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    detail::StoreU256(h, detail::LoadU256(r));
    detail::StoreU256(h + 32, detail::LoadU256(r + 32));
  }
};

struct Map16BitMono_From16BitStereo : BlocksOf<Map16BitMono_From16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 4, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { detail::Store16(h, detail::Load32(r)); }
  // The left halves, sign-extended so that the pack does not saturate them.
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    // The shift left discards the right sample and the arithmetic shift right brings the left one
    // back with its sign. The signed pack clamps to -32768 to 32767, so without the sign 0x8001
    // would be 32769 and come out as 32767.
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(detail::LoadU(r), 16), 16);
    const __m128i b = _mm_srai_epi32(_mm_slli_epi32(detail::LoadU(r + 16), 16), 16);
    detail::StoreU(h, _mm_packs_epi32(a, b));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(detail::LoadU256(r), 16), 16);
    const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(detail::LoadU256(r + 32), 16), 16);
    // Each lane packs its own part, giving a low, b low, a high, b high; InOrder64 exchanges the
    // middle two.
    detail::StoreU256(h, detail::InOrder64(_mm256_packs_epi32(a, b)));
  }
};

struct Map8BitStereo_From16BitStereo : BlocksOf<Map8BitStereo_From16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 4, kBlockFrames = 16;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) {
    const std::uint32_t w = detail::Load32(r);
    // Only the high bytes go out, without rounding: the word 0x7FFF8000 gives 0x00 and 0xFF.
    h[0] = detail::Unsigned8(w >> 8);
    h[1] = detail::Unsigned8(w >> 24);
  }
  // The high byte of every 16-bit sample.
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    // The logical shift leaves 0 to 255 in each lane, which the unsigned pack keeps unchanged; an
    // arithmetic shift would give negative lanes, and the pack would clamp them to 0.
    const __m128i a = _mm_srli_epi16(detail::LoadU(r), 8);
    const __m128i b = _mm_srli_epi16(detail::LoadU(r + 16), 8);
    const __m128i c = _mm_srli_epi16(detail::LoadU(r + 32), 8);
    const __m128i d = _mm_srli_epi16(detail::LoadU(r + 48), 8);
    detail::StoreU(h, detail::Flip8(_mm_packus_epi16(a, b)));
    detail::StoreU(h + 16, detail::Flip8(_mm_packus_epi16(c, d)));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_srli_epi16(detail::LoadU256(r), 8);
    const __m256i b = _mm256_srli_epi16(detail::LoadU256(r + 32), 8);
    detail::StoreU256(h, detail::Flip8x32(detail::InOrder64(_mm256_packus_epi16(a, b))));
  }
};

struct Map8BitMono_From16BitStereo : BlocksOf<Map8BitMono_From16BitStereo> {
  static constexpr std::uint32_t kHostBytes = 1, kCardBytes = 4, kBlockFrames = 16;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { h[0] = detail::Unsigned8(detail::Load32(r) >> 8); }
  // Bits 15-8 of every word (the left sample's high byte).
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    // Shifting left by 16 pushes out the right sample, and the logical shift right by 24 leaves
    // the left high byte as 0 to 255. Neither pack can then clamp: the signed one goes to 16 bits,
    // the unsigned one to 8.
    const __m128i a = _mm_srli_epi32(_mm_slli_epi32(detail::LoadU(r), 16), 24);
    const __m128i b = _mm_srli_epi32(_mm_slli_epi32(detail::LoadU(r + 16), 16), 24);
    const __m128i c = _mm_srli_epi32(_mm_slli_epi32(detail::LoadU(r + 32), 16), 24);
    const __m128i d = _mm_srli_epi32(_mm_slli_epi32(detail::LoadU(r + 48), 16), 24);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    detail::StoreU(h, detail::Flip8(bytes));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 32;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    __m256i t[4];
    t[0] = _mm256_srli_epi32(_mm256_slli_epi32(detail::LoadU256(r), 16), 24);
    t[1] = _mm256_srli_epi32(_mm256_slli_epi32(detail::LoadU256(r + 32), 16), 24);
    t[2] = _mm256_srli_epi32(_mm256_slli_epi32(detail::LoadU256(r + 64), 16), 24);
    t[3] = _mm256_srli_epi32(_mm256_slli_epi32(detail::LoadU256(r + 96), 16), 24);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(t[0], t[1]), _mm256_packs_epi32(t[2], t[3]));
    detail::StoreU256(h, detail::Flip8x32(detail::InOrder32(bytes)));
  }
};

struct Map16BitStereo_From32BitStereo : BlocksOf<Map16BitStereo_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 4, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) {
    // The lower 16 bits are cut off, so 0x1234FFFF gives 0x1234, and 0xFFFFFFFF gives 0xFFFF,
    // which is -1 and not 0: negative values round down.
    detail::Store16(h, detail::Load32(r) >> 16);
    detail::Store16(h + 2, detail::Load32(r + 4) >> 16);
  }
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    const __m128i a = _mm_srai_epi32(detail::LoadU(r), 16);
    const __m128i b = _mm_srai_epi32(detail::LoadU(r + 16), 16);
    const __m128i c = _mm_srai_epi32(detail::LoadU(r + 32), 16);
    const __m128i d = _mm_srai_epi32(detail::LoadU(r + 48), 16);
    detail::StoreU(h, _mm_packs_epi32(a, b));
    detail::StoreU(h + 16, _mm_packs_epi32(c, d));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_srai_epi32(detail::LoadU256(r), 16);
    const __m256i b = _mm256_srai_epi32(detail::LoadU256(r + 32), 16);
    const __m256i c = _mm256_srai_epi32(detail::LoadU256(r + 64), 16);
    const __m256i d = _mm256_srai_epi32(detail::LoadU256(r + 96), 16);
    // Each pack covers eight frames and mixes only its own two registers, so each result is put in
    // order by itself.
    detail::StoreU256(h, detail::InOrder64(_mm256_packs_epi32(a, b)));
    detail::StoreU256(h + 32, detail::InOrder64(_mm256_packs_epi32(c, d)));
  }
};

struct Map16BitMono_From32BitStereo : BlocksOf<Map16BitMono_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { detail::Store16(h, detail::Load32(r) >> 16); }
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    // Right words are shifted too but dropped by LeftWords, which leaves four left samples per
    // pair of registers; the pack joins two such groups into the block's 16 host bytes.
    const __m128i a = _mm_srai_epi32(detail::LoadU(r), 16);
    const __m128i b = _mm_srai_epi32(detail::LoadU(r + 16), 16);
    const __m128i c = _mm_srai_epi32(detail::LoadU(r + 32), 16);
    const __m128i d = _mm_srai_epi32(detail::LoadU(r + 48), 16);
    detail::StoreU(h, _mm_packs_epi32(detail::LeftWords(a, b), detail::LeftWords(c, d)));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  // The left samples of four frames per register, shuffled into distinct places
  // and merged, then put in order.
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    // In a lane of two frames the left words start at bytes 0 and 8, and their upper halves are
    // bytes 2, 3 and 10, 11. Each mask puts these 4 bytes into a different word of the lane, so
    // the OR below joins them without overlap.
    const __m256i m0 = _mm256_setr_epi8(2, 3, 10, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        2, 3, 10, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i m1 = _mm256_setr_epi8(-128, -128, -128, -128, 2, 3, 10, 11, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        -128, -128, -128, -128, 2, 3, 10, 11, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i m2 = _mm256_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, 2, 3, 10, 11, -128, -128, -128, -128,  //
                                        -128, -128, -128, -128, -128, -128, -128, -128, 2, 3, 10, 11, -128, -128, -128, -128);
    const __m256i m3 = _mm256_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 3, 10, 11,  //
                                        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 3, 10, 11);
    const __m256i lefts = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(detail::LoadU256(r), m0), _mm256_shuffle_epi8(detail::LoadU256(r + 32), m1)),
        _mm256_or_si256(_mm256_shuffle_epi8(detail::LoadU256(r + 64), m2),
                        _mm256_shuffle_epi8(detail::LoadU256(r + 96), m3)));
    // The words now hold frames 0-1, 4-5, 8-9, 12-13 and then 2-3, 6-7, 10-11, 14-15, the same
    // pattern as after two packs, so InOrder32 fits here too.
    detail::StoreU256(h, detail::InOrder32(lefts));
  }
};

struct Map8BitStereo_From32BitStereo : BlocksOf<Map8BitStereo_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 2, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) {
    h[0] = detail::Unsigned8(detail::Load32(r) >> 24);
    h[1] = detail::Unsigned8(detail::Load32(r + 4) >> 24);
  }
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    const __m128i a = _mm_srli_epi32(detail::LoadU(r), 24);
    const __m128i b = _mm_srli_epi32(detail::LoadU(r + 16), 24);
    const __m128i c = _mm_srli_epi32(detail::LoadU(r + 32), 24);
    const __m128i d = _mm_srli_epi32(detail::LoadU(r + 48), 24);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    detail::StoreU(h, detail::Flip8(bytes));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_srli_epi32(detail::LoadU256(r), 24);
    const __m256i b = _mm256_srli_epi32(detail::LoadU256(r + 32), 24);
    const __m256i c = _mm256_srli_epi32(detail::LoadU256(r + 64), 24);
    const __m256i d = _mm256_srli_epi32(detail::LoadU256(r + 96), 24);
    // Each group of four bytes is two stereo frames, so moving whole 32-bit groups afterwards
    // keeps left and right together.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    detail::StoreU256(h, detail::Flip8x32(detail::InOrder32(bytes)));
  }
};

struct Map8BitMono_From32BitStereo : BlocksOf<Map8BitMono_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 1, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { h[0] = detail::Unsigned8(detail::Load32(r) >> 24); }
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    const __m128i a = _mm_srli_epi32(detail::LoadU(r), 24);
    const __m128i b = _mm_srli_epi32(detail::LoadU(r + 16), 24);
    const __m128i c = _mm_srli_epi32(detail::LoadU(r + 32), 24);
    const __m128i d = _mm_srli_epi32(detail::LoadU(r + 48), 24);
    const __m128i lefts = _mm_packs_epi32(detail::LeftWords(a, b), detail::LeftWords(c, d));
    // There are only eight samples, so the pack takes the same register twice, and the low-half
    // store writes just 8 bytes, the block's whole share of the host buffer.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h), detail::Flip8(_mm_packus_epi16(lefts, lefts)));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  // The left top bytes of four frames per register into distinct places, merged;
  // the two lanes then interleave.
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    // Bytes 3 and 11 are the top bytes of the two left words in a lane. Each mask moves its pair
    // to a different 16-bit place, so the OR joins four registers into 8 bytes per lane.
    const __m256i m0 = _mm256_setr_epi8(3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i m1 = _mm256_setr_epi8(-128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        -128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i m2 = _mm256_setr_epi8(-128, -128, -128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        -128, -128, -128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i m3 = _mm256_setr_epi8(-128, -128, -128, -128, -128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128,  //
                                        -128, -128, -128, -128, -128, -128, 3, 11, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i tops = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(detail::LoadU256(r), m0), _mm256_shuffle_epi8(detail::LoadU256(r + 32), m1)),
        _mm256_or_si256(_mm256_shuffle_epi8(detail::LoadU256(r + 64), m2),
                        _mm256_shuffle_epi8(detail::LoadU256(r + 96), m3)));
    // The lower lane holds frames 0-1, 4-5, 8-9, 12-13 and the upper 2-3, 6-7, 10-11, 14-15;
    // interleaving 16-bit pairs gives frames 0 to 15 in order.
    const __m128i bytes = _mm_unpacklo_epi16(_mm256_castsi256_si128(tops), _mm256_extracti128_si256(tops, 1));
    detail::StoreU(h, detail::Flip8(bytes));
  }
};

struct Map24BitStereo_From32BitStereo : Ssse3BlocksOf<Map24BitStereo_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 6, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) {
    detail::Store24(h, detail::Load32(r));
    detail::Store24(h + 3, detail::Load32(r + 4));
  }
  // Bytes 1-3 of four words give 12 host bytes; four such make the block's 48.
  ZEL44_SSSE3 static void Block(const std::uint8_t* r, std::uint8_t* h) {
    // The zero bytes at the end of the mask are what lets neighbouring pieces be merged with a
    // plain OR.
    const __m128i m = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
    const __m128i s0 = _mm_shuffle_epi8(detail::LoadU(r), m);
    const __m128i s1 = _mm_shuffle_epi8(detail::LoadU(r + 16), m);
    const __m128i s2 = _mm_shuffle_epi8(detail::LoadU(r + 32), m);
    const __m128i s3 = _mm_shuffle_epi8(detail::LoadU(r + 48), m);
    // Each 12-byte piece is split where a 16-byte store ends: the first store takes s0 and 4 bytes
    // of s1, the second the other 8 of s1 and 8 of s2, the third the last 4 of s2 and all of s3.
    detail::StoreU(h, _mm_or_si128(s0, _mm_slli_si128(s1, 12)));
    detail::StoreU(h + 16, _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8)));
    detail::StoreU(h + 32, _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4)));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 8;
  // Bytes 1-3 of every word: twelve bytes per lane, the lanes closed up, and the
  // second register's first eight bytes moved behind the first register's 24.
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_shuffle_epi8(detail::LoadU256(r), detail::Upper3Bytes());
    const __m256i b = _mm256_shuffle_epi8(detail::LoadU256(r + 32), detail::Upper3Bytes());
    detail::Store48(h, a, b);
  }
  // With AVX-512 a whole block is one register.
  static constexpr std::uint32_t kAvx512BlockFrames = 8;
  ZEL44_AVX512 static void BlockAvx512(const std::uint8_t* r, std::uint8_t* h) {
    detail::StoreUpper3Bytes(h, _mm512_loadu_si512(r));
  }
};

struct Map24BitMono_From32BitStereo : Ssse3BlocksOf<Map24BitMono_From32BitStereo> {
  static constexpr std::uint32_t kHostBytes = 3, kCardBytes = 8, kBlockFrames = 8;
  static void Frame(const std::uint8_t* r, std::uint8_t* h) { detail::Store24(h, detail::Load32(r)); }
  ZEL44_SSSE3 static void Block(const std::uint8_t* r, std::uint8_t* h) {
    const __m128i m = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
    const __m128i a = _mm_shuffle_epi8(detail::LeftWords(detail::LoadU(r), detail::LoadU(r + 16)), m);
    const __m128i b = _mm_shuffle_epi8(detail::LeftWords(detail::LoadU(r + 32), detail::LoadU(r + 48)), m);
    detail::StoreU(h, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    // Eight frames give 24 host bytes: 16 above, made of a and the first 4 bytes of b, and the
    // last 8 here, with a half-register store that ends exactly at the block's end.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 16), _mm_srli_si128(b, 4));
  }
  static constexpr std::uint32_t kAvx2BlockFrames = 16;
  ZEL44_AVX2 static void BlockAvx2(const std::uint8_t* r, std::uint8_t* h) {
    const __m256i a = _mm256_shuffle_epi8(detail::Lefts8(detail::LoadU256(r), detail::LoadU256(r + 32)),
                                          detail::Upper3Bytes());
    const __m256i b = _mm256_shuffle_epi8(detail::Lefts8(detail::LoadU256(r + 64), detail::LoadU256(r + 96)),
                                          detail::Upper3Bytes());
    detail::Store48(h, a, b);
  }
  // With AVX-512: the left words of sixteen frames gathered from two registers,
  // their upper three bytes, the twelve valid words closed up, and a masked
  // store of exactly 48 bytes.
  static constexpr std::uint32_t kAvx512BlockFrames = 16;
  ZEL44_AVX512 static void BlockAvx512(const std::uint8_t* r, std::uint8_t* h) {
    // Indices 0-15 name words of the first register and 16-31 words of the second, so the even
    // ones are the left words of all sixteen frames in order.
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i lefts =
        _mm512_maskz_permutex2var_epi32(0xFFFF, _mm512_loadu_si512(r), evens, _mm512_loadu_si512(r + 64));
    detail::StoreUpper3Bytes(h, lefts);
  }
};

// ---- Other forms -----------------------------------------------------------------

// The AVX2 forms of a map, 32 bytes at a time.
template <class Map>
struct Avx2ToCard : Map {
  template <class Access>
  ZEL44_AVX2 static void Bursts(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t count) {
    // Hides the inherited Bursts, while Frame and the sizes still come from the map; ToCardSegment
    // therefore finishes a short burst in the same way for each form.
    BurstLoop<Map, Access, Map::BurstAvx2>(host, ring, count);
  }
};

template <class Map>
struct Avx2FromCard : Map {
  // Hides the map's own block size. FromCardSegment divides by this constant and the loop steps by
  // it, so both must use the same one or frames would be skipped or converted twice.
  static constexpr std::uint32_t kBlockFrames = Map::kAvx2BlockFrames;
  ZEL44_AVX2 static void Blocks(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
    BlockLoop<Map, kBlockFrames, Map::BlockAvx2>(ring, host, count);
  }
};

// The AVX-512 form of a map that has one, a register per block.
template <class Map>
struct Avx512FromCard : Map {
  // A map without kAvx512BlockFrames fails to compile here, so this form cannot be chosen for it
  // by mistake.
  static constexpr std::uint32_t kBlockFrames = Map::kAvx512BlockFrames;
  ZEL44_AVX512 static void Blocks(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
    BlockLoop<Map, kBlockFrames, Map::BlockAvx512>(ring, host, count);
  }
};

// The plain forms: frame by frame, with the same bursts and reads.
template <class Map>
struct ScalarToCard : Map {
  // Built from Frame alone, so it needs nothing beyond SSE2. It hides the map's Burst, and Bursts
  // below passes this one to the loop.
  static void Burst(const std::uint8_t* h, std::uint8_t* r) {
    for (std::uint32_t f = 0; f < kBurstBytes / Map::kCardBytes; ++f) {
      Map::Frame(h + f * Map::kHostBytes, r + f * Map::kCardBytes);
    }
  }
  template <class Access>
  static void Bursts(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t count) {
    BurstLoop<Map, Access, Burst>(host, ring, count);
  }
};

template <class Map>
struct ScalarFromCard : Map {
  static void Block(const std::uint8_t* r, std::uint8_t* h) {
    for (std::uint32_t f = 0; f < Map::kBlockFrames; ++f) {
      Map::Frame(r + f * Map::kCardBytes, h + f * Map::kHostBytes);
    }
  }
  static void Blocks(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t count) {
    // Block is this class's own, but the block size stays that of the map, which FromCardSegment
    // also uses.
    BlockLoop<Map, Map::kBlockFrames, Block>(ring, host, count);
  }
};

// ---- The shared frame ------------------------------------------------------------

template <class Map, class Access>
void ToCardSegment(std::uint8_t*& host, std::uint8_t*& ring, std::uint32_t frames) {
  constexpr std::uint32_t kBurstFrames = kBurstBytes / Map::kCardBytes;
  // Zero whole bursts is allowed: a segment shorter than a burst goes straight to the loop below.
  // 20 frames of 8 card bytes are 2 bursts of 8 and a rest of 4.
  Map::template Bursts<Access>(host, ring, frames / kBurstFrames);
  const std::uint32_t rest = frames % kBurstFrames;
  // Without this test a segment of whole bursts would end with a read of the word behind it, which
  // at the ring's end lies outside the ring.
  if (rest != 0) {
    Access::DiscardRead(ring);
    std::uint8_t* h = host;
    std::uint8_t* r = ring;
    for (std::uint32_t f = 0; f < rest; ++f) {
      Map::Frame(h, r);
      h += Map::kHostBytes;
      r += Map::kCardBytes;
    }
    host = h;
    ring = r;
  }
}

template <class Map>
void FromCardSegment(std::uint8_t*& ring, std::uint8_t*& host, std::uint32_t frames) {
  // Moves both pointers by reference, so the single frames below start where the last block ended.
  // With 32 frames per block, 100 frames are 3 blocks and a rest of 4.
  Map::Blocks(ring, host, frames / Map::kBlockFrames);
  const std::uint8_t* r = ring;
  std::uint8_t* h = host;
  const std::uint32_t rest = frames % Map::kBlockFrames;
  for (std::uint32_t f = 0; f < rest; ++f) {
    Map::Frame(r, h);
    r += Map::kCardBytes;
    h += Map::kHostBytes;
  }
  ring += rest * Map::kCardBytes;
  host = h;
}

// Splits the call at the ring's end and converts each segment; the second, if
// any, starts at the ring base. The ring pointer never rests at the ring's end.
template <class Map, class Segment>
void OverRing(std::uint8_t*& ring, std::uint8_t* ring_base, std::uint32_t frames, Segment convert) {
  // Expects a ring pointer on a frame boundary inside the ring; off a boundary, room would round
  // down and the pointer would miss the end, which is tested by equality.
  const auto used = static_cast<std::uint32_t>(ring - ring_base);
  // At 8160 used bytes and 8 bytes per frame, room is 4: a call for 10 frames converts 4, then 6
  // from the base, and the ring pointer ends 48 bytes in.
  const std::uint32_t room = (kRingBytes - used) / Map::kCardBytes;
  const std::uint32_t first = frames < room ? frames : room;
  convert(first);
  if (frames > first) {
    // The converter holds a reference to the same variable that ring names here, so this
    // assignment is what sends the second segment to the base.
    ring = ring_base;
    // This segment is not split again, so frames may exceed room by at most one full ring.
    convert(frames - first);
  }
  // True when the first segment ends exactly at the ring's end, or when a second one fills the
  // whole ring.
  if (ring == ring_base + kRingBytes) {
    ring = ring_base;
  }
}

template <class Map, class Access>
void ToCard(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base, std::uint32_t frames) {
  if (frames == 0) {
    return;
  }
  // Stores through byte pointers may alias the caller's variables, so the work is done on copies,
  // and the caller's pointers change just once, after the last frame.
  std::uint8_t* host = source;
  std::uint8_t* ring = destination;
  OverRing<Map>(ring, ring_base, frames, [&](std::uint32_t n) { ToCardSegment<Map, Access>(host, ring, n); });
  source = host;
  destination = ring;
}

template <class Map>
void FromCard(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base, std::uint32_t frames) {
  if (frames == 0) {
    return;
  }
  std::uint8_t* ring = source;
  std::uint8_t* host = destination;
  // The path of ToCard with the roles exchanged: the ring is the source here, yet it is still the
  // pointer that OverRing watches and wraps, while the host pointer runs on across both segments.
  OverRing<Map>(ring, ring_base, frames, [&](std::uint32_t n) { FromCardSegment<Map>(ring, host, n); });
  source = ring;
  destination = host;
}

#undef ZEL44_SSSE3
#undef ZEL44_AVX2
#undef ZEL44_AVX512

}  // namespace zel44::core::conversion
