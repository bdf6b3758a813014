/*
 * Drives the loaded driver with actions drawn from a ChoiceSource and checks rules that must hold
 * whatever the sequence. Each step() takes one action: a raw request on a plain handle, an
 * operation on a stream, an open, close or cancellation, or time passing. It photographs card 0's
 * engines before the action and compares them afterwards, then copies values the driver handed out
 * into tokens_ so that later raw requests can carry them. After the last step, finish() closes the
 * handles, lets time run and judges requests and deliveries; the destructor then releases the
 * events and whatever else is still open.
 */
#include "tests/frame/request_chaos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>

#include "kernel/core/card_model.h"
#include "kernel/frame/frame_records.h"
#include "platform/card/card_layout.h"
#include "platform/nt/object_namespace.h"
#include "shared/ioctl_codes.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame::testing {

namespace {

// Card 0's devices first (their indices are fixed: 2 + wave index), then those
// of the cards that did not come up, when the machine has them.
const char16_t* const kCardZeroDevices[] = {
    u"Zel44Sys000",     u"Zel44Crd000",     u"Zel44WaveIn000",  u"Zel44WaveIn001",  u"Zel44WaveIn002",
    u"Zel44WaveIn003",  u"Zel44WaveIn004",  u"Zel44WaveOut000", u"Zel44WaveOut001", u"Zel44WaveOut002",
    u"Zel44WaveOut003", u"Zel44WaveOut004"};
// Waves 0 to 4 are the inputs and 5 to 9 the outputs, so Zel44WaveOut000 is wave 5 at index 7.
// Code that turns a device index into a wave subtracts kFirstWave and relies on the order of
// kCardZeroDevices.
constexpr int kFirstWave = 2;
constexpr int kWaves = 10;
const char16_t* const kOtherCardsDevices[] = {u"Zel44Crd001",     u"Zel44WaveIn005", u"Zel44WaveIn009",
                                              u"Zel44WaveOut005", u"Zel44WaveOut009", u"Zel44Crd002",
                                              u"Zel44WaveIn010",  u"Zel44WaveOut014"};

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

// Input and output lengths are drawn from here independently, so a code often meets buffers too
// short, too long or empty for it. harvest() therefore tests an output's size before reading it.
const ULONG kLengths[] = {0, 1, 2, 4, 8, 20, 24, 32, 40, 64, 84, 420, 687, 688, 1000};

const std::uint32_t kAnalogRates[] = {8000, 11025, 22050, 32000, 44100, 48000};
const std::uint32_t kSpdifRates[] = {32000, 44100, 48000};

// look_at_engines() derives the group and direction from the position here: the first two are
// analog, and even positions play. kEngineNames runs in the same order, so the two arrays must
// change together.
const card::Engine kEngines[] = {card::Engine::AnalogPlay, card::Engine::AnalogRecord, card::Engine::SpdifPlay,
                                 card::Engine::SpdifRecord};
const char* const kEngineNames[] = {"analog play", "analog record", "S/PDIF play", "S/PDIF record"};

// The bytes one choice below `bound` takes.
std::size_t bytes_for(std::uint32_t bound) { return bound == 0 ? 4 : bound <= 0x100 ? 1 : bound <= 0x10000 ? 2 : 4; }

bool is_input(int wave) { return wave < 5; }
// True for waves 4 and 9, the last input and the last output of a card's ten.
bool is_spdif(int wave) { return wave % 5 == 4; }

// kLibraryKinds is the number of kinds, used as the bound when one is drawn; a new kind goes
// before it.
enum LibraryKind : std::uint32_t { kResponsive = 0, kNeverAcknowledges = 1, kNeverReady = 2, kLibraryKinds = 3 };

}  // namespace

// The distribution includes both its ends, hence bound - 1; bound 0 takes the generator's raw
// 32-bit word instead.
std::uint32_t SeededChoices::next(std::uint32_t bound) {
  if (bound == 0) return static_cast<std::uint32_t>(random_());
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

// Bytes are read high byte first and reduced modulo the bound. With bound 3000 two bytes are
// taken: 0x12 0x34 gives 4660, and 4660 % 3000 is 1660. If the data ends in the middle of a
// choice, the value is built from the bytes there were.
std::uint32_t ByteChoices::next(std::uint32_t bound) {
  const std::size_t bytes = bytes_for(bound);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes && at_ < size_; ++i) value = value << 8 | data_[at_++];
  return bound == 0 ? value : value % bound;
}

