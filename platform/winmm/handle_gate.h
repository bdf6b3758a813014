#pragma once
// The exclusion of the calls through one handle (a wave handle, a driver handle): a
// close waits until every other thread's call through the handle has returned and
// holds back new ones until it is done, while ordinary calls do not exclude each
// other. So a program's callback may write while another thread resets on the same
// handle, and a close never takes the driver instance away under a running call.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace winmm {

class HandleGate {
 public:
  // Enters an ordinary call: waits while another thread closes the handle; false once
  // the handle is closed.
  bool enter();
  void leave();

  enum class CloseStart { kStarted, kClosed, kBusy };
  // Starts a close: waits for a close by another thread to end and then for the other
  // threads' calls to return. kClosed when the handle is closed meanwhile; kBusy for a
  // second close by the thread that is closing it (from within its own callback).
  CloseStart begin_close();
  // Ends the close; with closed false (the driver refused it) the handle stays usable.
  void end_close(bool closed);

  // For tests: whether a close is waiting for other calls, and how many calls are in.
  bool close_waiting();
  int calls_inside();

 private:
  bool others_inside(std::thread::id me) const;

  std::mutex mutex_;  // protects everything below
  std::condition_variable changed_;
  std::vector<std::thread::id> inside_;  // one entry per ordinary call in progress
  std::thread::id closer_;
  bool closing_ = false;
  bool close_waiting_ = false;
  bool closed_ = false;
};

// Holds an ordinary call through a gate for a scope.
class GateCall {
 public:
  explicit GateCall(HandleGate& gate) : gate_(gate), entered_(gate.enter()) {}
  ~GateCall() {
    if (entered_) gate_.leave();
  }
  GateCall(const GateCall&) = delete;
  GateCall& operator=(const GateCall&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  HandleGate& gate_;
  bool entered_;
};

}  // namespace winmm
