#pragma once
// The exception classes of the form layer. Exceptions never cross a boundary of this
// system: the message loop catches what escapes a handler (TApplication::HandleException).
#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// The silent abort: a quiet cancellation, dropped by the loop without a box.
class EAbort : public Exception {
 public:
  EAbort() : Exception("") {}
};
[[noreturn]] inline void Abort() { throw EAbort(); }

class EComponentError : public Exception {
  using Exception::Exception;
};
class ERangeError : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
class EIniFileException : public Exception {
  using Exception::Exception;
};

}  // namespace vcl
