/*
 * Renders audio sources as interleaved stereo samples and records stereo blocks to memory, to a
 * WAV file or to both. A source comes from one of the static factories; render is then given an
 * absolute frame number, so the source keeps no play position. A capture is started for memory or
 * file, fed through the add functions and ended by stop, which the destructor also calls. Its
 * first non-empty block fixes the rate and the final file header.
 */
#include "platform/card/audio_world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace zel44::card {

// Ring words are little-endian with the left sample in the low half; captures
// copy them as two 16-bit samples, left first.
static_assert(std::endian::native == std::endian::little);

AudioSource AudioSource::silence() { return AudioSource{}; }

AudioSource AudioSource::tone(std::uint32_t hz, double level) {
  AudioSource s;
  s.kind_ = Kind::Tone;
  s.hz_ = hz;
  s.level_ = std::clamp(level, 0.0, 1.0);
  return s;
}

AudioSource AudioSource::frames(std::vector<std::int32_t> interleaved, bool loop) {
  AudioSource s;
  s.kind_ = Kind::WavFile;
  s.loop_ = loop;
  // Clears the lowest bit of the size, so an unpaired last sample is dropped: 7 values become 6,
  // or three frames.
  interleaved.resize(interleaved.size() & ~std::size_t{1});
  // The samples are const and shared, so copying a source does not copy its audio.
  s.data_ = std::make_shared<const std::vector<std::int32_t>>(std::move(interleaved));
  return s;
}

std::unique_ptr<AudioSource> AudioSource::wav_file(const std::string& path, bool loop, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    if (error) *error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  std::vector<std::int32_t> raw(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_int(file, raw.data(), info.frames);
  sf_close(file);
  if (got != info.frames || info.channels < 1) {
    if (error) *error = "short read of " + path;
    return nullptr;
  }
  std::vector<std::int32_t> lr(static_cast<std::size_t>(got) * 2);
  const auto channels = static_cast<std::size_t>(info.channels);
  for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
    // libsndfile hands 32-bit left-justified samples; the card's sources are 24-bit.
    lr[2 * f] = raw[f * channels] >> 8;
    // A mono file feeds its one channel to both sides; of a file with more than two channels only
    // the first two are used.
    lr[2 * f + 1] = raw[f * channels + (channels > 1 ? 1 : 0)] >> 8;
  }
  return std::make_unique<AudioSource>(frames(std::move(lr), loop));
}

AudioSource AudioSource::loopback(int output) {
  AudioSource s;
  s.kind_ = Kind::Loopback;
  s.output_ = output;
  return s;
}

// Builds the shortest table that holds whole cycles and keeps it until the rate changes. At 44100
// Hz a 1000 Hz tone has a greatest common divisor of 100, giving 441 frames with 10 cycles. A
// frequency of 0 gives one zero frame. The rate must not be 0, and a call with another rate
// overwrites the returned table.
const std::vector<std::int32_t>& AudioSource::tone_period(std::uint32_t rate) const {
  if (period_rate_ != rate) {
    const std::uint32_t hz = hz_ % rate;
    const std::uint32_t len = rate / std::gcd(rate, hz == 0 ? rate : hz);
    period_.resize(2 * std::size_t{len});
    const double amp = level_ * kSample24Max;
    for (std::uint32_t i = 0; i < len; ++i) {
      // The product is reduced modulo the rate to keep the phase within one turn. It needs 64
      // bits: at 96000 Hz it can reach about 9.2 billion.
      const double phase = 2.0 * std::numbers::pi * static_cast<double>((std::uint64_t{hz} * i) % rate) / rate;
      period_[2 * i] = period_[2 * i + 1] = static_cast<std::int32_t>(std::lround(amp * std::sin(phase)));
    }
    period_rate_ = rate;
  }
  return period_;
}

void AudioSource::render(std::int64_t first, int n, std::uint32_t rate, std::int32_t* lr) const {
  switch (kind_) {
    case Kind::Silence:
    // A loopback source holds only an output number and no samples, so it renders as zeros.
    case Kind::Loopback:
      std::memset(lr, 0, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(n));
      return;
    case Kind::Tone: {
      if (rate == 0) {
        std::memset(lr, 0, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(n));
        return;
      }
      const auto& period = tone_period(rate);
      const auto len = static_cast<std::int64_t>(period.size() / 2);
      // pos indexes the table, so first has to be 0 or greater.
      std::int64_t pos = first % len;
      // Copies runs up to the end of the table and then restarts at 0. With 441 frames, first 1000
      // and n 500, it copies 323 frames from position 118, then 177 from the start.
      for (int done = 0; done < n;) {
        const auto run = static_cast<int>(std::min<std::int64_t>(n - done, len - pos));
        std::memcpy(lr + 2 * done, period.data() + 2 * pos, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(run));
        done += run;
        pos = 0;
      }
      return;
    }
    case Kind::WavFile: {
      const auto& d = *data_;
      const auto len = static_cast<std::int64_t>(d.size() / 2);
      for (int i = 0; i < n; ++i) {
        // One stored frame is used per output frame, whatever the rate. Past the end, a looping
        // source wraps and any other gives zeros; an empty one gives zeros in both cases.
        std::int64_t f = first + i;
        if (loop_ && len > 0) f %= len;
        const bool inside = f >= 0 && f < len;
        lr[2 * i] = inside ? d[static_cast<std::size_t>(2 * f)] : 0;
        lr[2 * i + 1] = inside ? d[static_cast<std::size_t>(2 * f + 1)] : 0;
      }
      return;
    }
  }
}

