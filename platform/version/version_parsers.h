// Internal to platform/version: the byte sources the parsers read from (a file or a byte
// span), bounds-checked number loads, and the parsers of each file format.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/result.h"
#include "platform/version/file_version.h"

namespace platform::version_internal {

// Bytes read by offset. Read fails, filling nothing useful, unless every byte asked for
// lies inside the source.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool Read(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset) return false;
    if (!out.empty()) std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return true;
  }

 private:
  std::span<const uint8_t> m_bytes;
};

// An unsigned number of `width` bytes at `at`; 0 when it does not lie inside `bytes`
// (callers check sizes first, this only keeps a mistake from reading out of bounds).
inline uint64_t LoadNumber(std::span<const uint8_t> bytes, size_t at, size_t width,
                           bool bigEndian) {
  if (at > bytes.size() || width > bytes.size() - at) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value = (value << 8) | bytes[bigEndian ? at + i : at + width - 1 - i];
  }
  return value;
}

inline uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(LoadNumber(bytes, at, 2, false));
}

inline uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(LoadNumber(bytes, at, 4, false));
}

// Dispatches on the file's magic number.
Result<FileVersion> ParseFileVersionFrom(const ByteSource& source);
Result<FileVersion> ParsePeVersion(const ByteSource& source);
Result<FileVersion> ParseElfVersion(const ByteSource& source);

// The FileVersion of four parts, the product version equal to the file version.
FileVersion FileVersionFromParts(const std::array<uint16_t, 4>& parts);

}  // namespace platform::version_internal
