#pragma once
// What the card is plugged into: the sources on its inputs and the captures of
// its outputs.
//
// Every analog input pair has a line and a microphone source, pair 1 (channels
// 3-4) a CD source too; the S/PDIF input has one digital source. A source is
// stereo: the first channel of a pair takes its left side, the second its right.
// A source is silence, a tone, a WAV file or a loopback of one of the card's
// outputs. Sources are 24-bit: an analog input keeps the top 16 bits.
//
// Every output (analog pair 0-3, S/PDIF) can be captured into memory and into a
// WAV file: one frame per frame the play engine takes from the ring, after the
// codec. Analog captures are 16-bit, S/PDIF captures 24-bit.
#include <sndfile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel44::card {

inline constexpr int kAnalogPairs = 4;
inline constexpr int kSpdifOutput = 4;  // output number of the S/PDIF transmitter
inline constexpr int kOutputCount = 5;
inline constexpr std::int32_t kSample24Max = (1 << 23) - 1;

// The delay of a loopback cable and its converters: an input looped back to an
// output hears what the output sent this long before.
inline constexpr std::int64_t kLoopbackDelayNs = 2'000'000;

class AudioSource {
 public:
  enum class Kind { Silence, Tone, WavFile, Loopback };

  static AudioSource silence();
  // A sine of `hz` (whole hertz) at `level` of full scale (0 to 1), the same on
  // both sides, starting at phase 0 when the source is attached.
  static AudioSource tone(std::uint32_t hz, double level);
  // A WAV (or any libsndfile) file, taken one file frame per input frame whatever
  // its own rate; after its end it starts again (loop) or is silent. Null with
  // *error set when the file cannot be read.
  static std::unique_ptr<AudioSource> wav_file(const std::string& path, bool loop, std::string* error);
  // Frames given directly (24-bit, interleaved left/right), played once.
  static AudioSource frames(std::vector<std::int32_t> interleaved, bool loop);
  // What output `output` (0-3 analog pair, 4 S/PDIF) sends, kLoopbackDelayNs later.
  static AudioSource loopback(int output);

  Kind kind() const { return kind_; }
  int loopback_output() const { return output_; }
  std::uint32_t tone_hz() const { return hz_; }

  // Frames [first, first + n) since the source was attached, at `rate`, into
  // `lr` (2n samples). Not for loopback sources, which the card renders.
  void render(std::int64_t first, int n, std::uint32_t rate, std::int32_t* lr) const;

 private:
  AudioSource() = default;
  const std::vector<std::int32_t>& tone_period(std::uint32_t rate) const;

  Kind kind_ = Kind::Silence;
  std::uint32_t hz_ = 0;
  double level_ = 0;
  int output_ = -1;
  bool loop_ = false;
  std::shared_ptr<const std::vector<std::int32_t>> data_;  // file or given frames, interleaved
  // One period of the tone at the last rate asked, interleaved (the tone
  // repeats exactly after rate / gcd(rate, hz) frames).
  mutable std::uint32_t period_rate_ = 0;
  mutable std::vector<std::int32_t> period_;
};

class Capture {
 public:
  Capture() = default;
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void start_memory(std::size_t reserve_frames);
  bool start_wav(const std::string& path, bool spdif, std::string* error);
  void stop();

  bool active() const { return memory_ || wav_ != nullptr; }
  void add_analog(const std::int16_t* lr, int n, std::uint32_t rate);
  // Frames as ring words: left in bits 15-0, right in bits 31-16.
  void add_analog_words(const std::uint32_t* words, int n, std::uint32_t rate);
  void add_spdif(const std::int32_t* lr, int n, std::uint32_t rate);

  // Interleaved 16-bit samples, left first.
  std::vector<std::int16_t> analog() const;
  const std::vector<std::int32_t>& spdif() const { return s24_; }
  // Rate of the first frame captured (the rate a WAV file is written with).
  std::uint32_t rate() const { return rate_; }
  void clear() {
    words_.clear();
    s24_.clear();
  }

 private:
  bool open_wav_if_needed(std::uint32_t rate);
  // Notes the rate of the first frames and opens a pending WAV file; true when
  // there is a file to write.
  bool first_frames(std::uint32_t rate);

  bool memory_ = false;
  std::vector<std::uint32_t> words_;  // analog frames as ring words, appended without conversion
  std::vector<std::int32_t> s24_;
  std::string wav_path_;
  bool wav_spdif_ = false;
  bool wav_pending_ = false;  // opened at the first frame, when the rate is known
  SNDFILE* wav_ = nullptr;
  std::uint32_t rate_ = 0;
  std::vector<std::int32_t> scratch_;
  std::vector<std::int16_t> scratch16_;
};

// The last frames an output sent, by its clock's frame number, for loopbacks.
class OutputHistory {
 public:
  static constexpr std::int64_t kFrames = 8192;

  void put(std::int64_t frame, std::int32_t left, std::int32_t right) {
    auto& slot = frames_[static_cast<std::size_t>(frame & (kFrames - 1))];
    slot = {left, right};
    end_ = frame + 1;
  }
  // Zero for frames never sent or too old.
  std::array<std::int32_t, 2> get(std::int64_t frame) const {
    if (frame < 0 || frame >= end_ || frame < end_ - kFrames) return {0, 0};
    return frames_[static_cast<std::size_t>(frame & (kFrames - 1))];
  }

 private:
  std::vector<std::array<std::int32_t, 2>> frames_ = std::vector<std::array<std::int32_t, 2>>(kFrames);
  std::int64_t end_ = 0;
};

}  // namespace zel44::card
