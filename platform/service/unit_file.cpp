/*
 * Builds the text of a systemd unit from a registered ServiceConfig. FormatUnitFile first rejects
 * texts the unit syntax cannot carry. ExecStartLine then splits the command line, resolves the
 * program to an absolute path and quotes each word. ServiceLogin decides whether a User= line is
 * written at all.
 */
#include "platform/service/unit_file.h"

#include <cctype>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/service/service.h"

namespace platform::service_detail {
namespace {

// The object name that stands for root; it is compared ignoring case, so "localsystem" also writes
// no User= line.
constexpr const char* kLocalSystem = "LocalSystem";

// Any byte below 0x20, or DEL, is refused, because a line end inside a value would start a new
// unit line.
bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A login of the user database: no quoting exists for User=.
bool IsPlainLogin(const std::string& login) {
  for (char c : login) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  // An empty name is refused here, but FormatUnitFile only calls this for a login that is not
  // empty.
  return !login.empty();
}

// "%" starts a specifier in every unit text; doubling keeps it literal.
std::string EscapeSpecifiers(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // Doubling turns "50%" into "50%%".
    if (c == '%') escaped.push_back(c);
    escaped.push_back(c);
  }
  return escaped;
}

// One word of ExecStart, double-quoted with C-style escapes. "$" starts a variable in the
// arguments (not in the program's path) and is doubled there.
std::string QuoteExecWord(const std::string& word, bool isArgument) {
  std::string quoted = "\"";
  for (char c : EscapeSpecifiers(word)) {
    // Escaping runs after the specifier pass. For example, the argument a"$b becomes "a\"$$b" and
    // 5% becomes "5%%".
    if (c == '"' || c == '\\') quoted.push_back('\\');
    if (c == '$' && isArgument) quoted.push_back('$');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

Result<std::string> ExecStartLine(const std::string& imagePath) {
  std::vector<std::string> words = SplitCommandLine(imagePath);
  // Both an empty command line and one whose first word is an empty quoted word name no program.
  if (words.empty() || words[0].empty()) {
    return MakeError(ERROR_INVALID_PARAMETER, "the service's command line names no program");
  }
  // The program's path goes through ResolvePath, and only a result starting with "/" is accepted.
  words[0] = ResolvePath(words[0]);
  if (words[0].front() != '/') {
    return MakeError(ERROR_INVALID_PARAMETER, "the service's program is not a full path");
  }
  std::string line = "ExecStart=";
  // Words are joined by single blanks, and only words after the first (i > 0) get "$" doubled.
  for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + QuoteExecWord(words[i], i > 0);
  return line;
}

}  // namespace

std::string ServiceLogin(const ServiceConfig& config) {
  // An empty object name or "LocalSystem" both mean root and are answered as "".
  if (config.objectName.empty() || EqualsIgnoreCase(config.objectName, kLocalSystem)) return "";
  return config.objectName;
}

Result<std::string> FormatUnitFile(const ServiceConfig& config) {
  const std::string login = ServiceLogin(config);
  if (HasControlCharacter(config.displayName) || HasControlCharacter(config.imagePath) ||
      (!login.empty() && !IsPlainLogin(login))) {
    return MakeError(ERROR_INVALID_PARAMETER, "a service text cannot be written to a unit");
  }
  Result<std::string> execStart = ExecStartLine(config.imagePath);
  if (!execStart) return execStart;
  // Falls back to the service name when no display name was registered.
  const std::string description = config.displayName.empty() ? config.name : config.displayName;
  std::string unit = "[Unit]\nDescription=" + EscapeSpecifiers(description) + "\n\n";
  unit += "[Service]\nType=notify\nNotifyAccess=main\n" + *execStart + "\n";
  unit += "TimeoutStopSec=20s\n";
  if (!login.empty()) unit += "User=" + login + "\n";
  // Only an automatic start type gets an [Install] section, so other start types are wanted by no
  // target.
  if (config.startType == SERVICE_AUTO_START) unit += "\n[Install]\nWantedBy=multi-user.target\n";
  return unit;
}

}  // namespace platform::service_detail
