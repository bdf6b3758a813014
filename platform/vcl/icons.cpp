/*
 * Keeps pictures by resource name and, for each live handle, just the name it was loaded under. A
 * picture is looked up on each call, so one added after loading is still found.
 */
#include "platform/vcl/icons.h"

#include <map>

namespace vcl {

namespace {

// UI thread only.
std::map<std::string, TIconPicture> g_resources;
std::map<HICON, std::string> g_icons;
HICON g_next_icon = 0x100;

}  // namespace

void add_icon_resource(const std::string& name, TIconPicture picture) { g_resources[name] = std::move(picture); }

HICON LoadIconA(win32::UINT_PTR /*instance*/, const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  // Each load takes a new number, even for a name already loaded or not registered, so every
  // handle needs its own DestroyIcon.
  const HICON icon = g_next_icon++;
  g_icons.emplace(icon, name);
  return icon;
}

win32::BOOL DestroyIcon(HICON icon) { return g_icons.erase(icon) == 1 ? win32::TRUE : win32::FALSE; }

std::string icon_name(HICON icon) {
  const auto it = g_icons.find(icon);
  return it == g_icons.end() ? std::string() : it->second;
}

const TIconPicture* icon_picture(HICON icon) {
  const auto name = g_icons.find(icon);
  if (name == g_icons.end()) return nullptr;
  const auto resource = g_resources.find(name->second);
  return resource == g_resources.end() ? nullptr : &resource->second;
}

}  // namespace vcl
