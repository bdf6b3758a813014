#pragma once
// Message boxes go through a replaceable service, so that tests can see and answer them
// and the Qt widget set can show them. Without a service a box is written to standard
// error and answered with its harmless choice (OK, or No for a question).
#include <string>

#include "platform/vcl/widget_set.h"

namespace vcl {

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONMASK = 0x00F0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(const MessageBoxRequest& request) = 0;
};

MessageBoxService* CurrentMessageBoxService();
// Returns the service it replaces.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

// Shows the box on the calling thread and returns when it has been answered.
int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT flags);

}  // namespace vcl
