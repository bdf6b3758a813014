// zel44: the programs a user of this system runs. `zel44 machine` boots the virtual
// PC and keeps it running until SIGTERM or SIGINT.
#include "tools/cli.h"

#include "tools/machine_command.h"

int main(int argc, char** argv) {
  CLI::App app{"zel44: the Zel44 system on its virtual PC"};
  app.require_subcommand(1);
  zel44::tools::add_machine_command(app);
  CLI11_PARSE(app, argc, argv);
  return zel44::tools::exit_status();
}
