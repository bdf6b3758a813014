#pragma once
// The program's icon as this platform draws it: three faders on a dark face.
#include <QIcon>

namespace vcl::qt {

QIcon MixerIcon();

}  // namespace vcl::qt