// The value is already below the bound, so the modulo in ByteChoices leaves it unchanged on
// replay. 1660 below 3000 is written as 06 7C and read back as 1660. Both sides must agree on
// bytes_for() and on the byte order, or every later choice shifts.
std::uint32_t RecordedChoices::next(std::uint32_t bound) {
  const std::uint32_t value = source_.next(bound);
  for (std::size_t i = bytes_for(bound); i-- > 0;) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return value;
}

// Consumes one choice, or two when the memory fault is picked, so a replay must build the machine
// from the same source before the first step.
MachineOptions chaos_machine(ChoiceSource& choices, bool log_accesses) {
  MachineOptions options;
  switch (choices.next(3)) {
    case 0:
      break;
    case 1:
      options.cards.assign(3, CardPlan{});
      options.cards[1].faults.fpga_never_ready = true;
      break;
    default:
      options.cards.assign(3, CardPlan{});
      // Offsets are multiples of 0x400 from 0 to 0x1FC00 (127 * 0x400).
      options.cards[1].faults.bad_memory_offset = 0x400 * choices.next(128);
      options.cards[1].faults.bad_memory_value = 0xA5;
      break;
  }
  for (CardPlan& plan : options.cards) plan.options.log_accesses = log_accesses;
  return options;
}

// The two events are shared by all the raw opens that send() builds; each stream makes its own
// pair. The other cards' names are appended after card 0's, so that the fixed indices of card 0
// hold on either machine.
RequestChaos::RequestChaos(DriverMachine& m, ChoiceSource& choices) : m_(m), choices_(choices) {
  m.client().create_event(u"ChaosReady", false, false, &ready_);
  m.client().create_event(u"ChaosAck", false, false, &ack_);
  devices_.assign(std::begin(kCardZeroDevices), std::end(kCardZeroDevices));
  if (m.kernel().names().device(u"Zel44Crd001") != nullptr) {
    devices_.insert(devices_.end(), std::begin(kOtherCardsDevices), std::end(kOtherCardsDevices));
  }
}

RequestChaos::~RequestChaos() {
  for (const Handle& h : handles_) m_.client().close(h.file);
  for (Stream& s : streams_) {
    s.library.reset();
    for (HANDLE h : {s.file, s.ready, s.ack, s.kernel_event}) {
      if (h != nullptr) m_.client().close(h);
    }
  }
  libraries_.clear();
  for (HANDLE h : kernel_events_) m_.client().close(h);
  m_.client().close(ready_);
  m_.client().close(ack_);
}

// ---- invariants

// Card 0's engines as its clients see them: an engine counts as running while
// it runs on the card and its group plays (or records) for its streams, as the
// driver's group records say; an engine that runs for the meters alone serves
// no stream.
std::vector<RequestChaos::EngineLook> RequestChaos::look_at_engines() {
  PDEVICE_OBJECT card_device = m_.kernel().names().device(u"Zel44Crd000");
  // Reads the driver's own card structure through the device extension, because whether a group
  // serves streams is the driver's state and cannot be told from the simulated card alone.
  const auto* card = static_cast<const core::CardStruc*>(
      static_cast<const SoundDeviceInfo*>(card_device->DeviceExtension)->hardware_context);
  std::vector<EngineLook> looks;
  for (std::size_t e = 0; e < std::size(kEngines); ++e) {
    const bool analog = e < 2;
    const bool play = e % 2 == 0;
    const core::GroupStruc* group = card->groups[analog ? core::kGroupAnalog : core::kGroupSpdif];
    const std::uint32_t serves = play ? std::atomic_ref<const std::uint32_t>(group->playing).load()
                                      : std::atomic_ref<const std::uint32_t>(group->recording).load();
    // The start count is kept beside the running flag because an engine that stops and starts
    // again within one action looks running both times; the count alone gives it away.
    looks.push_back({serves != 0 && m_.card(0).engine_running(kEngines[e]), m_.card(0).engine_starts(kEngines[e])});
  }
  return looks;
}

