// CClip: the log list's entries as the command "copy" writes them, to a file or as the text
// for the clipboard. Plain functions of the entries; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class CClip {
 public:
  // The clipboard's text lives in a block of this size, with kClipboardReserve bytes kept
  // free at its end (its terminating zero among them).
  static constexpr size_t kClipboardBlock = 0x80000;
  static constexpr size_t kClipboardReserve = 128;

  // Creates or empties `path` and writes the header lines and one "%04d %s" line per entry,
  // each ended by a line feed alone. A file that cannot be opened or written ends the copy
  // without a word.
  static void CopyToFile(const std::string& path, const std::vector<std::string>& entries);
  // One "%04d %s" line per entry, ended by CR LF, as many entries as fit the clipboard block
  // whole; the first entry that does not fit ends the text.
  static std::string ClipboardText(const std::vector<std::string>& entries);
};

}  // namespace engine
