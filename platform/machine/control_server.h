#pragma once
// Runs one command of the control interface on the machine's own control (the server
// side of RemoteControl).
#include <string>
#include <vector>

#include "platform/machine/control_local.h"
#include "platform/machine/protocol/messages.h"

namespace zel44::machine {

protocol::ControlReply run_control_command(LocalControl& control, const protocol::ControlRequest& request);

}  // namespace zel44::machine