Capture::~Capture() { stop(); }

void Capture::start_memory(std::size_t reserve_frames) {
  memory_ = true;
  words_.reserve(reserve_frames);
  s24_.reserve(2 * reserve_frames);
}

bool Capture::start_wav(const std::string& path, bool spdif, std::string* error) {
  if (wav_ != nullptr) sf_close(wav_);
  wav_ = nullptr;
  wav_path_ = path;
  wav_spdif_ = spdif;
  wav_pending_ = true;
  // Open now to report a bad path at once; the header is rewritten with the
  // rate of the first frame when it arrives.
  if (!open_wav_if_needed(44100)) {
    wav_pending_ = false;
    if (error) *error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  wav_pending_ = true;
  return true;
}

// While the capture is pending, this opens the file anew, and write mode discards the provisional
// header. Afterwards it only reports whether a file is open.
bool Capture::open_wav_if_needed(std::uint32_t rate) {
  if (!wav_pending_) return wav_ != nullptr;
  if (wav_ != nullptr) {
    sf_close(wav_);
    wav_ = nullptr;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | (wav_spdif_ ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  wav_ = sf_open(wav_path_.c_str(), SFM_WRITE, &info);
  return wav_ != nullptr;
}

// Recorded samples and the rate are kept, so they can still be read after stopping, and a later
// memory capture appends to them.
void Capture::stop() {
  memory_ = false;
  wav_pending_ = false;
  if (wav_ != nullptr) {
    sf_close(wav_);
    wav_ = nullptr;
  }
}

// Only the first block sets rate_; later blocks with another rate change neither it nor the
// header. The result tells the caller whether there is a file to write to.
bool Capture::first_frames(std::uint32_t rate) {
  if (rate_ == 0) rate_ = rate;
  if (wav_pending_) {
    open_wav_if_needed(rate);
    wav_pending_ = false;
  }
  return wav_ != nullptr;
}

void Capture::add_analog(const std::int16_t* lr, int n, std::uint32_t rate) {
  if (n <= 0) return;
  if (memory_) {
    for (int i = 0; i < n; ++i) {
      // The casts to 16 bits stop a negative left sample from spreading its sign into the right
      // half. Left 1 and right -1 give 0xFFFF0001.
      words_.push_back(static_cast<std::uint16_t>(lr[2 * i]) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(lr[2 * i + 1])) << 16);
    }
  }
  if (first_frames(rate)) sf_writef_short(wav_, lr, n);
}

std::vector<std::int16_t> Capture::analog() const {
  std::vector<std::int16_t> lr(2 * words_.size());
  if (!words_.empty()) std::memcpy(lr.data(), words_.data(), 4 * words_.size());
  return lr;
}

// Takes blocks already packed as ring words, so memory gets them unchanged, and only the file
// needs them unpacked into shorts.
void Capture::add_analog_words(const std::uint32_t* words, int n, std::uint32_t rate) {
  if (n <= 0) return;
  if (memory_) words_.insert(words_.end(), words, words + n);
  if (first_frames(rate)) {
    scratch16_.resize(2 * static_cast<std::size_t>(n));
    std::memcpy(scratch16_.data(), words, 4 * static_cast<std::size_t>(n));
    sf_writef_short(wav_, scratch16_.data(), n);
  }
}

void Capture::add_spdif(const std::int32_t* lr, int n, std::uint32_t rate) {
  if (n <= 0) return;
  if (memory_) s24_.insert(s24_.end(), lr, lr + 2 * n);
  if (first_frames(rate)) {
    scratch_.resize(2 * static_cast<std::size_t>(n));
    // Moves 24-bit samples to the top of 32 bits, where libsndfile expects full scale: 0x7FFFFF
    // becomes 0x7FFFFF00. The shift is done unsigned so that negative samples keep their bit
    // pattern.
    for (std::size_t i = 0; i < scratch_.size(); ++i) scratch_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(lr[i]) << 8);
    sf_writef_int(wav_, scratch_.data(), n);
  }
}

}  // namespace zel44::card
