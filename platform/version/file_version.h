// The version resource of a program file: the fixed file information of a Windows PE file
// (.exe, .dll), or the version note that the suite's own ELF programs and shared objects
// carry (cmake/version_note.c.in: note "Freshline", type 1, four 16-bit parts).
//
// Files are outside input: every offset and length is checked against the file, and a
// damaged or hostile file fails cleanly. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace platform {

// The fields of the fixed file information that callers use.
struct FileVersion {
  uint32_t dwFileVersionMS = 0;  // major << 16 | minor
  uint32_t dwFileVersionLS = 0;  // build << 16 | revision
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;

  // The file version's four parts, most significant first.
  std::array<uint16_t, 4> FileVersionParts() const;
  // "major.minor.build.revision" of the file version, in decimal.
  std::string Text() const;

  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Reads the version of a file (the path as the suite spells it: "\" or "/", a drive letter,
// any letter case). Fails with the file system's error (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED for a directory or device), ERROR_BAD_FORMAT for a file that is not a
// PE or ELF file or whose headers are damaged, ERROR_RESOURCE_DATA_NOT_FOUND for a PE file
// without resources, ERROR_RESOURCE_TYPE_NOT_FOUND (also NAME_ and LANG_NOT_FOUND) when no
// version resource or note is there, ERROR_INVALID_DATA for a damaged version resource.
Result<FileVersion> ReadFileVersion(const std::string& path);

// The same from the bytes of a whole file.
Result<FileVersion> ParseFileVersion(std::span<const uint8_t> bytes);

}  // namespace platform
