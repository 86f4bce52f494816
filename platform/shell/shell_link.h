// Shell links (".lnk" files): small text files that name a program or document to open, the
// way the Windows shell's shortcuts do. The layer writes and reads them; ShellExecute opens
// them (shell_execute.h).
//
// Format: UTF-8 text with LF (or CRLF) line ends, at most 64 KiB. The first line is exactly
// "FreshlineShellLink 1"; every other line that is not empty is "Name=value" (the value is the
// rest of the line, blanks included). Names, compared ignoring case:
//   Target            the program or document (required, not empty); a relative path is taken
//                     from the folder that holds the link
//   Arguments         the command-line arguments in the Windows form (command_line.h)
//   WorkingDirectory  the directory the target starts in ("" for the opener's choice)
//   Description       a text for people
//   ShowCommand       the window state, a number from 0 to 11 (SW_SHOWNORMAL when absent)
// A name appears at most once; names this version does not know are skipped, so a later
// version may add some. Values cannot hold line ends or NUL characters.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

// The largest link file.
constexpr size_t kShellLinkMaximumSize = 64 * 1024;

struct ShellLink {
  std::string target;
  std::string arguments;
  std::string workingDirectory;
  std::string description;
  int32_t showCommand = SW_SHOWNORMAL;

  bool operator==(const ShellLink&) const = default;
};

// The text of a link file. ERROR_BAD_FORMAT for any text that is not a valid link.
Result<ShellLink> ParseShellLink(std::string_view text);

// The link file's text. ERROR_INVALID_PARAMETER for an empty target, a value with a line end
// or NUL character, or a show command outside 0 to 11.
Result<std::string> FormatShellLink(const ShellLink& link);

// Writes a link file (path in Windows or host form) in one step: a reader sees the old file or
// the new one, never a part.
Status SaveShellLink(std::string_view path, const ShellLink& link);

// Reads a link file. ERROR_FILE_NOT_FOUND when it is missing, ERROR_BAD_FORMAT when it is not a
// valid link.
Result<ShellLink> LoadShellLink(std::string_view path);

}  // namespace platform
