#include "tests/frame/request_chaos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "shared/ioctl_codes.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame::testing {

namespace {

const char16_t* const kDevices[] = {u"Zel44Sys000",     u"Zel44Crd000",     u"Zel44WaveIn000",
                                    u"Zel44WaveIn004",  u"Zel44WaveOut001", u"Zel44WaveOut004"};

const ULONG kCodes[] = {
    IOCTL_SYS_GET_VERSION, IOCTL_SYS_GET_CARD_STATUS, IOCTL_SYS_RECONFIGURABLE, IOCTL_SYS_GET_CONFIG,
    IOCTL_SYS_SET_CONFIG, IOCTL_WIO_OPEN, IOCTL_WIO_CLOSE, IOCTL_WIO_CHECK_FORMAT, IOCTL_WIO_GET_NAME,
    IOCTL_WIO_GET_DEVCAPS, IOCTL_WIO_QUEUE_EMPTY, IOCTL_WIO_PREPARE, IOCTL_WIO_UNPREPARE, IOCTL_WIO_ADD_BUFFER,
    IOCTL_WIO_REMOVE_BUFFER, IOCTL_WIO_CLEAR_QUEUE, IOCTL_WIO_GET_POS, IOCTL_WIO_GET_PITCH, IOCTL_WIO_SET_PITCH,
    IOCTL_WIO_GET_LEVEL, IOCTL_WIO_ENABLE_LEVEL, IOCTL_WIO_DISABLE_LEVEL, IOCTL_WIO_GET_RATE,
    IOCTL_WIO_GET_FORMAT, IOCTL_WIO_SET_FORMAT, IOCTL_WO_WRITE, IOCTL_WO_PAUSE, IOCTL_WO_RESTART, IOCTL_WO_RESET,
    IOCTL_OUT_GET_VOLUME, IOCTL_OUT_SET_VOLUME, IOCTL_OUT_GET_MUTE, IOCTL_OUT_SET_MUTE, IOCTL_OUT_GET_ROUTING,
    IOCTL_OUT_SET_ROUTING, IOCTL_MON_GET_VOLUME, IOCTL_MON_SET_VOLUME, IOCTL_MON_GET_MUTE, IOCTL_MON_SET_MUTE,
    IOCTL_WI_ADD, IOCTL_WI_START, IOCTL_WI_STOP, IOCTL_WI_RESET, IOCTL_INP_GET_VOLUME, IOCTL_INP_SET_VOLUME,
    IOCTL_INP_GET_ROUTING, IOCTL_INP_SET_ROUTING, IOCTL_INP_GET_MUTE, IOCTL_INP_SET_MUTE};

const ULONG kLengths[] = {0, 1, 2, 4, 8, 20, 24, 32, 40, 64, 84, 420, 687, 688, 1000};

}  // namespace

RequestChaos::RequestChaos(DriverMachine& m, ChoiceSource& choices) : m_(m), choices_(choices) {
  m.client().create_event(u"ChaosReady", false, false, &ready_);
  m.client().create_event(u"ChaosAck", false, false, &ack_);
}

RequestChaos::~RequestChaos() {
  for (HANDLE h : handles_) m_.client().close(h);
  m_.client().close(ready_);
  m_.client().close(ack_);
}

