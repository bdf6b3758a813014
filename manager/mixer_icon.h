#pragma once
// The manager's icon resource "MIXERICON": three faders on a dark face with a green
// light. The notification-area icon and the windows' icon are loaded from it.
#include "platform/vcl/icons.h"

namespace manager {

inline constexpr const char* kMixerIconResource = "MIXERICON";

vcl::TIconPicture mixer_icon_picture();
// Hands the picture to the platform as the program's resource "MIXERICON"; the program
// does this once, before it loads the icon.
void add_mixer_icon_resource();

}  // namespace manager
