#include "platform/machine/process.h"

#include <random>

namespace zel44::machine {

namespace {

// A process's handle values lie in a range of their own (serial << 32), so that
// another process's value is no handle of it.
std::uintptr_t first_handle(std::uint32_t serial) { return (static_cast<std::uintptr_t>(serial) << 32) | 0x100; }

bool is_error(std::uint32_t status) { return (status >> 30) == 3; }

}  // namespace

Process::Process(std::uint32_t s, pid_t p, std::string name, const Limits& l)
    : serial(s), pid(p), program(std::move(name)), limits(l), client(first_handle(s)) {
  std::random_device random;
  for (std::size_t i = 0; i < token.size(); i += 4) {
    const std::uint32_t v = random();
    for (std::size_t k = 0; k < 4; ++k) token[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

Process::~Process() = default;

// Read without the kernel's writes being ordered against it: the bytes are copied as
// they stand and sent again when they change (the kernel's later writes, up to its
// completion, whose batch is built after the request is seen done).
__attribute__((no_sanitize("thread"))) void diff_direct(std::uint64_t request, const std::vector<std::uint8_t>& shadow,
                                                        std::vector<std::uint8_t>& pushed,
                                                        std::vector<protocol::Update>& out) {
  const volatile std::uint8_t* s = shadow.data();
  const std::size_t n = shadow.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] == pushed[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && s[j] != pushed[j]) ++j;
    protocol::Update u;
    u.type = protocol::Update::DirectBytes;
    u.request = request;
    u.offset = static_cast<std::uint32_t>(i);
    u.data.resize(j - i);
    for (std::size_t k = i; k < j; ++k) {
      u.data[k - i] = s[k];
      pushed[k] = u.data[k - i];
    }
    out.push_back(std::move(u));
    i = j;
  }
}

protocol::Batch Process::collect() {
  protocol::Batch batch;
  std::lock_guard lock(mutex);
  for (auto it = pending.begin(); it != pending.end();) {
    PendingIo& p = **it;
    const bool done = p.request->done();
    if (p.direct) diff_direct(p.id, p.shadow, p.pushed, batch.updates);
    if (!done) {
      ++it;
      continue;
    }
    protocol::Update u;
    u.type = protocol::Update::Completion;
    u.request = p.id;
    u.status = static_cast<std::uint32_t>(p.request->status());
    u.information = p.request->information();
    if (!p.direct && !is_error(u.status)) {
      const std::size_t n = std::min<std::size_t>(u.information, p.shadow.size());
      u.data.assign(p.shadow.begin(), p.shadow.begin() + static_cast<std::ptrdiff_t>(n));
    }
    batch.updates.push_back(std::move(u));
    pending_bytes -= p.shadow.size();
    it = pending.erase(it);
  }
  if (!batch.updates.empty()) batch.seq = ++last_seq_;
  batch.required = last_seq_;
  return batch;
}

std::vector<std::unique_ptr<PendingIo>> Process::take_pending() {
  std::lock_guard lock(mutex);
  std::vector<std::unique_ptr<PendingIo>> out;
  for (auto& p : pending) {
    if (!p->request->done()) out.push_back(std::move(p));
  }
  pending.clear();
  pending_bytes = 0;
  return out;
}

}  // namespace zel44::machine
