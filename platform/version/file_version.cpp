/*
 * Reads a file's version from its bytes. The first four bytes choose the parser: "MZ" selects the
 * PE reader and 0x7F "ELF" selects the ELF reader. FileVersion packs its four 16-bit parts into
 * two 32-bit words, high part first, and the functions here pack and unpack them.
 */
#include "platform/version/file_version.h"

#include "platform/version/version_parsers.h"
#include "platform/win_codes.h"

namespace platform {

// Shifting and masking take the high half before the low half, so dwFileVersionMS 0x00010002
// yields the parts 1 and 2.
std::array<uint16_t, 4> FileVersion::FileVersionParts() const {
  return {static_cast<uint16_t>(dwFileVersionMS >> 16),
          static_cast<uint16_t>(dwFileVersionMS & 0xFFFF),
          static_cast<uint16_t>(dwFileVersionLS >> 16),
          static_cast<uint16_t>(dwFileVersionLS & 0xFFFF)};
}

std::string FileVersion::Text() const {
  const std::array<uint16_t, 4> parts = FileVersionParts();
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

Result<FileVersion> ParseFileVersion(std::span<const uint8_t> bytes) {
  return version_internal::ParseFileVersionFrom(version_internal::SpanSource(bytes));
}

namespace version_internal {

// A file shorter than four bytes fails this read and gets the format error. Only two bytes of "MZ"
// are compared, so a text file that starts with them reaches the PE parser, which then reports its
// own error.
Result<FileVersion> ParseFileVersionFrom(const ByteSource& source) {
  std::array<uint8_t, 4> magic{};
  if (source.Read(0, magic)) {
    if (magic[0] == 'M' && magic[1] == 'Z') return ParsePeVersion(source);
    if (magic == std::array<uint8_t, 4>{0x7F, 'E', 'L', 'F'}) return ParseElfVersion(source);
  }
  return MakeError(ERROR_BAD_FORMAT, "neither a PE nor an ELF file");
}

// An ELF note carries only one version, so the product version copies the file version. The parts
// {7, 1, 258, 4} give MS 0x00070001 and LS 0x01020004.
FileVersion FileVersionFromParts(const std::array<uint16_t, 4>& parts) {
  FileVersion version;
  version.dwFileVersionMS = static_cast<uint32_t>(parts[0]) << 16 | parts[1];
  version.dwFileVersionLS = static_cast<uint32_t>(parts[2]) << 16 | parts[3];
  version.dwProductVersionMS = version.dwFileVersionMS;
  version.dwProductVersionLS = version.dwFileVersionLS;
  return version;
}

}  // namespace version_internal
}  // namespace platform
