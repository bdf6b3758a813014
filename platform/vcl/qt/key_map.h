#pragma once
// Qt keys and modifiers as virtual key codes and shift states.
#include <Qt>

#include "platform/vcl/types.h"

namespace vcl::qt {

unsigned virtual_key(int qt_key);
TShiftState shift_state(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
TMouseButton mouse_button(Qt::MouseButton button);

}  // namespace vcl::qt
