/*
 * Sets up arguments and interrupt handlers, runs the command, then removes leftover temporaries
 * before returning its status.
 */
#include "command_line/command_line.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  platform::program_arguments(argc, argv);
  platform::install_interrupt_handlers();
  const int status = command_line::run(platform::default_host(), argc, argv);
  platform::remove_leftover_temporaries();
  return status;
}
