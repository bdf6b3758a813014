#pragma once
// Makes the manager's controls known by class name, for the form descriptions.

namespace manager {

void register_control_classes();

}  // namespace manager
