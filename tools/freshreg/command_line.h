// The command line of freshreg, the registry tool for scripts and administrators:
//   freshreg query  KEY [/v NAME | /ve] [/s]
//   freshreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   freshreg delete KEY [/v NAME | /ve | /va] [/f]
// KEY is a root (HKLM, HKCU, HKCR, HKU, HKCC or their HKEY_... names) and a path joined by
// "\". Options are case-insensitive and start with "/" or "-". This is the one place that
// reads freshreg's arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace freshreg {

enum class Operation { kQuery, kAdd, kDelete };

struct RegCommand {
  Operation operation = Operation::kQuery;
  platform::HKEY root = nullptr;
  std::string rootName;                  // the long name, "HKEY_LOCAL_MACHINE"
  std::string subKey;                    // without leading or trailing "\"
  std::optional<std::string> valueName;  // /v NAME, or "" for /ve (the default value)
  bool allValues = false;                // /va
  bool recursive = false;                // /s
  bool force = false;                    // /f
  uint32_t type = platform::REG_SZ;      // /t
  std::optional<std::string> data;       // /d

  // The key as printed: "HKEY_LOCAL_MACHINE\Software\Quorvel".
  std::string KeyPath() const { return subKey.empty() ? rootName : rootName + "\\" + subKey; }
};

// Parses the arguments after the program name; false with a message on a syntax error.
bool ParseCommandLine(const std::vector<std::string>& arguments, RegCommand* command,
                      std::string* error);

}  // namespace freshreg
