/*
 * Serves the control interface to one connected program. serve_control greets it with a Welcome
 * frame, then reads one request at a time, has run_control_command carry it out and writes the
 * reply before it reads the next. Each connection has its own LocalControl, which holds the
 * caller's identity, while the machine behind it is shared. A command that fails with a
 * std::exception or has bad arguments gets an error reply and the connection goes on; a frame that
 * can't be used or a failed write ends it. close_control_connections ends sessions from outside by
 * shutting down their sockets.
 */
#include "platform/machine/control_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/machine/control_wire.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/protocol/frame.h"

namespace zel44::machine {

namespace {

using wire::Args;
using wire::Command;

template <typename T>
std::vector<std::uint8_t> results(const T& r) {
  return protocol::encode_fields(r);
}

// Returns nothing, with the reason in why, if no source can be made. The kind is a number from the
// socket, so one that matches no case leaves the switch and ends as an unknown source.
std::optional<card::AudioSource> source_of(const wire::SourceRecord& s, std::string& why) {
  switch (static_cast<card::AudioSource::Kind>(s.kind)) {
    case card::AudioSource::Kind::Silence: return card::AudioSource::silence();
    case card::AudioSource::Kind::Tone: return card::AudioSource::tone(s.hz, wire::SourceRecord::to_double(s.level));
    case card::AudioSource::Kind::Loopback: return card::AudioSource::loopback(static_cast<int>(s.output));
    case card::AudioSource::Kind::WavFile: {
      // The path is used in the machine's process, so it has to name the file as seen from here,
      // not from the caller's working directory.
      std::unique_ptr<card::AudioSource> file = card::AudioSource::wav_file(s.path, s.loop != 0, &why);
      if (!file) return std::nullopt;
      return *file;
    }
  }
  why = "unknown source";
  return std::nullopt;
}

}  // namespace

// Two codes tell failures apart: 87 for a request that can't be carried out as sent (unknown
// command, arguments that don't decode, a source that can't be made) and 31 for an exception
// thrown by the command itself.
protocol::ControlReply run_control_command(LocalControl& c, const protocol::ControlRequest& request) {
  protocol::ControlReply reply;
  // Fills the reply and returns a copy, so that a case can leave with one return statement.
  auto bad = [&](const std::string& why) {
    reply.error = 87;
    reply.message = why;
    return reply;
  };
  Args args;
  // Each case decodes for itself: commands such as Now take no arguments and don't look at them,
  // and those with a record after the numbers decode into a type of their own.
  auto decode_args = [&] { return protocol::decode_fields(request.arguments, args); };
  try {
    switch (static_cast<Command>(request.command)) {
      case Command::ClockMode: {
        Args r;
        r.a = c.clock_mode() == ClockMode::Manual ? 1 : 0;
        reply.results = results(r);
        break;
      }
      case Command::Now: {
        Args r;
        // Signed numbers travel as unsigned ones with the same bits, and the receiver casts them
        // back: -1 goes out as 2^64 - 1.
        r.a = static_cast<std::uint64_t>(c.now());
        reply.results = results(r);
        break;
      }
      case Command::Advance:
        if (!decode_args()) return bad("malformed arguments");
        c.advance(static_cast<std::int64_t>(args.a));
        break;
      case Command::AdvanceUntil: {
        if (!decode_args()) return bad("malformed arguments");
        // Here a is the time span, b the kind and c the count. The kind is not checked at this
        // point; LocalControl answers an unknown one with false.
        Condition condition{static_cast<Condition::Kind>(args.b), args.c};
        Args r;
        r.a = c.advance_until(static_cast<std::int64_t>(args.a), condition) ? 1 : 0;
        reply.results = results(r);
        break;
      }
      case Command::Hold:
        if (!decode_args()) return bad("malformed arguments");
        c.hold(args.a != 0);
        break;
      case Command::WaitSettled: c.wait_settled(); break;
      case Command::TimedWaits: {
        wire::WithList<wire::TimedWaitRecord> r;
        for (const TimedWait& w : c.timed_waits()) r.items.push_back({w});
        reply.results = results(r);
        break;
      }
      case Command::Boxes: {
        wire::WithList<wire::BoxRecord> r;
        for (const Box& b : c.boxes()) r.items.push_back({b});
        reply.results = results(r);
        break;
      }
      case Command::AnswerBox: {
        if (!decode_args()) return bad("malformed arguments");
        Args r;
        r.a = c.answer_box(args.a, static_cast<int>(args.b)) ? 1 : 0;
        reply.results = results(r);
        break;
      }
      case Command::SetBoxMode:
        if (!decode_args()) return bad("malformed arguments");
        c.set_box_mode(args.a != 0 ? BoxMode::Hold : BoxMode::AnswerAtOnce);
        break;
      case Command::SetCardFaults: {
        wire::WithList<wire::FaultsRecord> a;
        // The list form carries the faults, and exactly one record must follow the numbers. There
        // a is the card and b says whether the faults are for the next boot.
        if (!protocol::decode_fields(request.arguments, a) || a.items.size() != 1) return bad("malformed arguments");
        c.set_card_faults(static_cast<int>(a.args.a), a.items[0].f, a.args.b != 0);
        break;
      }
      case Command::SetAnalogSource:
      case Command::SetSpdifSource: {
        wire::WithList<wire::SourceRecord> a;
        if (!protocol::decode_fields(request.arguments, a) || a.items.size() != 1) return bad("malformed arguments");
        std::string why;
        // Made before any card is touched, so a refused source leaves the old one in place.
        std::optional<card::AudioSource> source = source_of(a.items[0], why);
        if (!source) return bad(why);
        // Both commands share the decoding and use a as the card; only the analog one reads the
        // pair from b and the slot from c.
        if (static_cast<Command>(request.command) == Command::SetSpdifSource) {
          c.set_spdif_source(static_cast<int>(a.args.a), *source);
        } else {
          c.set_analog_source(static_cast<int>(a.args.a), static_cast<int>(a.args.b),
                              static_cast<card::InputSource>(a.args.c), *source);
        }
        break;
      }
      case Command::CaptureToWav: {
        if (!decode_args()) return bad("malformed arguments");
        Args r;
        r.a = c.capture_to_wav(static_cast<int>(args.a), static_cast<int>(args.b), args.s1) ? 1 : 0;
        reply.results = results(r);
        break;
      }
      case Command::StallInterrupt:
        if (!decode_args()) return bad("malformed arguments");
        c.stall_interrupt(static_cast<int>(args.a), static_cast<std::int64_t>(args.b));
        break;
      case Command::NextBootCards:
        if (!decode_args()) return bad("malformed arguments");
        c.set_next_boot_cards(static_cast<int>(args.a));
        break;
      case Command::NextBootInjection: {
        if (!decode_args()) return bad("malformed arguments");
        // An injection fits into the plain numbers and one text, so it needs no record of its own.
        KernelInjection i;
        i.kind = static_cast<KernelInjection::Kind>(args.a);
        i.number = args.b;
        i.status = static_cast<std::uint32_t>(args.c);
        i.name = args.s1;
        c.add_next_boot_injection(i);
        break;
      }
      case Command::Restart: c.restart(); break;
      case Command::Shutdown: c.shutdown(); break;
      case Command::Logon: c.logon(); break;
      case Command::Processes: {
        wire::WithList<wire::ProcessRecord> r;
        for (const ProcessInfo& p : c.processes()) r.items.push_back({p});
        reply.results = results(r);
        break;
      }
      case Command::KernelCounts: {
        wire::CountsRecord r{c.kernel_counts()};
        reply.results = results(r);
        break;
      }
      case Command::Services: {
        wire::WithList<wire::ServiceRecord> r;
        for (const ServiceInfo& s : c.services()) r.items.push_back({s});
        reply.results = results(r);
        break;
      }
      case Command::SetValue: {
        wire::WithList<wire::ValueRecord> a;
        if (!protocol::decode_fields(request.arguments, a) || a.items.size() != 1) return bad("malformed arguments");
        c.set_value(a.args.s1, a.args.s2, a.items[0].value);
        break;
      }
      case Command::Value: {
        if (!decode_args()) return bad("malformed arguments");
        wire::ValueRecord r;
        // A value that doesn't exist is a result and not an error: the record still goes out, with
        // found at 0 and the rest at its defaults.
        if (auto v = c.value(args.s1, args.s2)) {
          r.found = 1;
          r.value = *v;
        }
        reply.results = results(r);
        break;
      }
      case Command::KeyExists:
      case Command::DeleteTree:
      case Command::SignalEvent:
      case Command::EventExists: {
        if (!decode_args()) return bad("malformed arguments");
        Args r;
        // The outer labels let only four commands in here, so the default stands for EventExists.
        // The bool becomes 1 or 0 in the reply.
        switch (static_cast<Command>(request.command)) {
          case Command::KeyExists: r.a = c.key_exists(args.s1); break;
          case Command::DeleteTree: r.a = c.delete_tree(args.s1); break;
          case Command::SignalEvent: r.a = c.signal_event(args.s1); break;
          default: r.a = c.event_exists(args.s1); break;
        }
        reply.results = results(r);
        break;
      }
      case Command::Subkeys:
      case Command::ValueNames: {
        if (!decode_args()) return bad("malformed arguments");
        wire::WithList<wire::StringRecord> r;
        const auto names =
            static_cast<Command>(request.command) == Command::Subkeys ? c.subkeys(args.s1) : c.value_names(args.s1);
        for (const std::string& n : names) r.items.push_back({n});
        reply.results = results(r);
        break;
      }
      default: return bad("unknown command " + std::to_string(request.command));
    }
  } catch (const std::exception& e) {
    // Brings messages such as LocalControl's report of a machine that did not settle to the
    // caller. The cases set their results as the last step, so a reply from here carries none.
    reply.error = 31;
    reply.message = e.what();
  }
  return reply;
}

void Machine::Impl::serve_control(int fd, pid_t pid, const protocol::HelloControl& hello) {
  {
    // Listed before the first write, so that close_control_connections can end the session from
    // the start. The block frees the mutex again, since holding it through the loop would lock out
    // the other sessions and the closing.
    std::lock_guard lock(control_mutex);
    control_fds.push_back(fd);
  }
  // One for each connection, because the caller's identity is kept in it: with a shared one, a
  // wait could mark another program's thread idle.
  LocalControl session_control(*this);
  session_control.set_caller(pid, hello.os_thread);
  protocol::Welcome welcome;
  welcome.machine_dir = dir.root().string();
  welcome.windows_dir = dir.windows().string();
  welcome.system_dir = dir.system().string();
  // Coded as in the reply to ClockMode: 1 for the manual clock, 0 for the real one.
  welcome.clock = options.clock == ClockMode::Manual ? 1 : 0;
  if (protocol::write_all(fd, protocol::frame_of(welcome))) {
    for (;;) {
      protocol::Frame frame;
      // A socket closed by the peer or shut by close_control_connections ends the session here.
      if (protocol::read_frame(fd, frame) != protocol::ReadResult::Ok) break;
      protocol::ControlRequest request;
      // A frame of another version or kind gets no reply and ends the session, unlike bad
      // arguments inside a request that itself decodes.
      if (frame.header.version != protocol::kVersion || frame.header.kind != static_cast<std::uint16_t>(protocol::Kind::Control) ||
          !protocol::decode_fields(frame.payload, request)) {
        break;
      }
      const protocol::ControlReply reply = run_control_command(session_control, request);
      // Written before the next read, so replies come in the order of the requests, and a long
      // advance holds up the later commands of its own connection only at this loop.
      if (!protocol::write_all(fd, protocol::frame_of(reply, protocol::reply_kind(protocol::Kind::Control)))) break;
    }
  }
  // The descriptor is not closed here. Its owner must do that after this function returns: were it
  // closed while still listed, its number could be given to a new file or socket and be shut down
  // by mistake.
  std::lock_guard lock(control_mutex);
  control_fds.erase(std::remove(control_fds.begin(), control_fds.end(), fd), control_fds.end());
}

void Machine::Impl::close_control_connections() {
  std::lock_guard lock(control_mutex);
  // shutdown wakes a session that is blocked reading, while the descriptor number stays taken
  // until its owner closes it. The sessions remove themselves from the list once this mutex is
  // free.
  for (int fd : control_fds) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace zel44::machine
