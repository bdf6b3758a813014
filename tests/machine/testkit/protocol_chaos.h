#pragma once
// A random run of the machine's protocol from several processes of raw connections (no
// program-side library): valid requests of every kind with random fields, handles that
// are the process's own, closed, made up or another process's, malformed frames (short,
// long, another version, lengths beyond the frame or the limit, unknown kinds, fields
// cut short or followed by junk, huge buffer lengths), new threads and processes and
// abrupt disconnects. Each connection's threads mark themselves idle at once, so they
// hold no machine time. The choices come from a source: a seeded generator in the
// tests, the fuzzer's bytes in the fuzz target.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine_directory.h"
#include "tests/support/choices.h"

namespace zel44::machine::testing {

class ProtocolChaos {
 public:
  // `reply_wait`: how long (real time) a request may take before its connection counts
  // as blocked and takes no more requests.
  ProtocolChaos(const MachineDirectory& directory, zel44::testing::ChoiceSource& choices, int reply_wait_ms = 200);
  ~ProtocolChaos();  // finish()
  ProtocolChaos(const ProtocolChaos&) = delete;
  ProtocolChaos& operator=(const ProtocolChaos&) = delete;

  void step();
  // Closes every connection, then lets a fresh connection complete what the test
  // driver still holds parked.
  void finish();

  std::uint64_t requests_sent() const { return sent_; }
  std::uint64_t replies() const { return replies_; }
  std::uint64_t refused_connections() const { return dropped_; }

 private:
  struct Connection {
    int fd = -1;
    std::size_t process = 0;
    bool blocked = false;
  };
  struct Process {
    int fd = -1;
    std::vector<std::uint8_t> token;
    std::vector<std::uint64_t> handles;             // what the machine handed out, open or closed since
    std::vector<std::uint32_t> threads_to_connect;  // made by ThreadCreate
  };

  std::uint32_t pick(std::uint32_t bound) { return choices_.next(bound); }
  bool open_process();
  bool open_thread(std::size_t process, std::uint32_t thread_id);
  Connection* some_connection();
  std::uint64_t some_handle(std::size_t process);
  std::u16string some_name();
  std::vector<std::uint8_t> some_bytes(std::size_t limit);
  std::vector<std::uint8_t> valid_request(std::size_t process, std::uint16_t* kind);
  void send_request(Connection& c);
  void send_malformed(Connection& c);
  // Sends the frame and reads the reply (false: the connection closed or blocked).
  bool exchange(Connection& c, const std::vector<std::uint8_t>& frame);
  void note_reply(Connection& c, std::uint16_t kind, const std::vector<std::uint8_t>& payload);
  void drop(Connection& c);

  const MachineDirectory& directory_;
  zel44::testing::ChoiceSource& choices_;
  int reply_wait_ms_;
  std::vector<Process> processes_;
  std::vector<Connection> connections_;
  std::vector<std::uint64_t> protected_;  // handles of the test driver's service
  bool opening_test_driver_ = false;
  bool finished_ = false;
  std::uint64_t next_request_ = 1;
  std::uint32_t next_os_thread_ = 0x7000000;
  std::uint64_t sent_ = 0;
  std::uint64_t replies_ = 0;
  std::uint64_t dropped_ = 0;
};

// A raw connection to the machine's socket (-1 when it cannot be made).
int connect_raw(const MachineDirectory& directory);

}  // namespace zel44::machine::testing