// What `code` did (kNothingStops for time passing, kMayStop for a handle's
// open, close or cancellation) restarted no engine that ran for its group's
// streams before and after it. Requests that open, close, reset, pause, stop
// or reconfigure may stop and start an engine.
void RequestChaos::check_engines_after(const std::vector<EngineLook>& before, const char* what, ULONG code) {
  // The snapshot is compared for passing time and for codes that keep_positions-style rules call
  // harmless; anything that may legitimately stop an engine ends here.
  if (code == kMayStop || (code != kNothingStops && !keeps_positions(code))) return;
  const std::vector<EngineLook> after = look_at_engines();
  for (std::size_t e = 0; e < after.size(); ++e) {
    // An engine idle at either end is not judged: starting from rest or coming to rest is no
    // restart.
    if (before[e].running && after[e].running && after[e].starts != before[e].starts) {
      ADD_FAILURE() << "the " << kEngineNames[e] << " engine restarted while it ran, during " << what << " (code 0x"
                    << std::hex << code << ")";
    }
  }
}

// Requests after which no position may have gone back: they start, queue or
// look, but never reset, pause or stop anything.
bool RequestChaos::keeps_positions(ULONG code) {
  // The default branch answers true just for codes listed in kCodes. A made-up code therefore
  // counts as one that may reset positions, so an unknown request cannot cause a false failure.
  switch (code) {
    case IOCTL_WIO_OPEN:
    case IOCTL_WIO_CLOSE:
    case IOCTL_WO_PAUSE:
    case IOCTL_WO_RESET:
    case IOCTL_WI_STOP:
    case IOCTL_WI_RESET:
    case IOCTL_SYS_SET_CONFIG:
    case IOCTL_WIO_SET_PITCH:
    case IOCTL_WIO_SET_FORMAT:
      return false;
    default:
      for (ULONG known : kCodes) {
        if (known == code) return true;
      }
      return false;
  }
}

void RequestChaos::position_read(int device, const std::vector<std::uint8_t>& output, NTSTATUS status) {
  // Card 0's wave devices alone are followed, indices 2 to 11. A failed or still pending request,
  // or an output under four bytes, carries no position to compare.
  if (status != STATUS_SUCCESS || output.size() < 4 || device < kFirstWave || device >= kFirstWave + kWaves) return;
  std::uint32_t position = 0;
  std::memcpy(&position, output.data(), 4);
  // An unchanged position passes; just a smaller one fails. The record is kept per device, not per
  // handle, so reads through a raw handle and through a stream are compared with each other.
  const auto at = positions_.find(device);
  if (at != positions_.end() && position < at->second) {
    ADD_FAILURE() << "the position of " << std::string(devices_[static_cast<std::size_t>(device)].begin(),
                                                       devices_[static_cast<std::size_t>(device)].end())
                  << " went back from " << at->second << " to " << position;
  }
  positions_[device] = position;
}

// ---- random requests

