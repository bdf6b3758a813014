#pragma once
// The records that describe one card: a CardStruc, its two channel groups, the
// ten wave devices and the three clock sources.
//
// Every record is allocated zero-filled, so a field not set on construction is 0
// or null. Each begins with the same header: its kind and its card. Flags are
// 32-bit words holding 0 or 1 unless a width is given. The frame holds the
// records only as the opaque hardware contexts of its device objects.
#include <cstdint>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/kernel_list.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/level_slot.h"
#include "shared/card_config.h"
#include "shared/status.h"
#include "shared/wave_open.h"

namespace zel44::core {

struct CardStruc;
struct ClockSourceStruc;
struct DcState;
struct DevStruc;
struct GroupStruc;
struct VolumeBlock;

enum RecordKind : std::uint32_t {
  kKindCard = 0,
  kKindGroup = 1,
  kKindDevice = 2,
  kKindClockSource = 4,
};

inline constexpr std::uint8_t kDirectionInput = 0;   // record
inline constexpr std::uint8_t kDirectionOutput = 1;  // playback

inline constexpr int kGroupAnalog = 0;
inline constexpr int kGroupSpdif = 1;
inline constexpr int kCardGroups = 2;
inline constexpr int kMaxGroupDevices = 4;
inline constexpr int kCardClockSources = 3;
inline constexpr int kCardWindows = 4;
inline constexpr int kRegisterDescriptors = 1;
inline constexpr int kDevicesPerCard = 10;
// The rates a clock source with a rate list offers at most.
inline constexpr int kMaxSourceRates = 8;

// Every device ring in card memory is 8 KB.
inline constexpr std::uint32_t kRingBytes = 8192;
inline constexpr std::uint32_t kCardMemoryBytes = 0x20000;

inline constexpr std::size_t kDeviceNameMax = 63;
inline constexpr std::size_t kClockSourceNameChars = 32;
inline constexpr std::size_t kBitstreamNameUnits = 12;

// Moves `frames` frames between a host buffer and a device ring, advancing both
// pointers; the ring pointer wraps at the ring's end.
using SampleConverter = void (*)(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base,
                                 std::uint32_t frames);
// Peak finders and DC finders look at `frames` host-format frames.
using SampleScanner = void (*)(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
using DcRemover = void (*)(std::int32_t left_estimate, std::int32_t right_estimate, std::uint8_t* data,
                           std::int32_t frames);
using TransferRoutine = std::int32_t (*)(DevStruc* device);
using DeviceOpenRoutine = void (*)(DevStruc* device, const TWaveOpenFormat* format);
using DeviceCloseRoutine = void (*)(DevStruc* device);
using GroupHandler = void (*)(GroupStruc* group);
using SetRateHandler = std::int32_t (*)(ClockSourceStruc* source, std::uint32_t rate);
using RateMeasure = std::uint32_t (*)(ClockSourceStruc* source, std::uint32_t argument);

struct RecordHeader {
  std::uint32_t kind;
  CardStruc* card;
};

// A card register and its shadow; writing copies new_value to current_value and
// to the register.
struct RegisterDesc {
  std::uint32_t* address;
  std::uint32_t current_value;
  std::uint32_t new_value;
};

// As for the group below: a field shared by the requests, the interrupt
// routine and the DPC says how each reaches it; fields without a note are the
// requests' alone (under the driver mutex) or fixed after PasInit.
struct CardStruc {
  RecordHeader header;
  std::uint32_t number;  // NumCards when it was built: 0 for the first card
  std::uint32_t operational;
  std::uint32_t fpga_loaded;
  Status status;  // whole (seq_cst): the interrupt routine's guard writes it at the card's interrupt level
  std::uint32_t open_device_count;
  CardStruc* previous_card;
  CardStruc* next_card;
  std::uint32_t CardSync;
  // Mapped memory windows: bridge registers, card memory, parameter port, FPGA port.
  std::uint8_t* windows[kCardWindows];
  // Their mapped lengths in bytes: no register access reaches past them.
  std::uint32_t window_lengths[kCardWindows];
  RegisterDesc register_descriptors[kRegisterDescriptors];  // 0: the control register
  ClockSourceStruc* clock_sources[kCardClockSources];
  std::uint32_t fallback;
  std::int32_t interrupt_disable_depth;  // changed synchronised with the interrupt (the interrupt lock)
  std::uint32_t interrupt_count;    // whole: raised by the interrupt routine (release), read by the interrupt check
  std::uint32_t dpc_queued;         // whole (seq_cst): set by the interrupt routine, cleared by the DPC
  std::uint32_t merged_interrupts;  // whole (relaxed): the interrupt routine's count
  GroupStruc* groups[kCardGroups];
  // Receives ring frames as 16-bit stereo for metering idle inputs; used by this
  // card's transfer pass alone.
  std::uint8_t* meter_scratch;
  // All zero, never written: the source of every silence the card writes.
  std::uint8_t* silence_scratch;
  // One ring's bytes on their way back into the ring; the requests' alone.
  std::uint8_t* ring_scratch;
  char16_t bitstream_name[kBitstreamNameUnits];
  void* os_context;        // the frame's driver-wide record
  void* interrupt_object;  // null while the interrupt is not connected
  SpinLock interrupt_lock;  // the interrupt object's: held by the interrupt routine and synchronised writes
  // PasInit completed and counted the card in NumCards; PasDone uncounts only
  // such a card, so a partial tree leaves the count alone.
  std::uint32_t counted;
  // EnableCard tested the card's memory and set its groups up: from then on a
  // configuration change may route its clocks and program its codecs.
  std::uint32_t came_up;
};

// The group's start, pause and reset routines of the hardware layer.
struct GroupHandlerTable {
  GroupHandler InitGroup;
  GroupHandler ReInitGroup;
  GroupHandler EnablePlay;
  GroupHandler DisablePlay;
  GroupHandler EnableRecord;
  GroupHandler DisableRecord;
  GroupHandler EnableRecAndPlay;
  GroupHandler DisableRecAndPlay;
};

struct GroupResetTable {
  GroupHandler ResetDevGroup;
  GroupHandler ResetInpDevs;
  GroupHandler ResetOutDevs;
};

// How a position is cut from the position register: ((value AND mask) >> right)
// << left gives frames.
struct CounterDesc {
  std::uint32_t mask;
  std::uint32_t left_shift;
  std::uint32_t right_shift;
};

// Each field shared by the requests and the transfer pass says how both reach
// it: under a lock (group lock before a transfer lock, as everywhere) or as a
// whole value (atomic, with the order given). Fields without a note are the
// requests' alone (the driver mutex serialises them) or fixed after PasInit.
struct GroupStruc {
  RecordHeader header;
  // What the transfer pass touches on every interrupt comes first.
  std::uint32_t active;  // the transfer serves the group; whole (release/acquire)
  std::uint32_t playing;  // whole: written seq_cst, read acquire, and seq_cst once the pass count is odd
  std::uint32_t recording;  // whole (release/acquire) before the group lock; written under it
  std::uint32_t PlaySync;  // whole (relaxed)
  std::uint32_t RemoveDc;  // whole (relaxed), written under the group lock
  std::uint32_t input_meter_count;  // whole (relaxed) before the group lock; written under it
  std::uint32_t output_meter_count;  // whole (relaxed)
  std::uint32_t frame_mask;  // ring frames - 1; every ring difference is masked with it
  std::uint32_t ring_frames;  // 2048 analog, 1024 S/PDIF
  std::uint32_t bytes_per_frame;
  // Transfer bookkeeping.
  std::uint32_t play_counter;  // the play pass's own; requests touch it only while no pass plays
  std::uint32_t play_counter_base;  // whole (relaxed), bracketed by the pass count
  std::uint32_t frames_played;  // the play pass's own, as play_counter
  // Odd while a transfer pass serves the play side (from before it looks
  // whether the group plays): a position read that saw it change reads again,
  // and a request that stops the group waits for it to be even. Whole.
  std::uint32_t play_pass;
  std::uint32_t record_counter;  // under the group lock
  std::uint32_t record_counter_base;  // under the group lock
  std::uint32_t record_position;  // under the group lock
  std::uint32_t frames_recorded;  // under the group lock
  std::uint32_t output_count;
  std::uint32_t input_count;
  // Taken by the record side of the transfer and by the input requests.
  SpinLock group_lock;
  CardStruc* card;
  DevStruc* outputs[kMaxGroupDevices];
  DevStruc* inputs[kMaxGroupDevices];
  SampleConverter silence_writer;  // the group's 16-bit stereo to-card converter
  SampleConverter meter_reader;    // the group's 16-bit stereo from-card converter
  // A ring's 32-bit words as they are, toward the card in the bursts the card
  // wants: what turns a paused output's ring.
  SampleConverter ring_word_writer;
  // The rest.
  std::uint8_t index;  // 0 analog, 1 S/PDIF
  std::uint32_t open_device_count;
  std::uint32_t GroupSync;
  std::uint32_t RecSync;
  // Play state (the requests' alone).
  std::uint32_t play_paused;
  std::uint32_t play_prepared;
  std::uint32_t play_start_pending;
  std::uint32_t running_outputs;
  // Record state, changed under the group lock.
  std::uint32_t record_prepared;
  std::uint32_t record_start_pending;
  std::uint32_t record_stopped;
  std::uint32_t running_inputs;
  // Host formats and rates the group accepts.
  std::uint32_t min_bytes_per_sample;
  std::uint32_t max_bytes_per_sample;
  std::uint32_t min_rate;
  std::uint32_t max_rate;
  // Layout of a frame in the card ring.
  std::uint32_t card_bytes_per_sample;
  std::uint32_t card_channels;
  CounterDesc record_counter_desc;
  CounterDesc play_counter_desc;
  GroupHandlerTable handlers;
  GroupResetTable reset_handlers;
  std::uint16_t parameter9_shadow;
  VolumeBlock* volume_block;  // analog group only
};

struct DevStruc {
  RecordHeader header;
  // What the transfer pass touches on every interrupt comes first, close
  // together.
  // Held by the transfer while it serves the device, and by the device reset.
  // The fields below up to the ring base are changed under it (for inputs
  // also under the group lock, which the record pass holds around them).
  SpinLock transfer_lock;
  std::uint32_t running;  // under the transfer lock
  std::uint32_t paused;  // outputs: paused; inputs: stopped; under the transfer lock
  std::uint32_t filled;  // the ring got its silence since the open or the last reset; under the transfer lock
  std::uint32_t position;  // frames played or recorded since the last reset; under the transfer lock
  std::uint32_t block_align;  // bytes per frame of the client format
  // Ring bookkeeping. Outputs: where the next client frames go, how many may be
  // written there before reaching the hardware's play position, and where
  // silence goes when nothing is queued. Inputs: where the next recorded frames
  // are read and how many are waiting there. Under the transfer lock.
  std::int32_t transfer_count;
  std::uint8_t* write_pointer;
  std::uint8_t* silence_pointer;
  std::uint8_t* ring_base;
  GroupStruc* group;
  SampleConverter converter;
  TransferRoutine transfer_routine;  // TransToCard or TransFromCard
  SampleScanner peak_finder;
  SampleScanner dc_finder;
  DcRemover dc_remover;
  DcState* dc_state;  // analog inputs only
  BufferQueue pending_queue;
  BufferQueue played_queue;  // outputs only
  // The rest.
  std::uint8_t direction;  // kDirectionInput or kDirectionOutput
  std::uint32_t index;     // position in the group's input or output list
  std::uint32_t first_channel;
  std::uint32_t open;
  std::uint32_t pitched;
  ClockSourceStruc* clock_source;
  DeviceOpenRoutine open_routine;
  DeviceCloseRoutine close_routine;
  ShortString<kDeviceNameMax> name;
  char16_t bitstream_name[kBitstreamNameUnits];  // S/PDIF devices only
  LevelSlot level_slots[kLevelSlots];
  // Who enabled each slot in use (the frame's file object of the request); only
  // the same holder reads or disables it. Set and read by requests alone.
  const void* level_owners[kLevelSlots];
  ListEntry instance_list;
  std::uint8_t MonitorMode;
  std::uint32_t MuteWaveOutOnMon;
  std::uint16_t SavedOutMute[2];
};

struct ClockSourceStruc {
  RecordHeader header;
  std::uint32_t id;
  char name[kClockSourceNameChars];  // zero-terminated
  CardStruc* card;
  std::uint32_t rate_count;
  std::uint32_t rate_list[kMaxSourceRates];
  std::uint32_t min_rate;
  std::uint32_t max_rate;
  std::uint32_t continuous;
  std::uint32_t default_rate;
  std::uint32_t synced;
  std::uint32_t nominal_rate;
  std::uint32_t programmed_rate;
  std::uint32_t pitch;  // 16.16
  std::uint32_t open_count;
  std::uint32_t bound_count;
  DevStruc* bound_devices[kDevicesPerCard];
  SetRateHandler set_rate;
  RateMeasure measure_rate;
};

}  // namespace zel44::core
