#pragma once
// The `zel44 machine` subcommand.
#include "tools/cli.h"

namespace zel44::tools {

void add_machine_command(CLI::App& app);
// The status the chosen subcommand ended with.
int exit_status();

}  // namespace zel44::tools
