#pragma once
// The machine's control interface: what tests, tools and the installer ask of the
// virtual PC. Two implementations: the machine's own (a test hosting the machine in
// its process) and RemoteControl (over the machine's socket, control_client.h).
//
// Times are machine time in nanoseconds. Nothing here includes the kernel model or
// the program-side headers, so a test may use both this and <windows.h>.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/card/simulated_card.h"

namespace zel44::machine {

enum class ClockMode { Real, Manual };
enum class BoxMode { AnswerAtOnce, Hold };

struct TimedWait {
  std::uint32_t pid = 0;     // 0: a wait of the kernel
  std::uint32_t thread = 0;  // the program's thread id
  std::int64_t deadline = 0;
  bool passive = false;      // a deadline that never moves the manual clock
};

struct Box {
  enum class State { Shown, Answered, Removed, Presented };
  std::uint64_t id = 0;
  std::int64_t time = 0;  // machine time it appeared
  std::uint32_t pid = 0;
  std::string program;
  std::uint32_t thread = 0;
  std::uint32_t style = 0;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  State state = State::Shown;
  int result = 0;
};

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string program;
  std::size_t handles = 0;
  std::size_t threads = 0;
  std::size_t pending_requests = 0;
  // Requests of the process that reached the machine, by the protocol's kind.
  std::uint64_t requests = 0;
};

struct KernelCounts {
  std::uint64_t pool_blocks = 0;
  std::uint64_t pool_bytes = 0;
  std::uint64_t kernel_handles = 0;
  std::uint64_t file_objects = 0;
  std::uint64_t breaches = 0;  // verifier reports since boot
  std::uint64_t real_sleeps = 0;
  std::uint64_t real_waits = 0;
  std::uint64_t dpc_runs = 0;  // DPCs run since boot
};

struct ServiceInfo {
  std::string name;
  std::uint32_t state = 0;  // SERVICE_STOPPED 1, SERVICE_STOP_PENDING 3, SERVICE_RUNNING 4
  bool marked_for_delete = false;
  std::uint32_t open_handles = 0;
};

// A registry value for the control interface: REG_DWORD, REG_SZ (UTF-8 here, UTF-16 in
// the registry) or REG_BINARY.
struct RegistryValue {
  std::uint32_t type = 4;
  std::uint32_t dword = 0;
  std::string text;
  std::vector<std::uint8_t> binary;
  static RegistryValue Dword(std::uint32_t v) { return {4, v, {}, {}}; }
  static RegistryValue String(std::string s) { return {1, 0, std::move(s), {}}; }
  static RegistryValue Binary(std::vector<std::uint8_t> b) { return {3, 0, {}, std::move(b)}; }
};

// What the kernel model fails at the next boot (the kernel's own failure injection).
struct KernelInjection {
  enum class Kind { PoolNth, PoolTag, FileOpen, FileRead, CreateDevice, ConnectInterrupt, ResourceAssignment };
  Kind kind = Kind::PoolNth;
  std::uint64_t number = 0;  // the n-th allocation; a pool tag; the card's index for resources
  std::string name;          // a file or device name
  std::uint32_t status = 0;  // the NTSTATUS to fail with
};

// A condition advance_until waits for, as the socket can carry it.
struct Condition {
  enum class Kind { BoxesShown, TimedWaits, ProcessesAtMost, ProcessesAtLeast };
  Kind kind = Kind::BoxesShown;
  std::uint64_t count = 0;
};

class Control {
 public:
  virtual ~Control() = default;

  // ---- the clock
  virtual ClockMode clock_mode() = 0;
  virtual std::int64_t now() = 0;
  // Manual clock: moves time by `ns`, event by event, settling after each (the card
  // plays, its interrupts and DPCs run, every program has answered). Returns once time
  // is there and the machine has settled.
  virtual void advance(std::int64_t ns) = 0;
  // The same in steps until the condition holds or `ns` have passed; whether it held.
  virtual bool advance_until(std::int64_t ns, const Condition& condition) = 0;
  // Held: only advance() moves time; free: timed waits that nothing satisfies move it
  // once the machine has settled. Kept over restarts.
  virtual void hold(bool held) = 0;
  // Returns once the machine has settled (at once on the real clock).
  //
  // advance, advance_until and wait_settled throw std::runtime_error naming what kept the
  // machine busy (busy shares, program threads that run outside any wait) when a step
  // does not settle within 30 s of real time; advance and advance_until throw
  // std::logic_error on the real clock. A test whose own thread is a program of the
  // machine counts as idle while it waits in these calls.
  virtual void wait_settled() = 0;
  virtual std::vector<TimedWait> timed_waits() = 0;

  // ---- the desktop
  virtual std::vector<Box> boxes() = 0;
  virtual bool answer_box(std::uint64_t id, int result) = 0;
  virtual void set_box_mode(BoxMode mode) = 0;

  // ---- cards (index from 0); next_boot keeps the setting for the next boot instead
  virtual void set_card_faults(int card, const card::CardFaults& faults, bool next_boot) = 0;
  virtual void set_analog_source(int card, int pair, card::InputSource slot, const card::AudioSource& source) = 0;
  virtual void set_spdif_source(int card, const card::AudioSource& source) = 0;
  virtual bool capture_to_wav(int card, int output, const std::string& path) = 0;
  // The card's interrupt line does not reach the host for `ns` of machine time.
  virtual void stall_interrupt(int card, std::int64_t ns) = 0;
  virtual void set_next_boot_cards(int cards) = 0;
  virtual void add_next_boot_injection(const KernelInjection& injection) = 0;

  // ---- the machine
  virtual void restart() = 0;
  virtual void shutdown() = 0;
  virtual void logon() = 0;

  // ---- inspection
  virtual std::vector<ProcessInfo> processes() = 0;
  virtual KernelCounts kernel_counts() = 0;
  virtual std::vector<ServiceInfo> services() = 0;

  // ---- registry and named events, as a test prepares and checks them. Paths are
  // below "\Registry\Machine" ("SYSTEM\CurrentControlSet\Services\NtTest").
  virtual void set_value(const std::string& key, const std::string& name, const RegistryValue& value) = 0;
  virtual std::optional<RegistryValue> value(const std::string& key, const std::string& name) = 0;
  virtual bool key_exists(const std::string& key) = 0;
  virtual std::vector<std::string> subkeys(const std::string& key) = 0;
  virtual std::vector<std::string> value_names(const std::string& key) = 0;
  virtual bool delete_tree(const std::string& key) = 0;
  // Sets a named event of "\BaseNamedObjects"; false when no such event exists.
  virtual bool signal_event(const std::string& name) = 0;
  // Whether a named event exists (some handle to it is open).
  virtual bool event_exists(const std::string& name) = 0;
};

}  // namespace zel44::machine
