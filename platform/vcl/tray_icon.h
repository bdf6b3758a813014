#pragma once
// The notification-area icon. It shows the picture of its icon (icons.h). Where the
// window system has no notification area, the Qt widget set shows the icon as a small
// window of its own that takes the same double-click. Mouse input on the icon is posted
// to the icon's window as its callback message, with the icon identifier and the mouse
// message.
#include <vector>

#include "platform/vcl/icons.h"
#include "platform/vcl/types.h"

namespace vcl {

using win32::DWORD;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

struct NOTIFYICONDATAA {
  DWORD cbSize = sizeof(NOTIFYICONDATAA);
  HWND hWnd = 0;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = 0;
  char szTip[64] = {};
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  virtual bool add(const NOTIFYICONDATAA& data) = 0;
  virtual bool modify(const NOTIFYICONDATAA& data) = 0;
  virtual bool remove(const NOTIFYICONDATAA& data) = 0;
};

// The service used without a window system: keeps the icons, refuses nothing unless
// told to, and lets a test click them.
class ModelTray : public TrayService {
 public:
  bool add(const NOTIFYICONDATAA& data) override;
  bool modify(const NOTIFYICONDATAA& data) override;
  bool remove(const NOTIFYICONDATAA& data) override;
  const std::vector<NOTIFYICONDATAA>& icons() const { return icons_; }
  void set_refuse_add(bool refuse) { refuse_add_ = refuse; }

 private:
  std::vector<NOTIFYICONDATAA> icons_;
  bool refuse_add_ = false;
};

ModelTray& default_tray();
TrayService* current_tray_service();
TrayService* set_tray_service(TrayService* service);  // returns the one it replaces

win32::BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATAA* data);
// Posts the icon's callback message, as the notification area does for mouse input.
void post_tray_mouse(const NOTIFYICONDATAA& data, UINT mouse_message);

}  // namespace vcl