void RequestChaos::step() {
  const std::vector<EngineLook> before = look_at_engines();
  const char* what = "a request";
  // Stays kMayStop unless the chosen action sets something stricter, so actions with no code of
  // their own skip the engine check.
  ULONG code = kMayStop;
  // Values 0 to 4 are one action each, 5 to 8 act on a stream, and 9 to 15 send a raw request,
  // which is 7 in 16. An action that lacks a handle, or meets a limit, does nothing.
  switch (below(16)) {
    case 0:
      what = "an open of a handle";
      if (handles_.size() < 8) {
        const int device = static_cast<int>(below(devices_.size()));
        handles_.push_back({m_.open(devices_[static_cast<std::size_t>(device)]), device});
      }
      break;
    case 1:
      what = "a handle's close";
      if (!handles_.empty()) {
        // Forgets the positions of all devices before the close, because the action may reset a
        // stream and a later, lower reading would then be right.
        positions_may_restart();
        const std::size_t i = below(handles_.size());
        m_.client().close(handles_[i].file);
        handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    case 2:
      what = "a cancellation";
      if (!handles_.empty()) {
        positions_may_restart();
        m_.client().cancel_io(handles_[below(handles_.size())].file);
      }
      break;
    case 3:
      what = "time passing";
      code = kNothingStops;
      m_.clock().advance_to(m_.clock().now() + static_cast<std::int64_t>(below(20'000'000)));
      break;
    case 4:
      what = "a stream's open";
      // streams_ keeps closed streams for the checks in finish(), so 64 limits the streams of a
      // whole run while 4 limits those open at once.
      if (streams_.size() < 64 && live_streams() < 4) open_stream();
      break;
    case 5:
    case 6:
    case 7:
    case 8: {
      what = "a stream's request";
      std::vector<Stream*> live;
      for (Stream& st : streams_) {
        if (!st.closed) live.push_back(&st);
      }
      if (!live.empty()) {
        // With no live stream the step opens one instead, so stream steps are not wasted early in
        // a run or after the last stream closed.
        code = act_on_stream(*live[below(live.size())]);
      } else if (streams_.size() < 64) {
        what = "a stream's open";
        open_stream();
      }
      break;
    }
    default:
      if (!handles_.empty()) code = send(handles_[below(handles_.size())]);
      break;
  }
  check_engines_after(before, what, code);
  // Whatever the driver handed out comes back in later requests.
  for (Sent& s : sent_) harvest(s);
}

// The order matters: closing the handles lets pending requests end, the clock then runs the waits
// out, and only after that are statuses and deliveries judged. Each stream's library must outlive
// its delivery check, which reads the messages it received.
void RequestChaos::finish() {
  for (const Handle& h : handles_) m_.client().close(h.file);
  handles_.clear();
  for (Stream& s : streams_) close_stream_handle(s);
  // Every wait of the notification path runs out meanwhile; the delayed work
  // queue is left to the unload.
  m_.clock().advance_to(m_.clock().now() + 3'000'000'000);
  for (const Sent& s : sent_) EXPECT_NE(s.request->status(), STATUS_PENDING) << "code 0x" << std::hex << s.code;
  for (Stream& s : streams_) {
    EXPECT_TRUE(s.open->done()) << "a stream's open request";
    for (const StreamBuffer& b : s.buffers) EXPECT_TRUE(b.add->done()) << "a stream's add-buffer request";
    check_stream_deliveries(s);
    s.library.reset();
  }
  libraries_.clear();
}

// Half the time, once any exist, a value the driver really handed out; otherwise a number below 64
// in one case of four and an arbitrary word in the rest. While tokens_ is empty the first draw is
// skipped, so it consumes no choice.
std::uint32_t RequestChaos::token() {
  if (!tokens_.empty() && below(2) == 0) return tokens_[below(tokens_.size())];
  return below(4) == 0 ? below(64) : word();
}

ULONG RequestChaos::send(const Handle& handle) {
  Sent s;
  s.device = handle.device;
  // One request in 16 has a made-up function number from 0x800 to 0x86F; the others use a listed
  // code.
  s.code = below(16) == 0 ? sound_ioctl(0x800 + below(0x70), below(4)) : kCodes[below(std::size(kCodes))];
  s.input.resize(kLengths[below(std::size(kLengths))]);
  s.output.resize(kLengths[below(std::size(kLengths))]);
  // Fills whole words, so a remainder stays zero: an input of 687 bytes gets 171 random words and
  // three zero bytes, and one of 1 or 2 bytes is all zero.
  for (std::size_t i = 0; i + 4 <= s.input.size(); i += 4) {
    const std::uint32_t w = below(3) == 0 ? token() : word();
    std::memcpy(&s.input[i], &w, 4);
  }
  // Half the opens get a plausible format and a full mailbox, since random words would seldom form
  // an open the driver accepts. The event names are copied with their terminators, two bytes a
  // character.
  if (s.code == IOCTL_WIO_OPEN && below(2) == 0) {
    const TWaveOpenFormat f = pcm(1 + below(2), 1 + below(3), below(2) == 0 ? 48000 : word() % 100000, below(3) == 0);
    s.input.assign(reinterpret_cast<const std::uint8_t*>(&f), reinterpret_cast<const std::uint8_t*>(&f) + sizeof f);
    s.output.assign(sizeof(OpenMailbox), 0);
    auto* mailbox = reinterpret_cast<OpenMailbox*>(s.output.data());
    const std::u16string names[2] = {u"ChaosReady", u"ChaosAck"};
    std::memcpy(mailbox->ReadyEventName, names[0].c_str(), 2 * (names[0].size() + 1));
    std::memcpy(mailbox->AckEventName, names[1].c_str(), 2 * (names[1].size() + 1));
  }
  if (!keeps_positions(s.code)) positions_may_restart();
  s.request = m_.start(handle.file, s.code, s.input.data(), static_cast<ULONG>(s.input.size()), s.output.data(),
                       static_cast<ULONG>(s.output.size()));
  if (s.code == IOCTL_WIO_GET_POS) position_read(s.device, s.output, s.request->status());
  const ULONG code = s.code;
  // The request was given pointers into the two vectors and may still be pending. Moving a vector
  // keeps its storage, so those pointers stay good, and sent_ holds the buffers until the run
  // object goes.
  sent_.push_back(std::move(s));
  return code;
}

// Runs for every sent request after every step, since a result may arrive long after the send. The
// harvested flag keeps a value from being collected twice.
void RequestChaos::harvest(Sent& s) {
  if (s.harvested) return;
  if (s.code == IOCTL_WIO_OPEN && s.output.size() >= sizeof(OpenMailbox)) {
    const auto* mailbox = reinterpret_cast<const OpenMailbox*>(s.output.data());
    // The output began as zeros, so a nonzero handle was written by the driver. It is read without
    // asking for the request's status, because an accepted open stays pending.
    if (mailbox->InstanceHandle != 0) {
      tokens_.push_back(mailbox->InstanceHandle);
      s.harvested = true;
      // Now and then the library takes this open's messages, on the events
      // every random open shares.
      HANDLE kernel_event = nullptr;
      if (below(2) == 0 && m_.client().open_event(mailbox->KernelEventName, &kernel_event) == STATUS_SUCCESS) {
        kernel_events_.push_back(kernel_event);
        auto library = std::make_unique<LibraryThread>(m_.client(), *mailbox, kernel_event, ready_, ack_);
        library->acknowledges = below(2) == 0;
        library->start();
        libraries_.push_back(std::move(library));
      }
    }
  } else if (s.code == IOCTL_WIO_PREPARE && s.request->status() == STATUS_SUCCESS && s.output.size() >= 32) {
    std::uint32_t block = 0;
    // The block is taken from bytes 28 to 31, which is why an output of at least 32 bytes is
    // required.
    std::memcpy(&block, &s.output[28], 4);
    tokens_.push_back(block);
    s.harvested = true;
  } else if (s.code == IOCTL_WIO_ENABLE_LEVEL && s.request->status() == STATUS_SUCCESS && s.output.size() >= 8) {
    std::uint32_t level = 0;
    // The second word holds the level handle, the same one act_on_stream() keeps from words[1].
    std::memcpy(&level, &s.output[4], 4);
    tokens_.push_back(level);
    s.harvested = true;
  }
}

// ---- streams

std::size_t RequestChaos::live_streams() const {
  std::size_t live = 0;
  for (const Stream& s : streams_) live += s.closed ? 0 : 1;
  return live;
}

void RequestChaos::open_stream() {
  // streams_ is a deque that grows at its end, so references to earlier streams stay valid when
  // one is added.
  Stream& s = streams_.emplace_back();
  // Mostly card 0's devices; now and then one of a card that never came up.
  const bool other_card = devices_.size() > std::size(kCardZeroDevices) && below(8) == 0;
  const int wave = static_cast<int>(below(kWaves));
  // On another card this gives indices 13 to 16, the four wave devices that follow Zel44Crd001 at
  // index 12.
  s.device = other_card ? static_cast<int>(std::size(kCardZeroDevices) + 1 + below(4)) : kFirstWave + wave;
  // Two letters keep the event names of a run's streams apart: stream 27 gets B (27 % 26 = 1) and
  // b (27 / 26 = 1), so its tag is ChaosStreamBb.
  const std::u16string tag = u"ChaosStream" + std::u16string(1, static_cast<char16_t>(u'A' + next_stream_ % 26)) +
                             std::u16string(1, static_cast<char16_t>(u'a' + next_stream_ / 26 % 26));
  ++next_stream_;
  s.file = m_.open(devices_[static_cast<std::size_t>(s.device)]);
  m_.client().create_event(u"Rdy" + tag, false, false, &s.ready);
  m_.client().create_event(u"Ack" + tag, false, false, &s.ack);
  s.mailbox = std::make_unique<OpenMailbox>();
  const std::u16string ready = u"Rdy" + tag;
  const std::u16string ack = u"Ack" + tag;
  std::copy(ready.begin(), ready.end(), s.mailbox->ReadyEventName);
  std::copy(ack.begin(), ack.end(), s.mailbox->AckEventName);

  const std::uint32_t channels = 1 + below(2);
  const std::uint32_t bytes = 1 + below(is_spdif(wave) ? 3 : 2);
  // Mostly the rate the device's clock source runs at (another would meet a
  // rate conflict while a device of that source is open).
  std::uint32_t current = 0;
  // current stays 0 if the call writes nothing, and the rate then comes from the list.
  m_.call(s.file, IOCTL_WIO_GET_RATE, nullptr, 0, &current, 4);
  const std::uint32_t listed =
      is_spdif(wave) ? kSpdifRates[below(std::size(kSpdifRates))] : kAnalogRates[below(std::size(kAnalogRates))];
  // One open in eight asks for an arbitrary rate from 4000 to 63999. Of the others, three in four
  // take the current rate when there is one, and the rest take a listed rate.
  const std::uint32_t rate = below(8) == 0 ? 4000 + below(60000) : below(4) != 0 && current != 0 ? current : listed;
  TWaveOpenFormat format = pcm(channels, bytes, rate);
  // Now and then the block size is one or two bytes larger than the format implies, so the driver
  // also meets formats that do not add up.
  format.BlockAlign += below(4) == 0 ? below(3) : 0;
  s.block_align = format.BlockAlign;
  const std::vector<EngineLook> before = look_at_engines();
  positions_may_restart();
  s.open = m_.start(s.file, IOCTL_WIO_OPEN, &format, sizeof format, s.mailbox.get(), sizeof(OpenMailbox));
  check_engines_after(before, "a stream's open", IOCTL_WIO_OPEN);
  const Status result = s.mailbox->Slot.Open.OpenResult;
  // An accepted open stays pending and reports its result in the mailbox, where a rate warning
  // still counts as accepted. A refused stream is marked closed at once, but its file stays open
  // until finish() or the destructor.
  if (s.open->status() != STATUS_PENDING || (result != STATUS_OK && !is_rate_warning(result))) {
    s.closed = true;
    return;
  }
  if (m_.client().open_event(s.mailbox->KernelEventName, &s.kernel_event) != STATUS_SUCCESS) return;
  // Both unresponsive kinds leave acknowledges false; kNeverReady also withholds the ready signal.
  // A stream whose kernel event cannot be opened gets no library, and its deliveries are not
  // checked.
  const std::uint32_t kind = below(kLibraryKinds);
  s.library = std::make_unique<LibraryThread>(m_.client(), *s.mailbox, s.kernel_event, s.ready, s.ack);
  s.library->acknowledges = kind == kResponsive;
  s.library->start();
  if (kind == kNeverReady) s.library->signals_ready = false;
}

NTSTATUS RequestChaos::stream_request(Stream& s, ULONG code, std::uint32_t value, bool with_value) {
  if (!keeps_positions(code)) positions_may_restart();
  std::uint32_t output = 0;
  // A position request is the one code here that gets an output buffer; its answer goes through
  // the same check as a raw request's.
  const ULONG output_length = code == IOCTL_WIO_GET_POS ? 4 : 0;
  auto request = m_.call(s.file, code, with_value ? &value : nullptr, with_value ? 4 : 0,
                         output_length > 0 ? &output : nullptr, output_length);
  if (code == IOCTL_WIO_GET_POS) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &output, 4);
    position_read(s.device, bytes, request->status());
  }
  return request->status();
}

