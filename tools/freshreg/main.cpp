// freshreg: reads and writes the suite's registry from the command line, for scripts,
// administrators and tests. See command_line.h for the syntax.
#include <iostream>
#include <string>
#include <vector>

#include "tools/freshreg/command_line.h"
#include "tools/freshreg/reg_operations.h"

int main(int argc, char** argv) {
  freshreg::RegCommand command;
  std::string error;
  if (!freshreg::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &command,
                                  &error)) {
    std::cerr << "ERROR: " << error << "\n";
    return 1;
  }
  return freshreg::RunCommand(command, std::cout, std::cerr);
}
