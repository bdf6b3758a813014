#pragma once
// Qt keys and modifiers as virtual key codes and shift states.
#include <Qt>

#include "platform/vcl/types.h"

namespace vcl::qt {

unsigned VirtualKey(int qt_key);
TShiftState ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
TMouseButton MouseButton(Qt::MouseButton button);

}  // namespace vcl::qt
