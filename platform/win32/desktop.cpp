// Message boxes and the shell's program start.
#include <atomic>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

namespace protocol = zel44::protocol;
using namespace win32;

namespace {

std::atomic<ZEL44_BOX_PRESENTER> g_presenter{nullptr};

int message_box(HWND owner, const std::string& text, const std::string& caption, UINT style) {
  DWORD error = 0;
  if (faults::fail("MessageBox", caption, &error)) return fail_with(error, 0);
  protocol::MessageBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.style = style;
  request.owner = owner;
  ZEL44_BOX_PRESENTER presenter = g_presenter.load();
  if ((style & MB_SERVICE_NOTIFICATION) == 0 && presenter != nullptr) {
    // The process shows it itself; the machine logs it.
    const int result = presenter(owner, text.c_str(), caption.c_str(), style);
    request.presented = 1;
    request.result = static_cast<std::uint32_t>(result);
    if (link::connected(true)) {
      protocol::MessageBoxReply reply;
      link::call(request, reply);
    }
    return result;
  }
  if (link::thread_terminated()) return 0;
  protocol::MessageBoxReply reply;
  if (!link::call(request, reply)) return 0;
  if (reply.error != 0) return fail_with(reply.error, 0);
  if (reply.result == 0) link::mark_thread_terminated();  // withdrawn: the stand-in of TerminateThread
  return static_cast<int>(reply.result);
}

HINSTANCE shell_execute(const std::string& verb, const std::string& file, const std::string& parameters,
                        const std::string& directory) {
  protocol::ShellExecuteRequest request;
  request.verb = verb;
  request.file = file;
  request.parameters = parameters;
  request.directory = directory;
  protocol::ShellExecuteReply reply;
  if (!link::call(request, reply)) return nullptr;
  if (reply.result <= 32) SetLastError(reply.result == SE_ERR_ACCESSDENIED ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(reply.result));
}

std::string text_of(LPCSTR s) { return s == nullptr ? std::string() : std::string(s); }

}  // namespace

extern "C" int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  return message_box(hWnd, text_of(lpText), lpCaption == nullptr ? "Error" : lpCaption, uType);
}

extern "C" int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return message_box(hWnd, utf8(lpText), lpCaption == nullptr ? "Error" : utf8(lpCaption), uType);
}

extern "C" ZEL44_BOX_PRESENTER Zel44SetMessageBoxPresenter(ZEL44_BOX_PRESENTER presenter) {
  return g_presenter.exchange(presenter);
}

extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                                   INT) {
  return shell_execute(text_of(lpOperation), text_of(lpFile), text_of(lpParameters), text_of(lpDirectory));
}

extern "C" HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                   LPCWSTR lpDirectory, INT) {
  return shell_execute(utf8(lpOperation), utf8(lpFile), utf8(lpParameters), utf8(lpDirectory));
}
