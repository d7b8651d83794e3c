#include "command_line/command_line.h"

int main(int argc, char** argv) {
  platform::program_arguments(argc, argv);
  return command_line::run(platform::default_host(), argc, argv);
}
