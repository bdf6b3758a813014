/*
 * Brings the machine up, runs programs against it and takes it down again. start() claims the
 * directory, boots, opens the socket and does the log-on, while shutdown() leads to go_down();
 * both serialise on boot_mutex. boot() builds the kernel, then the cards, then the services, and
 * go_down() starts with the programs and ends with the kernel, because each layer uses the one
 * below it. The log, socket, directory lock and queued faults live in Impl outside the kernel, so
 * one Machine can boot several times.
 */
#include "platform/machine/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/card/card_device.h"
#include "platform/machine/control_local.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/utf.h"
#include "platform/machine/registry_access.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/settling.h"
#include "platform/nt/system_files.h"
#include "platform/nt/verifier.h"

namespace zel44::machine {

namespace {

// The keys a fresh system has, which programs open without creating them.
constexpr const char* kNewMachineKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Userinstallable.drivers",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
};
// Also listed in kNewMachineKeys, so each boot sees to it before do_logon() opens it.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::filesystem::path root_of(const MachineOptions& options) {
  return options.root.empty() ? default_machine_directory() : options.root;
}

}  // namespace

// The initialisers read the member options because o has been moved from; options is declared
// first and so is already filled. The desktop gets a callback instead of a clock, since no kernel
// exists yet and each boot makes a new one.
Machine::Impl::Impl(MachineOptions o)
    : options(std::move(o)),
      dir(root_of(options)),
      peer_uid(options.peer_uid.value_or(::getuid())),
      desktop(log, [this] { return now(); }) {
  desktop.set_mode(options.boxes);
  control = std::make_unique<LocalControl>(*this);
  programs = std::make_unique<Programs>(log, dir.root());
  // One plan for each of the 4 cards that start() allows; boot() indexes this by card number.
  card_plans.resize(4);
}

// Defined here because destroying the unique_ptr needs LocalControl as a complete type, and
// machine_impl.h only declares it.
Machine::Impl::~Impl() = default;

// Machine time, or 0 while there is no kernel: before the first boot and after go_down().
std::int64_t Machine::Impl::now() {
  nt::Kernel* k = kernel.get();
  return k != nullptr ? k->clock().now() : 0;
}

// Yields 1000, 1004, 1008 and so on. The atomic add gives concurrent callers different ids, and
// boot() does not start the count again.
std::uint32_t Machine::Impl::next_thread_id() { return thread_ids.fetch_add(4); }

// ------------------------------------------------------------------- boot

void Machine::Impl::write_new_machine_keys() {
  for (const char* key : kNewMachineKeys) kernel->registry().create_path(machine_path(key), false);
}

