#pragma once
// A program connected to the machine, as the machine keeps it: its kernel side (one
// KernelClient: handles, threads, events, keys), its threads with their connections,
// its pending overlapped requests with the machine's copies of their buffers, and the
// numbered updates it is handed.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine/limits.h"
#include "platform/machine/protocol/messages.h"
#include "platform/nt/kernel_client.h"

namespace zel44::machine {

struct ThreadRecord {
  std::uint32_t id = 0;
  std::uint32_t os_thread = 0;
  nt::KernelClient::ThreadId kthread = 0;
  nt::WaitAbort abort;  // the stand-in of TerminateThread aborts its waits
  std::atomic<bool> terminated{false};
  std::atomic<std::uint32_t> terminate_code{0};
  // Guarded by the process's mutex.
  bool connected = false;
  bool ended = false;
  bool idle = false;           // marked idle by its layer
  std::uint64_t share = 0;     // the busy share it holds while it runs (manual clock; settling.h), or 0
  bool in_wait = false;
  bool timed_wait = false;
  bool passive_wait = false;
  std::int64_t deadline = 0;
  int fd = -1;
};

// An overlapped request that pends. The kernel works on `shadow` (a direct request's
// output buffer, as the program sent it; a buffered request's output); `pushed` is what
// the program holds of a direct buffer, so that only bytes the kernel wrote are sent.
struct PendingIo {
  std::uint64_t id = 0;
  std::shared_ptr<nt::IoRequest> request;
  bool direct = false;
  std::vector<std::uint8_t> shadow;
  std::vector<std::uint8_t> pushed;
};

class Process {
 public:
  Process(std::uint32_t serial, pid_t pid, std::string program, const Limits& limits);
  ~Process();

  const std::uint32_t serial;
  const pid_t pid;
  const std::string program;
  const Limits limits;
  std::array<std::uint8_t, protocol::kTokenBytes> token{};
  nt::KernelClient client;
  std::atomic<bool> ending{false};
  std::atomic<std::uint64_t> requests{0};

  std::mutex mutex;  // guards everything below, the thread records' guarded fields, the pending requests
  int fd = -1;       // the process's own connection
  std::map<std::uint32_t, std::shared_ptr<ThreadRecord>> threads;
  std::vector<std::unique_ptr<PendingIo>> pending;  // in the order they were sent
  std::map<void*, bool> overlapped_files;           // file handles opened for overlapped use
  std::size_t pending_bytes = 0;
  bool main_thread_used = false;  // the kernel client's main thread went to the first thread

  // The updates of the process's pending requests since the last batch: bytes the
  // kernel wrote into direct buffers, completions. Completed requests leave `pending`.
  protocol::Batch collect();
  // Takes the pending requests that have not completed (a process that ends): their
  // buffers must live until the kernel has completed them.
  std::vector<std::unique_ptr<PendingIo>> take_pending();

 private:
  std::uint64_t last_seq_ = 0;  // mutex
};

// Appends DirectBytes updates for the bytes of `shadow` that differ from `pushed`, and
// brings `pushed` up to date. The kernel may still be writing `shadow` (a pending
// request's buffer, on another processor); what it writes later comes in a later batch.
void diff_direct(std::uint64_t request, const std::vector<std::uint8_t>& shadow, std::vector<std::uint8_t>& pushed,
                 std::vector<protocol::Update>& out);

}  // namespace zel44::machine