// Takes a buffer through prepare, add and start. One that fails to prepare, or whose add does not
// stay pending, is dropped again, so each buffer left in s.buffers has an add request that
// finish() can judge.
void RequestChaos::add_stream_buffer(Stream& s) {
  StreamBuffer& b = s.buffers.emplace_back();
  const std::uint32_t frames = 1 + below(3000);
  // A block size of zero would give an empty buffer, so four bytes a frame stand in for it.
  b.data.resize(static_cast<std::size_t>(frames) * (s.block_align != 0 ? s.block_align : 4));
  // A ramp: frames skipped or repeated show in what the card plays.
  for (std::size_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<std::uint8_t>(i * 7 + next_header_);
  b.record.Header.BufferLength = static_cast<std::uint32_t>(b.data.size());
  // Header values are unique across all streams of the run, which lets check_stream_deliveries()
  // match a message to one buffer. A value used by a dropped buffer is not given out again.
  b.record.HeaderValue = next_header_++;
  b.record.InstanceHandle = s.mailbox->InstanceHandle;
  auto prepared = m_.call(s.file, IOCTL_WIO_PREPARE, &b.record, sizeof b.record, &b.record, sizeof b.record);
  if (prepared->status() != STATUS_SUCCESS) {
    s.buffers.pop_back();
    return;
  }
  b.record.Header.Flags |= WHDR_PREPARED;
  // The in-queue flag goes on the copy that is sent; the stream's own record keeps just the
  // prepared flag.
  TKernelWaveHeader header = b.record.Header;
  header.Flags |= WHDR_INQUEUE;
  b.add = m_.start(s.file, IOCTL_WIO_ADD_BUFFER, &header, sizeof header, b.data.data(),
                   static_cast<ULONG>(b.data.size()));
  if (b.add->status() != STATUS_PENDING) {
    s.buffers.pop_back();
    return;
  }
  const bool input = is_input(s.device - kFirstWave);
  // Taken after the add so that the comparison covers the start request alone; step() itself skips
  // its check for this action.
  const std::vector<EngineLook> before = look_at_engines();
  const ULONG code = input ? IOCTL_WI_ADD : IOCTL_WO_WRITE;
  stream_request(s, code, 1, !input);
  check_engines_after(before, "a stream's buffer", code);
}

// Returns the code by which step() judges the engines: a specific one where the whole action is
// covered by it, kMayStop where a part may stop an engine.
ULONG RequestChaos::act_on_stream(Stream& s) {
  if (s.closed || s.device >= kFirstWave + kWaves) {
    if (s.file != nullptr && below(2) == 0) close_stream_handle(s);
    return kMayStop;
  }
  const bool input = is_input(s.device - kFirstWave);
  ULONG code = kMayStop;
  switch (below(12)) {
    case 0:
    case 1:
      add_stream_buffer(s);
      break;
    case 2:
      if (input) {
        stream_request(s, IOCTL_WI_ADD);
        // Both requests keep positions, so reporting the second one covers the pair.
        code = IOCTL_WI_START;
        stream_request(s, code);
      } else {
        code = IOCTL_WO_WRITE;
        stream_request(s, code, 1, true);
      }
      break;
    case 3:
      code = input ? IOCTL_WI_STOP : IOCTL_WO_PAUSE;
      stream_request(s, code);
      break;
    case 4:
      code = input ? IOCTL_WI_START : IOCTL_WO_RESTART;
      stream_request(s, code);
      break;
    case 5:
      code = input ? IOCTL_WI_RESET : IOCTL_WO_RESET;
      stream_request(s, code);
      break;
    case 6:
      code = IOCTL_WIO_GET_POS;
      stream_request(s, code);
      break;
    case 7: {
      code = IOCTL_WIO_GET_LEVEL;
      std::uint32_t words[2] = {0, 0};
      // A level of 0 means no meter is enabled. The first visit enables one and keeps its handle;
      // later visits disable it one time in three and read it otherwise. All three codes keep
      // positions, so reporting the read serves for each.
      if (s.level == 0) {
        if (m_.call(s.file, IOCTL_WIO_ENABLE_LEVEL, nullptr, 0, words, 8)->status() == STATUS_SUCCESS &&
            words[0] == static_cast<std::uint32_t>(STATUS_OK)) {
          s.level = words[1];
        }
      } else if (below(3) == 0) {
        m_.call(s.file, IOCTL_WIO_DISABLE_LEVEL, &s.level, 4);
        s.level = 0;
      } else {
        m_.call(s.file, IOCTL_WIO_GET_LEVEL, &s.level, 4, words, 8);
      }
      break;
    }
    case 8: {
      // As the library closes: a reset first, then the close, which may
      // answer busy while messages are still on their way.
      stream_request(s, input ? IOCTL_WI_RESET : IOCTL_WO_RESET);
      positions_may_restart();
      Token32 token = s.mailbox->InstanceHandle;
      // Starts at 0 so that a close which writes no answer leaves the stream open for a later try.
      Status result = 0;
      m_.call(s.file, IOCTL_WIO_CLOSE, &token, 4, &result, 4);
      if (result == STATUS_OK) {
        EXPECT_TRUE(s.open->done()) << "a close answered 1 with its open request pending";
        s.closed = true;
      }
      break;
    }
    case 9:
      close_stream_handle(s);  // the program dies
      break;
    case 10:
      positions_may_restart();
      m_.client().cancel_io(s.file);
      break;
    default:
      code = kNothingStops;
      m_.clock().advance_to(m_.clock().now() + static_cast<std::int64_t>(below(200'000'000)));
      break;
  }
  return code;
}

// May be called again on the same stream: the null file makes the second call do nothing, which
// finish() relies on for streams whose program already died.
void RequestChaos::close_stream_handle(Stream& s) {
  if (s.file == nullptr) return;
  positions_may_restart();
  m_.client().close(s.file);
  s.file = nullptr;
  s.closed = true;
}

// Every buffer of a stream that came back was delivered once, or not at all
// with its request cancelled.
void RequestChaos::check_stream_deliveries(const Stream& s) {
  if (s.library == nullptr) return;
  std::map<Token32, int> delivered;
  for (const DeliveredMessage& d : s.library->received()) ++delivered[d.message.HeaderValue];
  for (const StreamBuffer& b : s.buffers) {
    // Indexing adds a zero entry for a buffer that was never delivered. The erase below removes
    // it, so what remains at the end is messages that match no buffer.
    const int times = delivered[b.record.HeaderValue];
    if (b.add->status() == STATUS_SUCCESS) {
      EXPECT_EQ(times, 1) << "a buffer that came back with success was delivered " << times << " times";
    } else {
      EXPECT_EQ(times, 0) << "a buffer whose request was cancelled was delivered";
    }
    delivered.erase(b.record.HeaderValue);
  }
  EXPECT_TRUE(delivered.empty()) << "a message named no buffer of the stream";
}

void expect_a_short_stream_plays(DriverMachine& m) {
  // Whatever the run did to the pair's playback volume and mute, put it back
  // at unity so that the card must play the samples exactly.
  HANDLE mixer = m.open(u"Zel44WaveOut001");
  ULONG unity_volume = 0xFFFFFFFF;
  ULONG unmuted = 0;
  EXPECT_EQ(m.call(mixer, IOCTL_OUT_SET_VOLUME, &unity_volume, sizeof unity_volume)->status(), STATUS_SUCCESS);
  EXPECT_EQ(m.call(mixer, IOCTL_OUT_SET_MUTE, &unmuted, sizeof unmuted)->status(), STATUS_SUCCESS);
  m.close(mixer);
  // The run may have left the analog group playing silence, or paused, with
  // no output open (in PlaySync a restart of a paused output that never
  // played starts the group, and that output's reset and close leave it): a
  // program's write and reset on the pair bring the group to rest first.
  {
    WaveClient rest(m, u"Zel44WaveOut001", pcm(2, 2, 48000), 6);
    ASSERT_EQ(rest.result(), STATUS_OK);
    // 48 frames of four bytes, one millisecond of silence at 48000 frames a second.
    rest.add(rest.prepare(std::vector<std::uint8_t>(4 * 48)));
    EXPECT_EQ(rest.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
    EXPECT_EQ(rest.send(IOCTL_WO_RESET), STATUS_SUCCESS);
    rest.expect_closes();
  }

  m.card().capture_to_memory(1);
  WaveClient out(m, u"Zel44WaveOut001", pcm(2, 2, 48000), 5);
  ASSERT_EQ(out.result(), STATUS_OK);
  std::vector<std::uint8_t> sent(4 * 480);
  for (std::size_t i = 0; i < sent.size() / 2; ++i) {
    // The ramp passes the 16-bit range and wraps: sample 479 is 32749, while sample 480 would be
    // 32880 and becomes -32656. As 131 is odd, the 960 samples all differ, so a lost or repeated
    // frame breaks the comparison.
    const auto sample = static_cast<std::int16_t>(static_cast<int>(i) * 131 - 30000);
    std::memcpy(&sent[2 * i], &sample, 2);
  }
  WaveClient::Buffer& b = out.prepare(sent);
  out.add(b);
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  // 2000 frames is well past the 480 sent, leaving time for the buffer to play out and its message
  // to be delivered.
  m.clock().advance_to(*m.card().time_after_analog_frames(2000));
  ASSERT_EQ(out.library()->received().size(), 1u);
  EXPECT_EQ(out.library()->received()[0].message.HeaderValue, b.record.HeaderValue);
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  const std::vector<std::int16_t> heard = m.card().analog_capture(1);
  // The capture counts 16-bit samples and sent counts bytes, hence the factor of two. This must
  // hold before memcmp, which would otherwise read past the capture's end.
  ASSERT_GE(heard.size() * 2, sent.size());
  EXPECT_EQ(std::memcmp(heard.data(), sent.data(), sent.size()), 0) << "the card played exactly what was sent";
}

}  // namespace zel44::frame::testing
