/*
 * Follows samples through the simulated card, from memory rings to captured outputs and from
 * attached sources to input rings, for the analog pairs and for S/PDIF. A test brings the card up,
 * writes ring memory or attaches a source, advances the card by a number of frames or
 * milliseconds, and then compares samples. Captures are started before the advance whose output
 * they are to hold. Expected values are computed from the ring contents or the source's formula.
 */
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

// An analog frame is one 32-bit word with the first channel in the low half and the second in the
// high half. Ring offsets are in bytes, hence the division by 4 before they index memory_words().
class Audio : public CardTest {
 protected:
  // Fills a whole output ring with a recognisable ramp: frame f = (f, -f).
  void fill_analog_ring(int pair) {
    std::uint32_t* ring = memory_words() + analog_output_ring(pair) / 4;
    for (std::uint32_t f = 0; f < kAnalogRingFrames; ++f) {
      // Frame 3 of pair 2 holds 23 and -15, that is 0xFFF10017. The pair number in the first
      // channel makes the rings differ, so a capture taken from the wrong pair is noticed.
      // Products too large for 16 bits wrap.
      ring[f] = static_cast<std::uint16_t>(f * 7 + pair) |
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(-static_cast<int>(f) * 5)) << 16;
    }
  }
  // Takes a running frame count and wraps it into the ring. It reads memory at the time of the
  // call, so the ring must still hold what was played.
  std::int16_t ring_left(int pair, std::uint32_t f) {
    return static_cast<std::int16_t>(memory_words()[analog_output_ring(pair) / 4 + f % kAnalogRingFrames]);
  }
  std::int16_t ring_right(int pair, std::uint32_t f) {
    return static_cast<std::int16_t>(memory_words()[analog_output_ring(pair) / 4 + f % kAnalogRingFrames] >> 16);
  }
  // The process id keeps test processes running side by side from sharing a file.
  std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("zel44_card_" + std::to_string(getpid()) + "_" + name);
  }
};

TEST_F(Audio, RingAppearsUnchangedInTheCaptureAtUnity) {
  bring_up();
  for (int p = 0; p < kAnalogPairs; ++p) {
    fill_analog_ring(p);
    c().capture_to_memory(p);
  }
  // Frames 0 to 99 are played a second time, so the comparison below also covers the step from the
  // last frame back to the first.
  advance_analog(kAnalogRingFrames + 100);  // past the ring's end: it wraps
  for (int p = 0; p < kAnalogPairs; ++p) {
    const auto cap = c().analog_capture(p);
    ASSERT_EQ(cap.size(), 2u * (kAnalogRingFrames + 100));
    for (std::uint32_t f = 0; f < kAnalogRingFrames + 100; ++f) {
      ASSERT_EQ(cap[2 * f], ring_left(p, f)) << "pair " << p << " frame " << f;
      ASSERT_EQ(cap[2 * f + 1], ring_right(p, f)) << "pair " << p << " frame " << f;
    }
  }
  expect_no_anomalies();
}

TEST_F(Audio, PlaybackVolumeAndMuteOfTheCodecAreApplied) {
  bring_up();
  fill_analog_ring(2);
  c().capture_to_memory(2);
  set_codec(2, 0x06, 0x04);  // first channel -6 dB
  set_codec(2, 0x07, 0x80);  // second channel muted
  advance_analog(512);
  const auto cap = c().analog_capture(2);
  ASSERT_EQ(cap.size(), 1024u);
  // The gain is fixed point with 65536 as unity. Four steps down are -6 dB, a factor of about
  // 0.501: frame 100 of pair 2 holds 702 and comes out near 352. The tolerance of 1 allows for
  // rounding.
  const double g = gain_steps(-4) / 65536.0;
  for (std::uint32_t f = 0; f < 512; ++f) {
    EXPECT_NEAR(cap[2 * f], ring_left(2, f) * g, 1.0) << f;
    EXPECT_EQ(cap[2 * f + 1], 0) << f;
  }
  // Other pairs are untouched by codec 2's settings.
  fill_analog_ring(1);
  c().capture_to_memory(1);
  // The play engine has been running through the part above, so pair 1's capture does not begin at
  // ring frame 0. The count must be read before the advance to name the first captured frame.
  const std::int64_t at = c().engine_count(Engine::AnalogPlay);
  advance_analog(8);
  EXPECT_EQ(c().analog_capture(1)[0], ring_left(1, static_cast<std::uint32_t>(at)));
}

