/*
 * Fixes the command numbers and record layouts that both ends of the control socket use. Each
 * record names its members to a visitor in one fields method, which serves for writing and for
 * reading, so the two can't differ in order or width. Members that need another type on the wire
 * are copied to a local, visited and copied back; this keeps the value on writing and stores the
 * decoded one on reading. A message body is Args alone, a single record, or a WithList with the
 * numbers first.
 */
#pragma once
// The control interface on the socket: one command per request, its arguments and
// results as field lists (protocol/codec.h), shared by the machine's server side and
// RemoteControl.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/control.h"
#include "platform/machine/protocol/codec.h"

namespace zel44::machine::wire {

// The values are part of the protocol. Each group starts at a number of its own, so a command
// added at the end of a group leaves the later groups as they are, while one put in the middle
// shifts its followers: Advance is 3 and AnswerBox 21, and both ends must agree on that.
enum class Command : std::uint32_t {
  ClockMode = 1, Now, Advance, AdvanceUntil, Hold, WaitSettled, TimedWaits,
  Boxes = 20, AnswerBox, SetBoxMode,
  SetCardFaults = 30, SetAnalogSource, SetSpdifSource, CaptureToWav, StallInterrupt, NextBootCards, NextBootInjection,
  Restart = 50, Shutdown, Logon,
  Processes = 60, KernelCounts, Services,
  SetValue = 70, Value, KeyExists, Subkeys, ValueNames, DeleteTree, SignalEvent, EventExists,
};

// Arguments and results that are numbers and texts.
struct Args {
  // The command decides what each one means. All five are visited every time, so unused ones
  // travel as 0 or empty.
  std::uint64_t a = 0, b = 0, c = 0;
  std::string s1, s2;
  template <typename V>
  void fields(V& v) {
    v.u64(a);
    v.u64(b);
    v.u64(c);
    v.str8(s1, 64 * 1024);
    v.str8(s2, 64 * 1024);
  }
};

struct TimedWaitRecord {
  TimedWait w;
  template <typename V>
  void fields(V& v) {
    std::uint64_t deadline = static_cast<std::uint64_t>(w.deadline), passive = w.passive;
    v.u32(w.pid);
    v.u32(w.thread);
    v.u64(deadline);
    v.u64(passive);
    w.deadline = static_cast<std::int64_t>(deadline);
    w.passive = passive != 0;
  }
};

struct BoxRecord {
  Box b;
  template <typename V>
  void fields(V& v) {
    std::uint64_t time = static_cast<std::uint64_t>(b.time);
    // The casts keep the bits, so a negative result survives the trip: -1 travels as 4294967295
    // and comes back as -1.
    std::uint32_t state = static_cast<std::uint32_t>(b.state), result = static_cast<std::uint32_t>(b.result);
    v.u64(b.id);
    v.u64(time);
    v.u32(b.pid);
    v.str8(b.program, 4096);
    v.u32(b.thread);
    v.u32(b.style);
    v.str8(b.caption, 64 * 1024);
    v.str8(b.text, 64 * 1024);
    v.u32(state);
    v.u32(result);
    b.time = static_cast<std::int64_t>(time);
    b.state = static_cast<Box::State>(state);
    b.result = static_cast<int>(result);
  }
};

struct ProcessRecord {
  ProcessInfo p;
  template <typename V>
  void fields(V& v) {
    // Passed through 64-bit locals, so the layout doesn't depend on the width of the members' own
    // types.
    std::uint64_t handles = p.handles, threads = p.threads, pending = p.pending_requests;
    v.u32(p.pid);
    v.str8(p.program, 4096);
    v.u64(handles);
    v.u64(threads);
    v.u64(pending);
    v.u64(p.requests);
    p.handles = handles;
    p.threads = threads;
    p.pending_requests = pending;
  }
};

struct CountsRecord {
  KernelCounts c;
  template <typename V>
  void fields(V& v) {
    v.u64(c.pool_blocks);
    v.u64(c.pool_bytes);
    v.u64(c.kernel_handles);
    v.u64(c.file_objects);
    v.u64(c.breaches);
    v.u64(c.real_sleeps);
    v.u64(c.real_waits);
    v.u64(c.dpc_runs);
  }
};

struct ServiceRecord {
  ServiceInfo s;
  template <typename V>
  void fields(V& v) {
    std::uint32_t marked = s.marked_for_delete;
    v.str8(s.name, 4096);
    v.u32(s.state);
    v.u32(marked);
    v.u32(s.open_handles);
    s.marked_for_delete = marked != 0;
  }
};

struct StringRecord {
  std::string s;
  template <typename V>
  void fields(V& v) {
    v.str8(s, 64 * 1024);
  }
};

struct ValueRecord {
  // 0 in the reply to Value means that there is no such value. For SetValue the server reads only
  // the value and ignores this.
  std::uint32_t found = 0;
  RegistryValue value;
  template <typename V>
  void fields(V& v) {
    v.u32(found);
    v.u32(value.type);
    // The number, the text and the bytes are all sent whatever the type is, so the layout is the
    // same for every value.
    v.u32(value.dword);
    v.str8(value.text, 64 * 1024);
    v.bytes(value.binary, 1 << 20);
  }
};

struct FaultsRecord {
  card::CardFaults f;
  template <typename V>
  void fields(V& v) {
    // One bit for each of six on/off faults, and a seventh for whether bad_memory_offset is set.
    // fpga_never_ready and ticks_dead together give 1 + 8 = 9. The bits must match the tests
    // further down.
    std::uint32_t flags = (f.fpga_never_ready ? 1u : 0u) | (f.counters_stopped ? 2u : 0u) |
                          (f.interrupt_line_dead ? 4u : 0u) | (f.ticks_dead ? 8u : 0u) |
                          (f.bridge_control_reads_zero ? 16u : 0u) | (f.acknowledge_ignored ? 32u : 0u) |
                          (f.bad_memory_offset ? 64u : 0u);
    std::uint64_t delay = static_cast<std::uint64_t>(f.fpga_ready_delay_ns);
    std::uint64_t stall = static_cast<std::uint64_t>(f.interrupt_stalled_until_ns);
    // An absent offset and an offset of 0 both send 0 here; only the bit 64 in flags tells them
    // apart.
    std::uint32_t offset = f.bad_memory_offset.value_or(0), value = f.bad_memory_value;
    v.u32(flags);
    v.u64(delay);
    v.u64(stall);
    v.u32(offset);
    v.u32(value);
    f.fpga_never_ready = flags & 1u;
    f.counters_stopped = flags & 2u;
    f.interrupt_line_dead = flags & 4u;
    f.ticks_dead = flags & 8u;
    f.bridge_control_reads_zero = flags & 16u;
    f.acknowledge_ignored = flags & 32u;
    if (flags & 64u) {
      f.bad_memory_offset = offset;
    } else {
      // Clears an offset that the record held before decoding, so that absent on the wire means
      // absent here.
      f.bad_memory_offset.reset();
    }
    f.bad_memory_value = static_cast<std::uint8_t>(value);
    f.fpga_ready_delay_ns = static_cast<std::int64_t>(delay);
    f.interrupt_stalled_until_ns = static_cast<std::int64_t>(stall);
  }
};

// An audio source the socket can carry: silence, a tone, a WAV file or a loopback.
struct SourceRecord {
  std::uint32_t kind = 0;  // card::AudioSource::Kind
  // The kind decides which of these count: source_of reads hz and level for a tone, output for a
  // loopback, path and loop for a WAV file. The others travel too and are ignored.
  std::uint32_t hz = 0;
  std::uint64_t level = 0;  // the bits of a double
  std::uint32_t output = 0;
  std::string path;
  std::uint32_t loop = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(kind);
    v.u32(hz);
    v.u64(level);
    v.u32(output);
    v.str8(path, 4096);
    v.u32(loop);
  }
  static double to_double(std::uint64_t bits) {
    double d = 0;
    // Copies the bits and doesn't convert the number, so each level arrives exactly; 1.0 travels
    // as 0x3FF0000000000000. memcpy does this without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  static std::uint64_t to_bits(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof d);
    return bits;
  }
};

// A command's whole argument or result: the numbers, then the records.
template <typename Record>
struct WithList {
  Args args;
  std::vector<Record> items;
  template <typename V>
  void fields(V& v) {
    // Comes first, so the numbers and texts lie at the start just as in a plain Args. Replies that
    // are only a list, such as the one to Boxes, leave them at 0 and empty.
    args.fields(v);
    v.list(items, 1 << 20);
  }
};

}  // namespace zel44::machine::wire
