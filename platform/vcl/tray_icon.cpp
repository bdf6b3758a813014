/*
 * Routes Shell_NotifyIconA to the current tray service. That is the one last given to
 * set_tray_service or, when none is set, a built-in ModelTray that only keeps a list of icons in
 * memory. Mouse events travel the other way: post_tray_mouse posts them to the window named in the
 * icon's data.
 */
#include "platform/vcl/tray_icon.h"

#include <algorithm>

#include "platform/vcl/message_queue.h"

namespace vcl {

namespace {

bool same_icon(const NOTIFYICONDATAA& a, const NOTIFYICONDATAA& b) { return a.hWnd == b.hWnd && a.uID == b.uID; }

TrayService* g_tray = nullptr;

}  // namespace

bool ModelTray::add(const NOTIFYICONDATAA& data) {
  if (refuse_add_) return false;
  if (std::any_of(icons_.begin(), icons_.end(), [&](const auto& i) { return same_icon(i, data); })) return false;
  icons_.push_back(data);
  return true;
}

bool ModelTray::modify(const NOTIFYICONDATAA& data) {
  for (auto& i : icons_) {
    if (same_icon(i, data)) {
      i = data;
      return true;
    }
  }
  return false;
}

bool ModelTray::remove(const NOTIFYICONDATAA& data) {
  const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const auto& i) { return same_icon(i, data); });
  if (it == icons_.end()) return false;
  icons_.erase(it);
  return true;
}

ModelTray& default_tray() {
  static ModelTray tray;
  return tray;
}

TrayService* current_tray_service() { return g_tray != nullptr ? g_tray : &default_tray(); }

TrayService* set_tray_service(TrayService* service) {
  // The old service is never null, as the default stands in for it; passing null brings the
  // default back.
  TrayService* old = current_tray_service();
  g_tray = service;
  return old;
}

win32::BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATAA* data) {
  // The size must match exactly, so data laid out for another size is not read further.
  if (data == nullptr || data->cbSize != sizeof(NOTIFYICONDATAA)) return win32::FALSE;
  TrayService* tray = current_tray_service();
  bool ok = false;
  switch (message) {
    case NIM_ADD: ok = tray->add(*data); break;
    case NIM_MODIFY: ok = tray->modify(*data); break;
    case NIM_DELETE: ok = tray->remove(*data); break;
    default: break;
  }
  return ok ? win32::TRUE : win32::FALSE;
}

void post_tray_mouse(const NOTIFYICONDATAA& data, UINT mouse_message) {
  // Without NIF_MESSAGE the data names no callback message. With it, the window gets the icon's id
  // as wParam and the mouse message as lParam.
  if ((data.uFlags & NIF_MESSAGE) == 0) return;
  PostMessage(data.hWnd, data.uCallbackMessage, data.uID, static_cast<LPARAM>(mouse_message));
}

}  // namespace vcl