// Needs boot_mutex held exclusively. The injections are set before cards are plugged and services
// started, so that they can strike during this very boot.
void Machine::Impl::boot() {
  nt::KernelOptions ko;
  ko.clock = options.clock == ClockMode::Manual ? nt::KernelOptions::ClockKind::Manual
                                                : nt::KernelOptions::ClockKind::Real;
  ko.hive_path = dir.hive();
  ko.system_root = dir.windows();
  kernel = std::make_unique<nt::Kernel>(ko);
  // The host's hold outlives the kernel it was set on, so each new manual clock takes it over.
  if (nt::ManualClock* clock = kernel->manual_clock()) clock->hold(clock_held);
  // The steady-clock reading at machine time 0. With the steady clock at 5,000,000 ns and the
  // machine clock at 200,000 this gives 4,800,000; adding a machine time to it gives the steady
  // time again.
  boot_monotonic = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count() -
                   kernel->clock().now();
  log.set_clock([this] { return now(); });
  // A count set for the next boot wins once, even when it is 0. Going back to -1 lets the
  // following boot use options.cards.
  const int card_count = next_boot_cards >= 0 ? next_boot_cards : options.cards;
  next_boot_cards = -1;
  log.line("boot: " + std::to_string(card_count) + " card(s), " +
           (options.clock == ClockMode::Manual ? "manual" : "real") + " clock, machine directory " + dir.root().string());
  write_new_machine_keys();
  // What the kernel fails at this boot.
  for (const KernelInjection& i : next_injections) {
    const auto status = static_cast<NTSTATUS>(i.status);
    switch (i.kind) {
      case KernelInjection::Kind::PoolNth: kernel->pool().fail_nth_allocation(i.number); break;
      case KernelInjection::Kind::PoolTag: kernel->pool().fail_tag(static_cast<ULONG>(i.number)); break;
      case KernelInjection::Kind::FileOpen: kernel->files().fail_open(protocol::utf16_of(i.name), status); break;
      case KernelInjection::Kind::FileRead: kernel->files().fail_read(protocol::utf16_of(i.name), status); break;
      case KernelInjection::Kind::CreateDevice: kernel->io().fail_create_device(protocol::utf16_of(i.name), status); break;
      case KernelInjection::Kind::ConnectInterrupt: kernel->interrupts().fail_next_connect(status); break;
      case KernelInjection::Kind::ResourceAssignment:
        // Cards are plugged at 3 and up, as in plug() below, so number 1 means the second card, at
        // 4.
        kernel->pci().fail_resource_assignment(0, 3 + static_cast<unsigned>(i.number), status);
        break;
    }
  }
  // Used up by this boot; the next one starts without them unless they are queued again.
  next_injections.clear();
  for (int i = 0; i < card_count; ++i) {
    auto device = std::make_shared<card::CardDevice>();
    card::SimulatedCard& c = device->card();
    // Card faults hold for one boot too: the card receives them, then the plan is emptied.
    c.set_faults(card_plans[static_cast<std::size_t>(i)].faults);
    card_plans[static_cast<std::size_t>(i)].faults = {};
    if (options.loopback) {
      for (int pair = 0; pair < card::kAnalogPairs; ++pair) {
        c.set_analog_source(pair, card::InputSource::Line, card::AudioSource::loopback(pair));
      }
      c.set_spdif_source(card::AudioSource::loopback(card::kSpdifOutput));
    }
    if (!options.capture.empty()) {
      std::filesystem::create_directories(options.capture);
      for (int output = 0; output < card::kOutputCount; ++output) {
        const std::string file = (options.capture / ("card" + std::to_string(i) + "-output" + std::to_string(output) + ".wav")).string();
        std::string why;
        // A capture that cannot begin is only logged, and the card is still plugged in.
        if (!c.capture_to_wav(output, file, &why)) log.line("capture " + file + ": " + why);
      }
    }
    // Plugged only when its faults, inputs and captures are set, and before the services start, so
    // a driver's entry meets a finished card.
    kernel->pci().plug(0, 3 + static_cast<unsigned>(i), device);
    cards.push_back(device);
  }
  services = std::make_unique<ServiceManager>(*kernel, log);
  services->delete_marked();
  // The boot's own thread runs the drivers' entries.
  nt::take_part_in_settling(true);
  // The two pairs nest: the busy share is taken after joining the settling and given back before
  // leaving it.
  const std::uint64_t boot_share = nt::add_busy_share();
  services->start_boot_services();
  nt::remove_busy_share(boot_share);
  nt::take_part_in_settling(false);
  // Set last: until here running() is false, and an exception on the way leaves it so.
  up.store(true);
  log.line("boot done");
}

