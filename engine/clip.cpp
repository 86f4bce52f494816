/*
 * Formats the log list's entries as numbered lines, either for a file or for the clipboard. Both
 * paths share EntryLine, which puts the entry's zero-based number, padded to four digits, and a
 * space before the entry. The file form adds fixed header lines and ends each line with LF. The
 * clipboard form ends lines with CR LF and stops before the first line that would pass the block's
 * limit.
 */
#include "engine/clip.h"

#include <cstdio>

#include "platform/files/files.h"

namespace engine {
namespace {

// WPARAM and LPARAM are 32-bit words on the engine's wire, whatever this build's word is.
constexpr unsigned kWireWordSize = 4;

// "%04d %s" of an entry and its number, with the line end given.
std::string EntryLine(size_t number, const std::string& entry, const char* lineEnd) {
  // 24 bytes hold any size_t in decimal plus the space and the zero. The width is a minimum, so 7
  // gives "0007 " and 12345 gives "12345 ".
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "%04zu ", number);
  return prefix + entry + lineEnd;
}

std::string FileText(const std::vector<std::string>& entries) {
  char wordSize[16];
  // The word size is written in hex, so 4 prints as "0x4".
  std::snprintf(wordSize, sizeof wordSize, "0x%X", kWireWordSize);
  std::string text = "CClip::CopyToFile() - start!\n";
  text += "Timestamp = Tue Jul 27 16:23:51 2004\n";
  text += std::string("sizeof(WPARAM) = ") + wordSize + "\n";
  text += std::string("sizeof(LPARAM) = ") + wordSize + "\n";
  for (size_t number = 0; number < entries.size(); ++number) {
    text += EntryLine(number, entries[number], "\n");
  }
  return text;
}

}  // namespace

void CClip::CopyToFile(const std::string& path, const std::vector<std::string>& entries) {
  platform::FileHandle file =
      platform::CreateFile(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS);
  if (!file.IsValid()) return;
  const std::string text = FileText(entries);
  uint32_t written = 0;
  (void)platform::WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &written);
}

std::string CClip::ClipboardText(const std::vector<std::string>& entries) {
  // 0x80000 - 128 = 524160 bytes of text at most.
  constexpr size_t kLimit = kClipboardBlock - kClipboardReserve;
  std::string text;
  for (size_t number = 0; number < entries.size(); ++number) {
    const std::string line = EntryLine(number, entries[number], "\r\n");
    // With 524150 bytes already taken, a 12-byte line gives 524162, which is over the limit, so
    // the text ends there even if a later, shorter entry would still fit.
    if (text.size() + line.size() > kLimit) break;
    text += line;
  }
  return text;
}

}  // namespace engine
