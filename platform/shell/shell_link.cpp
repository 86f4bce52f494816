/*
 * Reads and writes the text form of shell links. ParseShellLink walks the text line by line: it
 * requires the header first, collects "Name=value" pairs, rejects repeated names and stores only
 * the known ones. FormatShellLink writes every field once, in a fixed order, after checking that
 * each value fits on one line. As a result, the parser reads the formatter's output back to an
 * equal ShellLink.
 */
#include "platform/shell/shell_link.h"

#include <charconv>
#include <vector>

#include "platform/paths/paths.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "FreshlineShellLink 1";
constexpr int32_t kHighestShowCommand = 11;

Error Malformed(const std::string& why) {
  return MakeError(ERROR_BAD_FORMAT, "not a shell link: " + why);
}

bool ParseShowCommand(std::string_view text, int32_t* showCommand) {
  int32_t value = -1;
  // from_chars accepts no sign "+", no blanks and no empty text. The end check rejects trailing
  // characters such as "3x". A value like "07" reads as 7.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // The range check keeps the value within 0 to 11. *showCommand is written only after the whole
  // text has passed.
  if (value < 0 || value > kHighestShowCommand) return false;
  *showCommand = value;
  return true;
}

// The field of a name, or null for a name this version does not know.
std::string* FieldOf(ShellLink* link, std::string_view name) {
  if (EqualsIgnoreCase(name, "Target")) return &link->target;
  if (EqualsIgnoreCase(name, "Arguments")) return &link->arguments;
  if (EqualsIgnoreCase(name, "WorkingDirectory")) return &link->workingDirectory;
  if (EqualsIgnoreCase(name, "Description")) return &link->description;
  return nullptr;
}

bool IsWritableValue(std::string_view value) {
  // The length 3 keeps the NUL in the set; a plain "\r\n\0" literal would stop before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<ShellLink> ParseShellLink(std::string_view text) {
  // The size is checked first, so a text of more than 65536 bytes is refused before any line is
  // read.
  if (text.size() > kShellLinkMaximumSize) return Malformed("larger than 64 KiB");
  if (text.find('\0') != std::string_view::npos) return Malformed("holds a NUL character");
  ShellLink link;
  bool headerSeen = false;
  std::vector<std::string_view> namesSeen;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A CRLF ending is accepted by dropping the final CR. Any CR left inside the line is refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return Malformed("a line end inside a line");
    if (!headerSeen) {
      // Only the very first line may be the header. Leading blank lines or trailing blanks fail.
      if (line != kHeader) return Malformed("the first line is not \"FreshlineShellLink 1\"");
      headerSeen = true;
      continue;
    }
    // Blank lines after the header are skipped.
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return Malformed("a line without a name");
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    // Repeats are checked for every name, unknown names included, and ignoring case. "target"
    // after "Target" fails. These views point into the caller's text, which outlives the loop.
    for (std::string_view seen : namesSeen) {
      if (EqualsIgnoreCase(seen, name)) return Malformed("a name given twice");
    }
    namesSeen.push_back(name);
    if (EqualsIgnoreCase(name, "ShowCommand")) {
      if (!ParseShowCommand(value, &link.showCommand)) return Malformed("a bad show command");
    } else if (std::string* field = FieldOf(&link, name)) {
      field->assign(value);
    }
  }
  // Only an empty text leaves the header unseen. The text "FreshlineShellLink 1" alone fails on
  // "no target" instead.
  if (!headerSeen) return Malformed("empty");
  if (link.target.empty()) return Malformed("no target");
  return link;
}

Result<std::string> FormatShellLink(const ShellLink& link) {
  if (link.target.empty()) return MakeError(ERROR_INVALID_PARAMETER, "a shell link needs a target");
  for (const std::string* value :
       {&link.target, &link.arguments, &link.workingDirectory, &link.description}) {
    if (!IsWritableValue(*value)) {
      return MakeError(ERROR_INVALID_PARAMETER, "a shell link value cannot hold a line end");
    }
  }
  if (link.showCommand < 0 || link.showCommand > kHighestShowCommand) {
    return MakeError(ERROR_INVALID_PARAMETER, "a bad show command");
  }
  std::string text(kHeader);
  // Empty fields are still written, so every name appears exactly once.
  text += "\nTarget=" + link.target;
  text += "\nArguments=" + link.arguments;
  text += "\nWorkingDirectory=" + link.workingDirectory;
  text += "\nDescription=" + link.description;
  text += "\nShowCommand=" + std::to_string(link.showCommand) + "\n";
  return text;
}

}  // namespace platform