// Collects the command lines first and starts them afterwards, so the key is no longer held open
// while programs start. An entry that cannot be started is logged and the next one is tried.
void Machine::Impl::do_logon() {
  std::vector<std::pair<std::string, std::string>> programs_to_start;
  {
    nt::Registry& registry = kernel->registry();
    nt::Registry::KeyRef run;
    if (!NT_SUCCESS(registry.open(nullptr, machine_path(kRunKey), run))) return;
    std::u16string name;
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    for (ULONG i = 0; NT_SUCCESS(registry.enum_value(run, i, name, type, data)); ++i) {
      // Values of other types are not taken as command lines.
      if (type != 1 && type != 2) continue;
      // Whole UTF-16 units only: 9 bytes give 4 units, and the copy takes 8 bytes, staying inside
      // data. Trailing nulls are cut below, or they would stick to the last word of the line.
      std::u16string text(data.size() / 2, u'\0');
      std::memcpy(text.data(), data.data(), text.size() * 2);
      while (!text.empty() && text.back() == 0) text.pop_back();
      programs_to_start.emplace_back(protocol::utf8_of(name), protocol::utf8_of(text));
    }
  }
  log.line("log-on: " + std::to_string(programs_to_start.size()) + " program(s) of the Run key");
  for (const auto& [name, line] : programs_to_start) {
    std::vector<std::string> words = split_command_line(line);
    if (words.empty()) continue;
    const std::string file = words.front();
    words.erase(words.begin());
    std::optional<std::filesystem::path> found;
    // Only a bare name is looked up, without regard to case. A name with a slash, backslash or
    // colon leaves found empty and ends in the log line below.
    if (file.find_first_of("/\\:") == std::string::npos) {
      std::error_code e;
      // With the error code, a system directory that cannot be opened gives an empty listing, not
      // an exception.
      for (const auto& entry : std::filesystem::directory_iterator(dir.system(), e)) {
        if (protocol::equal_folded(entry.path().filename().string(), file)) found = entry.path();
      }
    }
    if (!found || ::access(found->c_str(), X_OK) != 0) {
      log.line("log-on: " + name + " = \"" + escape_controls(line) + "\": no such program in the system directory");
      continue;
    }
    std::string why;
    Program p = programs->start(*found, words, ProgramOptions{}, &why);
    log.line(p.valid() ? "log-on: started " + found->filename().string() + " as process " + std::to_string(p.pid())
                       : "log-on: " + found->filename().string() + " could not be started: " + why);
  }
}

// Needs boot_mutex held exclusively and a booted kernel. Programs get a notice and the grace
// period, then are ended by force; only after that do services, cards and kernel go.
void Machine::Impl::go_down() {
  going_down.store(true);
  log.line("going down");
  // The programs' timed waits run out as they would: a held clock is let go meanwhile.
  if (nt::ManualClock* clock = kernel->manual_clock()) clock->hold(false);
  // Every program is told, and gets the grace period to end by itself.
  for (const std::shared_ptr<Process>& p : process_list()) {
    protocol::GoingDown notice;
    notice.reason = "the machine goes down";
    notice.host = p->pid == ::getpid() ? 1 : 0;
    // The descriptor is checked and used under the process's mutex; a negative one means there is
    // no connection to tell.
    std::lock_guard lock(p->mutex);
    if (p->fd >= 0) protocol::write_all(p->fd, protocol::frame_of(notice));
  }
  {
    std::unique_lock lock(connections_mutex);
    // Returns as soon as the last program connection ends, so the full grace period passes only
    // when some program stays.
    connections_cv.wait_for(lock, options.grace, [&] { return program_connections == 0; });
  }
  // What they still hold is run down as for killed processes.
  for (const std::shared_ptr<Process>& p : process_list()) end_process(p);
  {
    std::unique_lock lock(connections_mutex);
    // end_process() has shut the sockets; this gives the threads serving them time to leave before
    // the kernel goes.
    if (!connections_cv.wait_for(lock, std::chrono::seconds(30), [&] { return program_connections == 0; })) {
      log.line("going down: " + std::to_string(program_connections) + " connection(s) of programs do not end");
    }
  }
  // Drivers stop while the kernel and cards still exist, and the manager goes before the kernel it
  // was built on.
  services->stop_all();
  services.reset();
  {
    std::lock_guard lock(processes_mutex);
    // Kept until the services have stopped, because a driver could complete such a request and
    // write its buffer until then.
    orphans.clear();
  }
  kernel.reset();
  cards.clear();
  up.store(false);
  going_down.store(false);
  log.set_clock(nullptr);
  log.line("down");
}

// -------------------------------------------------------------- processes

std::vector<std::shared_ptr<Process>> Machine::Impl::process_list() {
  std::lock_guard lock(processes_mutex);
  std::vector<std::shared_ptr<Process>> out;
  for (const auto& [serial, p] : processes) out.push_back(p);
  return out;
}

// Pid and whole token must both match, and a process already ending counts as gone. Sizes are
// compared first, so std::equal stays within the stored token.
std::shared_ptr<Process> Machine::Impl::find_process(pid_t pid, const std::vector<std::uint8_t>& token) {
  std::lock_guard lock(processes_mutex);
  for (const auto& [serial, p] : processes) {
    if (p->pid == pid && token.size() == p->token.size() && std::equal(token.begin(), token.end(), p->token.begin()) &&
        !p->ending.load()) {
      return p;
    }
  }
  return nullptr;
}