void RequestChaos::Step() {
  switch (Below(12)) {
    case 0:
      if (handles_.size() < 8) handles_.push_back(m_.open(kDevices[Below(std::size(kDevices))]));
      break;
    case 1:
      if (!handles_.empty()) {
        const std::size_t i = Below(handles_.size());
        m_.client().close(handles_[i]);
        handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    case 2:
      if (!handles_.empty()) m_.client().cancel_io(handles_[Below(handles_.size())]);
      break;
    case 3:
      m_.clock().advance_to(m_.clock().now() + static_cast<std::int64_t>(Below(20'000'000)));
      break;
    default:
      if (!handles_.empty()) Send(handles_[Below(handles_.size())]);
      break;
  }
  // Whatever the driver handed out comes back in later requests.
  for (Sent& s : sent_) Harvest(s);
}

void RequestChaos::Finish() {
  for (HANDLE h : handles_) m_.client().close(h);
  handles_.clear();
  m_.clock().advance_to(m_.clock().now() + 3'000'000'000);
  m_.kernel().run_delayed_work();
  for (const Sent& s : sent_) EXPECT_NE(s.request->status(), STATUS_PENDING) << "code 0x" << std::hex << s.code;
}

std::uint32_t RequestChaos::Token() {
  if (!tokens_.empty() && Below(2) == 0) return tokens_[Below(tokens_.size())];
  return Below(4) == 0 ? Below(64) : Word();
}

void RequestChaos::Send(HANDLE handle) {
  Sent s;
  s.code = Below(16) == 0 ? SoundIoctl(0x800 + Below(0x70), Below(4)) : kCodes[Below(std::size(kCodes))];
  s.input.resize(kLengths[Below(std::size(kLengths))]);
  s.output.resize(kLengths[Below(std::size(kLengths))]);
  for (std::size_t i = 0; i + 4 <= s.input.size(); i += 4) {
    const std::uint32_t w = Below(3) == 0 ? Token() : Word();
    std::memcpy(&s.input[i], &w, 4);
  }
  if (s.code == IOCTL_WIO_OPEN && Below(2) == 0) {
    const TWaveOpenFormat f =
        Pcm(1 + Below(2), 1 + Below(3), Below(2) == 0 ? 48000 : Word() % 100000, Below(3) == 0);
    s.input.assign(reinterpret_cast<const std::uint8_t*>(&f), reinterpret_cast<const std::uint8_t*>(&f) + sizeof f);
    s.output.assign(sizeof(OpenMailbox), 0);
    auto* mailbox = reinterpret_cast<OpenMailbox*>(s.output.data());
    const std::u16string names[2] = {u"ChaosReady", u"ChaosAck"};
    std::memcpy(mailbox->ReadyEventName, names[0].c_str(), 2 * (names[0].size() + 1));
    std::memcpy(mailbox->AckEventName, names[1].c_str(), 2 * (names[1].size() + 1));
  }
  s.request = m_.start(handle, s.code, s.input.data(), static_cast<ULONG>(s.input.size()), s.output.data(),
                       static_cast<ULONG>(s.output.size()));
  sent_.push_back(std::move(s));
}

void RequestChaos::Harvest(Sent& s) {
  if (s.harvested) return;
  if (s.code == IOCTL_WIO_OPEN && s.output.size() >= sizeof(OpenMailbox)) {
    const auto* mailbox = reinterpret_cast<const OpenMailbox*>(s.output.data());
    if (mailbox->InstanceHandle != 0) {
      tokens_.push_back(mailbox->InstanceHandle);
      s.harvested = true;
    }
  } else if (s.code == IOCTL_WIO_PREPARE && s.request->status() == STATUS_SUCCESS && s.output.size() >= 32) {
    std::uint32_t block = 0;
    std::memcpy(&block, &s.output[28], 4);
    tokens_.push_back(block);
    s.harvested = true;
  } else if (s.code == IOCTL_WIO_ENABLE_LEVEL && s.request->status() == STATUS_SUCCESS && s.output.size() >= 8) {
    std::uint32_t level = 0;
    std::memcpy(&level, &s.output[4], 4);
    tokens_.push_back(level);
    s.harvested = true;
  }
}

void ExpectAShortStreamPlays(DriverMachine& m) {
  // Whatever the run did to the pair's playback volume and mute, put it back
  // at unity so that the card must play the samples exactly.
  HANDLE mixer = m.open(u"Zel44WaveOut001");
  ULONG unity_volume = 0xFFFFFFFF;
  ULONG unmuted = 0;
  EXPECT_EQ(m.call(mixer, IOCTL_OUT_SET_VOLUME, &unity_volume, sizeof unity_volume)->status(), STATUS_SUCCESS);
  EXPECT_EQ(m.call(mixer, IOCTL_OUT_SET_MUTE, &unmuted, sizeof unmuted)->status(), STATUS_SUCCESS);
  m.close(mixer);

  m.card().capture_to_memory(1);
  WaveClient out(m, u"Zel44WaveOut001", Pcm(2, 2, 48000), 5);
  ASSERT_EQ(out.result(), STATUS_OK);
  std::vector<std::uint8_t> sent(4 * 480);
  for (std::size_t i = 0; i < sent.size() / 2; ++i) {
    const auto sample = static_cast<std::int16_t>(static_cast<int>(i) * 131 - 30000);
    std::memcpy(&sent[2 * i], &sample, 2);
  }
  WaveClient::Buffer& b = out.Prepare(sent);
  out.Add(b);
  EXPECT_EQ(out.Send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  m.clock().advance_to(*m.card().time_after_analog_frames(2000));
  ASSERT_EQ(out.library()->received().size(), 1u);
  EXPECT_EQ(out.library()->received()[0].message.HeaderValue, b.record.HeaderValue);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  const std::vector<std::int16_t> heard = m.card().analog_capture(1);
  ASSERT_GE(heard.size() * 2, sent.size());
  EXPECT_EQ(std::memcmp(heard.data(), sent.data(), sent.size()), 0) << "the card played exactly what was sent";
}

}  // namespace zel44::frame::testing