TEST_F(Audio, ToneOnAnInputAppearsInItsRingAtTheRecordPosition) {
  bring_up();
  c().set_analog_source(3, InputSource::Line, AudioSource::tone(1000, 0.5));
  // The microphone carries another pitch and level, so the checks can tell which source reached
  // the ring.
  c().set_analog_source(3, InputSource::Microphone, AudioSource::tone(3000, 0.25));
  advance_analog(480);
  const std::uint32_t* ring = memory_words() + analog_input_ring(3) / 4;
  // 1 kHz at 48 kHz: 48 frames a period, level 0.5 of full scale in 16 bits.
  for (std::uint32_t f = 0; f < 480; ++f) {
    // Dividing by 256 takes the 24-bit level to 16 bits. Frame 12 is a quarter period, where the
    // sine is 1 and the sample about 16384.
    const double want = 0.5 * kSample24Max * std::sin(2 * M_PI * (f % 48) / 48.0) / 256.0;
    ASSERT_NEAR(static_cast<std::int16_t>(ring[f]), want, 1.0) << f;
    ASSERT_EQ(static_cast<std::int16_t>(ring[f] >> 16), static_cast<std::int16_t>(ring[f])) << f;
  }
  // Nothing beyond the record position has been written; other inputs are silent.
  EXPECT_EQ(ring[480 + 1], 0u);
  // Frame 12 is where the tone peaks, so a leak into input 2 would show clearly here.
  EXPECT_EQ(memory_words()[analog_input_ring(2) / 4 + 12], 0u);

  // The codec's source selection switches the second channel to the microphone.
  set_codec(3, 0x01, 0xA0);
  advance_analog(16);
  for (std::uint32_t f = 480; f < 496; ++f) {
    // The microphone's phase counts from frame 0, not from the moment it was selected: frame 480
    // falls on a whole period, and frame 484 on the peak of about 8192.
    const double mic = 0.25 * kSample24Max * std::sin(2 * M_PI * ((3000 * f) % 48000) / 48000.0) / 256.0;
    EXPECT_NEAR(static_cast<std::int16_t>(ring[f] >> 16), mic, 1.0) << f;
  }
}

TEST_F(Audio, InputGainAndMonitoringShapeTheSignal) {
  bring_up();
  const std::int32_t level = 1000 * 256;  // 1000 in 16 bits
  c().set_analog_source(0, InputSource::Line, AudioSource::frames(std::vector<std::int32_t>(20000, level), false));
  set_codec(0, 0x00, 0x04);  // +6 dB on the first channel
  advance_analog(8);
  const std::uint32_t word = memory_words()[analog_input_ring(0) / 4];
  // +6 dB is a factor of 1.995, so 1000 becomes 1995; the second channel keeps its level.
  EXPECT_NEAR(static_cast<std::int16_t>(word), 1995, 1);
  EXPECT_EQ(static_cast<std::int16_t>(word >> 16), 1000);

  // Line monitor of the first channel on at 0 dB: the output carries ring + line.
  c().capture_to_memory(0);
  set_codec(0, 0x12, 0x00);
  advance_analog(8);
  const auto cap = c().analog_capture(0);
  ASSERT_EQ(cap.size(), 16u);
  // 1000 and not 1995: the monitor takes the line ahead of the input gain set above. The second
  // channel's monitor was not switched on, so it stays 0.
  EXPECT_EQ(cap[0], 1000);  // the ring is zero
  EXPECT_EQ(cap[1], 0);
}

