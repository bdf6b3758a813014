/*
 * Registers the subcommand that boots the virtual PC and holds the process until a signal ends it.
 * The parser fills one shared argument record, then its callback turns that record into machine
 * options and runs the machine inside the parse itself. The result travels through g_status, so
 * exit_status has a meaning only once the parse is over.
 */
#include "tools/machine_command.h"

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "platform/machine/machine.h"

namespace zel44::tools {

namespace {

// The parser's callback returns nothing, so the status waits here for main; it stays 0 when no
// callback ran.
int g_status = 0;

struct MachineArguments {
  std::string root;
  int cards = 1;
  std::string clock = "real";
  bool loopback = false;
  std::string capture;
  bool no_logon = false;
  bool hold_boxes = false;
};

int run_machine(const MachineArguments& a) {
  machine::MachineOptions options;
  options.root = a.root;
  options.cards = a.cards;
  options.clock = a.clock == "manual" ? machine::ClockMode::Manual : machine::ClockMode::Real;
  options.loopback = a.loopback;
  options.capture = a.capture;
  options.logon = !a.no_logon;
  options.boxes = a.hold_boxes ? machine::BoxMode::Hold : machine::BoxMode::AnswerAtOnce;
  // The signals that end the machine are taken by this thread alone.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Must come before the machine is made: threads started later inherit this mask, and sigwait
  // needs the signals blocked. One that arrives during the boot stays pending and is taken by
  // sigwait afterwards.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::unique_ptr<machine::Machine> m;
  try {
    m = std::make_unique<machine::Machine>(options);
    m->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zel44 machine: %s\n", e.what());
    return 1;
  }
  std::printf("zel44 machine: running on %s; SIGTERM or Ctrl-C ends it\n", m->directory().root().c_str());
  // Standard output into a pipe is buffered in full; without the flush a waiting parent process
  // would not see this line while the machine runs.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  std::printf("zel44 machine: %s received, going down\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
  std::fflush(stdout);
  m->shutdown();
  m.reset();
  return 0;
}

}  // namespace

void add_machine_command(CLI::App& app) {
  // The options write into this record during the parse, after this function has returned; the
  // callback's copy of the pointer keeps it alive until then.
  auto a = std::make_shared<MachineArguments>();
  CLI::App* c = app.add_subcommand("machine", "Boot the virtual PC and keep it running until SIGTERM or SIGINT");
  c->add_option("--root", a->root, "The machine directory (default $XDG_STATE_HOME/zel44/machine)");
  c->add_option("--cards", a->cards, "Simulated cards, 0 to 4")->check(CLI::Range(0, 4))->default_val(1);
  c->add_option("--clock", a->clock, "real (default) or manual (tests)")
      ->check(CLI::IsMember({"real", "manual"}))
      ->default_val("real");
  c->add_flag("--loopback", a->loopback, "Each card's outputs looped back to its inputs of the same number");
  c->add_option("--capture", a->capture, "Write every output of every card to a WAV file in this directory");
  c->add_flag("--no-logon", a->no_logon, "Boot without starting the programs of the Run key");
  c->add_flag("--hold-boxes", a->hold_boxes, "Keep message boxes on the desktop until the control interface answers");
  c->callback([a] { g_status = run_machine(*a); });
}

int exit_status() { return g_status; }

}  // namespace zel44::tools