// Several entries can carry the same pid, so a process without the thread does not end the search.
// Returns null when the caller is no connected program thread.
std::shared_ptr<ThreadRecord> Machine::Impl::local_thread(pid_t pid, std::uint32_t os_thread) {
  for (const std::shared_ptr<Process>& p : process_list()) {
    if (p->pid != pid) continue;
    std::lock_guard lock(p->mutex);
    for (const auto& [id, t] : p->threads) {
      if (t->os_thread == os_thread && t->connected && !t->ended) return t;
    }
  }
  return nullptr;
}

// May be called more than once for a thread: the first caller sets ended under the mutex and the
// others return. The map may hold the last other reference, so the caller must keep its own, as
// thread is still used after the erase.
void Machine::Impl::end_thread(Process& process, ThreadRecord& thread, std::uint32_t exit_code) {
  {
    std::lock_guard lock(process.mutex);
    if (thread.ended) return;
    thread.ended = true;
    process.threads.erase(thread.id);
  }
  // A forced end overrides the thread's own code: terminate_code 5 with exit_code 0 reports 5.
  const std::uint32_t code = thread.terminated.load() ? thread.terminate_code.load() : exit_code;
  // Its cancellable pending requests are cancelled; its thread object is signalled.
  process.client.end_thread(thread.kthread, code);
}

// The exchange lets one caller through; a later one returns at once, without waiting for the first
// to finish.
void Machine::Impl::end_process(const std::shared_ptr<Process>& p) {
  if (p->ending.exchange(true)) return;
  // Its boxes leave the desktop, its threads' waits end, its connections close.
  desktop.remove_process(static_cast<std::uint32_t>(p->pid));
  // Copied because end_thread() locks the same mutex and erases from p->threads.
  std::vector<std::shared_ptr<ThreadRecord>> threads;
  {
    std::lock_guard lock(p->mutex);
    for (const auto& [id, t] : p->threads) threads.push_back(t);
    if (p->fd >= 0) ::shutdown(p->fd, SHUT_RDWR);
  }
  for (const auto& t : threads) {
    t->abort.abort();
    bool never_started = false;
    std::uint64_t share = 0;
    {
      std::lock_guard lock(p->mutex);
      if (t->fd >= 0) ::shutdown(t->fd, SHUT_RDWR);
      never_started = !t->connected;
      // Swapped for 0 under the lock, so that the share is given back only once.
      if (never_started) share = std::exchange(t->share, 0);
    }
    if (never_started) {
      end_thread(*p, *t, 0);
      nt::remove_busy_share(share);
    }
  }
  // As on NT: the threads' cancellable requests are cancelled, then each handle closes
  // (a file object's cleanup at once, its close after its last request).
  p->client.terminate();
  // Taken after terminate(), so these are the requests that cancelling did not finish. They move
  // to orphans because their buffers must outlive the process.
  std::vector<std::unique_ptr<PendingIo>> still_pending = p->take_pending();
  {
    std::lock_guard lock(processes_mutex);
    processes.erase(p->serial);
    // Requests of ended processes whose buffers the kernel may still write.
    orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                                 [](const std::unique_ptr<PendingIo>& io) { return io->request->done(); }),
                  orphans.end());
    for (auto& io : still_pending) orphans.push_back(std::move(io));
  }
  log.line("process " + std::to_string(p->pid) + " (" + p->program + ") ended");
}

// ---------------------------------------------------------------- Machine

Machine::Machine(MachineOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Shuts down first, then sets stopping before waking the acceptor. The acceptor is joined before
// the descriptor is closed, so its number cannot be reused under a running accept.
Machine::~Machine() {
  Impl& m = *impl_;
  if (m.up.load()) shutdown();
  m.stopping.store(true);
  if (m.listen_fd >= 0) {
    ::shutdown(m.listen_fd, SHUT_RDWR);
    if (m.acceptor.joinable()) m.acceptor.join();
    ::close(m.listen_fd);
    ::unlink(m.dir.socket().c_str());
  }
  m.close_control_connections();
  {
    std::unique_lock lock(m.connections_mutex);
    // Counts all connections, control ones included, where go_down() waited for those of programs.
    m.connections_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m.connections == 0; });
  }
  // The installed handler refers to this Impl, so the earlier one must be back before Impl is
  // destroyed.
  if (m.breach_handler_installed) nt::set_breach_handler(m.previous_breach_handler);
  if (m.lock_fd >= 0) {
    ::close(m.lock_fd);
  }
}

