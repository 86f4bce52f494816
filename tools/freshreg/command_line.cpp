/*
 * Turns freshreg's argument vector into a RegCommand. ParseCommandLine resets the command, reads
 * the operation word and passes the key to ParseKey, which maps the root spelling to its handle
 * and keeps the path. ParseOptions then walks the remaining arguments once: it checks each option
 * against its operation's set, rejects repeats and missing values, and finally allows at most one
 * value selector. Every failure writes a message to *error and returns false, and the command may
 * be left partly filled.
 */
#include "tools/freshreg/command_line.h"

#include <algorithm>
#include <array>

#include "platform/paths/paths.h"
#include "tools/freshreg/value_text.h"

namespace freshreg {
namespace {

struct RootName {
  const char* shortName;
  const char* longName;
  platform::HKEY key;
};

// The root is the text before the first backslash, or the whole text when there is none. For
// example, "hkcu\Software\X\\" gives HKEY_CURRENT_USER with subKey "Software\X", and "HKLM" alone
// gives an empty subKey.
bool ParseKey(const std::string& text, RegCommand* command) {
  const std::array<RootName, 5> roots = {{
      {"HKLM", "HKEY_LOCAL_MACHINE", platform::HKEY_LOCAL_MACHINE},
      {"HKCU", "HKEY_CURRENT_USER", platform::HKEY_CURRENT_USER},
      {"HKCR", "HKEY_CLASSES_ROOT", platform::HKEY_CLASSES_ROOT},
      {"HKU", "HKEY_USERS", platform::HKEY_USERS},
      {"HKCC", "HKEY_CURRENT_CONFIG", platform::HKEY_CURRENT_CONFIG},
  }};
  const size_t separator = text.find('\\');
  const std::string rootText = text.substr(0, separator);
  for (const RootName& root : roots) {
    if (platform::EqualsIgnoreCase(rootText, root.shortName) ||
        platform::EqualsIgnoreCase(rootText, root.longName)) {
      command->root = root.key;
      command->rootName = root.longName;
      std::string path = separator == std::string::npos ? "" : text.substr(separator + 1);
      while (!path.empty() && path.back() == '\\') path.pop_back();
      command->subKey = path;
      return true;
    }
  }
  return false;
}

// Both "/v" and "-V" match "v": the first character must be "/" or "-", and the rest must equal
// the name ignoring case. A lone "/" fails the size check.
bool IsOption(const std::string& argument, const char* name) {
  return argument.size() >= 2 && (argument[0] == '/' || argument[0] == '-') &&
         platform::EqualsIgnoreCase(argument.substr(1), name);
}

// Which options each operation takes.
bool Allows(Operation operation, const std::string& option) {
  switch (operation) {
    case Operation::kQuery:
      return option == "v" || option == "ve" || option == "s";
    case Operation::kAdd:
      return option == "v" || option == "ve" || option == "t" || option == "d" || option == "f";
    case Operation::kDelete:
      return option == "v" || option == "ve" || option == "va" || option == "f";
  }
  return false;
}

bool ParseOptions(const std::vector<std::string>& arguments, RegCommand* command,
                  std::string* error) {
  std::vector<std::string> seen;
  // Argument 0 is the operation and argument 1 the key, so options begin at index 2.
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string option;
    // Each name is compared whole, so "/ve" matches only "ve" and never "v". Since the names are
    // distinct, at most one of them can match.
    for (const char* name : {"v", "ve", "va", "s", "f", "t", "d"}) {
      if (IsOption(argument, name)) option = name;
    }
    if (option.empty() || !Allows(command->operation, option)) {
      *error = "Invalid option \"" + argument + "\".";
      return false;
    }
    // Repeats are found by the lowercase name, so "/V" followed by "-v" counts as given twice.
    if (std::find(seen.begin(), seen.end(), option) != seen.end()) {
      *error = "The option \"" + argument + "\" is given twice.";
      return false;
    }
    seen.push_back(option);
    const bool takesValue = option == "v" || option == "t" || option == "d";
    // The value is consumed with ++i, so it is never read as an option: "/d /f" stores "/f" as the
    // data.
    if (takesValue && i + 1 >= arguments.size()) {
      *error = "The option \"" + argument + "\" needs a value.";
      return false;
    }
    if (option == "v") command->valueName = arguments[++i];
    // /ve stores an empty name, which stands for the default value and is different from leaving
    // the name unset.
    if (option == "ve") command->valueName = "";
    if (option == "va") command->allValues = true;
    if (option == "s") command->recursive = true;
    if (option == "f") command->force = true;
    if (option == "d") command->data = arguments[++i];
    if (option == "t") {
      const std::optional<uint32_t> type = TypeFromName(arguments[++i]);
      if (!type) {
        *error = "Invalid type \"" + arguments[i] + "\".";
        return false;
      }
      command->type = *type;
    }
  }
  // The three conditions add up as 0 or 1 each. For example, "delete KEY /v X /va" counts 2 and is
  // refused.
  const int selectors = (std::find(seen.begin(), seen.end(), "v") != seen.end()) +
                        (std::find(seen.begin(), seen.end(), "ve") != seen.end()) +
                        command->allValues;
  if (selectors > 1) {
    *error = "Only one of /v, /ve and /va may be given.";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, RegCommand* command,
                      std::string* error) {
  *command = RegCommand{};
  // At least the operation and the key are needed.
  if (arguments.size() < 2) {
    *error = "Invalid syntax. Usage: freshreg query|add|delete KEY [options]";
    return false;
  }
  if (platform::EqualsIgnoreCase(arguments[0], "query")) {
    command->operation = Operation::kQuery;
  } else if (platform::EqualsIgnoreCase(arguments[0], "add")) {
    command->operation = Operation::kAdd;
  } else if (platform::EqualsIgnoreCase(arguments[0], "delete")) {
    command->operation = Operation::kDelete;
  } else {
    *error = "Invalid operation \"" + arguments[0] + "\".";
    return false;
  }
  if (!ParseKey(arguments[1], command)) {
    *error = "Invalid key name \"" + arguments[1] + "\".";
    return false;
  }
  return ParseOptions(arguments, command, error);
}

}  // namespace freshreg