TEST_F(Audio, SpdifOutputAndInputCarry24BitSamples) {
  bring_up(SpdifDirection::Play, 48000, kCtlSpdifPlayRun | 1);
  std::uint32_t* out = memory_words() + kSpdifOutputRing / 4;
  for (std::uint32_t f = 0; f < kSpdifRingFrames; ++f) {
    // An S/PDIF frame is two words, each with its 24-bit sample in the upper bits. The shift is
    // done unsigned so that negative samples keep their bit pattern: -500000 is stored as
    // 0xF85EE000.
    out[2 * f] = static_cast<std::uint32_t>(static_cast<std::int32_t>(f * 1000) - 500000) << 8;
    out[2 * f + 1] = static_cast<std::uint32_t>(-static_cast<std::int32_t>(f)) << 8;
  }
  c().capture_to_memory(kSpdifOutput);
  advance_spdif(kSpdifRingFrames + 4);
  const auto cap = c().spdif_capture();
  ASSERT_EQ(cap.size(), 2u * (kSpdifRingFrames + 4));
  for (std::uint32_t f = 0; f < kSpdifRingFrames + 4; ++f) {
    // The capture returns signed 24-bit values without the shift. The modulo covers the last four
    // frames, which are ring frames 0 to 3 again.
    ASSERT_EQ(cap[2 * f], static_cast<std::int32_t>(f % kSpdifRingFrames * 1000) - 500000) << f;
    ASSERT_EQ(cap[2 * f + 1], -static_cast<std::int32_t>(f % kSpdifRingFrames)) << f;
  }

  bring_up(SpdifDirection::Record, 48000, kCtlSpdifRecordRun | 1);
  // The four values are two stereo frames, and the source then starts over: in[4] is the first
  // value again. They include both ends of the 24-bit range.
  c().set_spdif_source(AudioSource::frames({0x7FFFFF, -0x800000, 5, -5}, true));
  advance_spdif(8);
  const std::uint32_t* in = memory_words() + kSpdifInputRing / 4;
  EXPECT_EQ(in[0], 0x7FFFFF00u);
  EXPECT_EQ(in[1], 0x80000000u);
  EXPECT_EQ(in[2], 5u << 8);
  EXPECT_EQ(in[3], static_cast<std::uint32_t>(-5) << 8);
  EXPECT_EQ(in[4], 0x7FFFFF00u);
}

TEST_F(Audio, NoSignalOnTheSpdifInputWritesNothing) {
  c().set_spdif_input_rate(0);
  bring_up(SpdifDirection::Record, 48000, kCtlSpdifRecordRun | 1);
  // A full-level tone is attached, so an empty ring can only come from the missing input rate, not
  // from a silent source.
  c().set_spdif_source(AudioSource::tone(1000, 1.0));
  advance_ms(20);
  EXPECT_EQ(position() & 0xFF, 0u);
  // Word 10 is the first channel of frame 5, where a recorded 1 kHz tone would be well away from
  // zero.
  EXPECT_EQ(memory_words()[kSpdifInputRing / 4 + 10], 0u);
}

TEST_F(Audio, LoopbackHearsTheOutputAfterTheCableDelay) {
  bring_up();
  fill_analog_ring(1);
  c().set_analog_source(1, InputSource::Line, AudioSource::loopback(1));
  advance_analog(1000);
  // 2 ms at 48 kHz: the input's frame f is the output's frame f - 96.
  const std::uint32_t* in = memory_words() + analog_input_ring(1) / 4;
  const std::uint32_t* out = memory_words() + analog_output_ring(1) / 4;
  for (std::uint32_t f = 0; f < 96; ++f) ASSERT_EQ(in[f], 0u) << f;
  // Whole words are compared, so both channels are checked at once; in[100] must equal out[4].
  for (std::uint32_t f = 96; f < 1000; ++f) ASSERT_EQ(in[f], out[f - 96]) << f;
}

