// What freshreg does: query, add and delete against the registry, printing the way the
// familiar reg tool prints (a key path line, then "    NAME    TYPE    DATA" per value).
// freshreg never asks questions: adding over an existing value and deleting need /f.
#pragma once

#include <ostream>

#include "tools/freshreg/command_line.h"

namespace freshreg {

// Runs a parsed command; the exit code (0 success, 1 failure). Results go to `out`, errors
// ("ERROR: ...") to `err`.
int RunCommand(const RegCommand& command, std::ostream& out, std::ostream& err);

}  // namespace freshreg
