#pragma once
// A device's connection to an interrupt vector.
//
// Lines are level-sensitive and shareable: a vector is asserted while at least
// one of its sources is raised, and several devices (a card, a foreign device of
// a test) may raise the same vector. While the vector is asserted and an
// interrupt object is connected on it, the kernel calls the service routines on
// the vector, one after the other, until one claims the interrupt, and repeats
// while the vector stays asserted.
//
// Raising never runs a service routine inside the raising call itself: a device
// may raise and lower its line while it holds its own lock. Delivery follows
// when the device call that raised the line has returned: on the virtual clock
// in the thread that made the call or advanced the clock (at once, when that
// thread's level is below the interrupt's and it holds no interrupt lock;
// otherwise when it leaves that level); on the real clock on the kernel's
// interrupt thread.
#include "platform/nt/types.h"

namespace nt {

class InterruptLine {
 public:
  virtual ~InterruptLine() = default;

  virtual void raise() = 0;
  virtual void lower() = 0;
  virtual bool raised() const = 0;

  // The raw vector this source drives (the vector of the device's interrupt
  // resource).
  virtual ULONG raw_vector() const = 0;
};

}  // namespace nt
