#pragma once
// The machine's inside: its directory and logs, the boot it runs (the kernel with its
// cards and services), the connected processes, the desktop, the program start and
// the socket. One instance per process (the kernel model is one per process).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "platform/card/card_device.h"
#include "platform/machine/console_log.h"
#include "platform/machine/control.h"
#include "platform/machine/desktop.h"
#include "platform/machine/machine.h"
#include "platform/machine/process.h"
#include "platform/machine/programs.h"
#include "platform/machine/services.h"
#include "platform/nt/kernel.h"
#include "platform/nt/verifier.h"

namespace zel44::machine {

class LocalControl;

struct CardPlan {
  card::CardFaults faults{};
};

struct Machine::Impl {
  explicit Impl(MachineOptions options);
  ~Impl();

  // ---- boot and shutdown (boot_mutex held exclusively by the callers)
  void boot();
  void go_down();
  void write_new_machine_keys();
  void start_boot_services();
  void do_logon();

  // ---- the socket
  void listen();
  void accept_loop();
  void serve(int fd, pid_t pid);
  void serve_process(int fd, pid_t pid, const protocol::HelloProcess& hello);
  void serve_thread(int fd, pid_t pid, const protocol::HelloThread& hello);
  void serve_control(int fd, pid_t pid, const protocol::HelloControl& hello);
  void connection_started();
  void connection_ended();
  void close_control_connections();

  // ---- processes
  std::shared_ptr<Process> find_process(pid_t pid, const std::vector<std::uint8_t>& token);
  void end_process(const std::shared_ptr<Process>& process);
  void end_thread(Process& process, ThreadRecord& thread, std::uint32_t exit_code);
  std::vector<std::shared_ptr<Process>> process_list();
  // The program thread of this process's calling thread, when the caller is one (a test
  // hosting the machine that also makes calls): marked idle while it waits on the
  // control interface.
  std::shared_ptr<ThreadRecord> local_thread(pid_t pid, std::uint32_t os_thread);

  std::int64_t now();
  std::uint32_t next_thread_id();

  MachineOptions options;
  MachineDirectory dir;
  uid_t peer_uid;
  ConsoleLog log;
  Desktop desktop;
  std::unique_ptr<Programs> programs;
  std::unique_ptr<LocalControl> control;
  int lock_fd = -1;
  bool breach_handler_installed = false;
  std::function<void(const nt::Breach&)> previous_breach_handler;
  std::int64_t boot_monotonic = 0;  // steady clock at machine time 0 (real clock)

  // Boot state. boot_mutex: exclusive while booting and going down; shared while a
  // control command uses the kernel.
  std::shared_mutex boot_mutex;
  std::atomic<bool> up{false};
  bool clock_held = false;  // manual clock: held by the host (kept over restarts)
  std::atomic<bool> going_down{false};
  std::unique_ptr<nt::Kernel> kernel;
  std::vector<std::shared_ptr<card::CardDevice>> cards;
  std::unique_ptr<ServiceManager> services;
  std::atomic<std::uint64_t> breaches{0};
  int next_boot_cards = -1;  // -1: options.cards
  std::vector<CardPlan> card_plans;
  std::vector<KernelInjection> next_injections;
  std::vector<std::unique_ptr<PendingIo>> orphans;  // requests of ended processes still pending

  // Processes and connections.
  std::mutex processes_mutex;  // guards processes, next_serial, orphans
  std::map<std::uint32_t, std::shared_ptr<Process>> processes;  // by serial
  std::uint32_t next_serial = 1;
  std::atomic<std::uint32_t> thread_ids{1000};
  std::mutex connections_mutex;
  std::condition_variable connections_cv;
  std::size_t connections = 0;          // connection threads running
  std::size_t program_connections = 0;  // of them, those of programs

  std::mutex control_mutex;  // guards control_fds
  std::vector<int> control_fds;

  // The socket.
  int listen_fd = -1;
  std::thread acceptor;
  std::atomic<bool> stopping{false};
};

}  // namespace zel44::machine