// Does nothing on a running machine. After a shutdown the directory lock, breach handler and
// socket are still in place, so those steps are skipped and only the boot is repeated.
void Machine::start() {
  Impl& m = *impl_;
  std::unique_lock boot(m.boot_mutex);
  if (m.up.load()) return;
  if (m.options.cards < 0 || m.options.cards > 4) throw MachineError("a machine has 0 to 4 cards");
  const std::string socket_path = m.dir.socket().string();
  // The limit of 108 includes the closing null: 107 bytes pass, 108 are refused, before anything
  // is made on disk.
  if (socket_path.size() >= 108) {
    throw MachineError("the machine's socket path " + socket_path + " is " + std::to_string(socket_path.size()) +
                       " bytes long; a Unix socket takes at most 107: choose a shorter machine directory");
  }
  try {
    m.dir.create();
  } catch (const std::exception& e) {
    throw MachineError(e.what());
  }
  // The lock belongs to the open descriptor, so a leftover lock file alone does not bar a start.
  // O_CLOEXEC keeps started programs from inheriting it and holding the directory.
  if (m.lock_fd < 0) {
    m.lock_fd = ::open(m.dir.lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m.lock_fd < 0 || ::flock(m.lock_fd, LOCK_EX | LOCK_NB) != 0) {
      std::string holder;
      char buffer[32] = {};
      if (m.lock_fd >= 0 && ::pread(m.lock_fd, buffer, sizeof buffer - 1, 0) > 0) holder = buffer;
      if (m.lock_fd >= 0) ::close(m.lock_fd);
      m.lock_fd = -1;
      throw MachineError("another machine runs on " + m.dir.root().string() +
                         (holder.empty() ? std::string() : " (process " + holder + ")"));
    }
    const std::string pid = std::to_string(::getpid());
    // Emptied first, or writing 678 over 12345 would leave 67845. The number only serves the error
    // message above, so a failed write is ignored.
    if (::ftruncate(m.lock_fd, 0) == 0) {
      const ssize_t written = ::pwrite(m.lock_fd, pid.data(), pid.size(), 0);
      (void)written;
    }
  }
  m.log.open(m.dir.console_log(), m.options.echo_console);
  m.desktop.open_log(m.dir.desktop_log());
  if (!m.breach_handler_installed) {
    // In place before boot(), so breaches during the drivers' entries are counted and logged as
    // well.
    m.previous_breach_handler = nt::set_breach_handler([&m](const nt::Breach& b) {
      m.breaches.fetch_add(1);
      m.log.line(std::string("verifier: ") + nt::rule_name(b.rule) + ": " + b.message);
    });
    m.breach_handler_installed = true;
  }
  m.boot();
  // Opened after the boot, so the first program to connect finds a kernel.
  if (m.listen_fd < 0) m.listen();
  // The log-on only uses the kernel, so a shared lock is enough and control commands can run
  // beside it.
  boot.unlock();
  if (m.options.logon) {
    std::shared_lock shared(m.boot_mutex);
    m.do_logon();
  }
}

// Waits for holders of the shared lock, then goes down; does nothing when already down. The socket
// and directory lock stay until the destructor, so start() can boot again.
void Machine::shutdown() {
  Impl& m = *impl_;
  std::unique_lock boot(m.boot_mutex);
  if (!m.up.load()) return;
  m.go_down();
}

bool Machine::running() const { return impl_->up.load(); }

Control& Machine::control() { return *impl_->control; }

const MachineDirectory& Machine::directory() const { return impl_->dir; }

Program Machine::start_program(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               const ProgramOptions& options) {
  std::string why;
  Program p = impl_->programs->start(executable, arguments, options, &why);
  if (!p.valid()) throw MachineError("cannot start " + executable.string() + ": " + why);
  impl_->log.line("program start: " + executable.filename().string() + " as process " + std::to_string(p.pid()));
  return p;
}

std::string Machine::console_text() const { return impl_->log.text(); }

}  // namespace zel44::machine
