#pragma once
// An icon as this platform draws it: the picture of the program's resource (icons.h),
// and nothing of its own.
#include <QIcon>
#include <QPixmap>

#include "platform/vcl/icons.h"

namespace vcl::qt {

QPixmap paint_icon_picture(const TIconPicture& picture);
// The icon's picture; a transparent square when its resource has none.
QIcon to_qicon(HICON icon);

}  // namespace vcl::qt