TEST_F(Audio, WavFileSourceAndWavCaptureRoundTrip) {
  const auto src_path = temp_path("source.wav");
  const auto cap_path = temp_path("capture.wav");
  {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(src_path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> samples(64);
    // A ramp from -9000 to 9900 in steps of 300, so a shift by even one frame shows.
    for (int i = 0; i < 64; ++i) samples[static_cast<std::size_t>(i)] = static_cast<short>(i * 300 - 9000);
    sf_writef_short(f, samples.data(), 64);
    sf_close(f);
  }
  std::string error;
  auto source = AudioSource::wav_file(src_path, false, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_FALSE(AudioSource::wav_file(temp_path("missing.wav"), false, &error));
  EXPECT_FALSE(error.empty());

  bring_up();
  c().set_analog_source(0, InputSource::Line, *source);
  // Loop the recorded input back into the output ring by hand, the way a
  // program's record-and-play would, then capture the output to a file.
  advance_analog(64);
  std::uint32_t* in = memory_words() + analog_input_ring(0) / 4;
  std::uint32_t* out = memory_words() + analog_output_ring(0) / 4;
  // The play position is the next frame to be sent, so the copy starts there and wraps at the
  // ring's end.
  const std::int64_t play_at = c().engine_count(Engine::AnalogPlay) % kAnalogRingFrames;
  for (int f = 0; f < 64; ++f) out[(play_at + f) % kAnalogRingFrames] = in[f];
  ASSERT_TRUE(c().capture_to_wav(0, cap_path, &error)) << error;
  advance_analog(64 + 32);  // past the file's end: silence
  // The capture is ended before the file is opened for reading below.
  c().stop_capture(0);

  // libsndfile expects the format field to be zero when it opens a WAV file for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(cap_path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  std::vector<short> got(2 * 96);
  EXPECT_EQ(sf_readf_short(f, got.data(), 96), 96);
  sf_close(f);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(got[2 * static_cast<std::size_t>(i)], i * 300 - 9000) << i;
    // The source file is mono, and its one channel appears on both sides of the output.
    EXPECT_EQ(got[2 * static_cast<std::size_t>(i) + 1], i * 300 - 9000) << i;
  }
  std::filesystem::remove(src_path);
  std::filesystem::remove(cap_path);
}

TEST_F(Audio, SpdifWavCaptureIs24BitAtTheTransmitRate) {
  const auto path = temp_path("spdif.wav");
  bring_up(SpdifDirection::Play, 48000, kCtlSpdifPlayRun | 3);  // 32000 Hz
  std::uint32_t* out = memory_words() + kSpdifOutputRing / 4;
  const std::int32_t samples[] = {0x7FFFFF, -0x800000, 0x123456, -1};
  for (std::uint32_t f = 0; f < 4; ++f) {
    out[2 * f] = static_cast<std::uint32_t>(samples[f]) << 8;
    // The second channel runs through the samples backwards, so frame 0 is (0x7FFFFF, -1) and
    // swapped channels would fail.
    out[2 * f + 1] = static_cast<std::uint32_t>(samples[3 - f]) << 8;
  }
  std::string error;
  ASSERT_TRUE(c().capture_to_wav(kSpdifOutput, path, &error)) << error;
  advance_spdif(4);
  c().stop_capture(kSpdifOutput);

  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  // The file takes the 32000 Hz selected in the control value, not the 48000 given to bring_up.
  EXPECT_EQ(info.samplerate, 32000);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  std::vector<int> got(8);
  EXPECT_EQ(sf_readf_int(f, got.data(), 4), 4);
  sf_close(f);
  for (std::size_t i = 0; i < 4; ++i) {
    // sf_readf_int scales samples to the full 32-bit range, so a 24-bit value sits in the upper
    // bits and is shifted back.
    EXPECT_EQ(got[2 * i] >> 8, samples[i]) << i;
    EXPECT_EQ(got[2 * i + 1] >> 8, samples[3 - i]) << i;
  }
  std::filesystem::remove(path);
  EXPECT_FALSE(c().capture_to_wav(kSpdifOutput, "/nonexistent-dir/x.wav", &error));
}

}  // namespace
}  // namespace zel44::card::test
