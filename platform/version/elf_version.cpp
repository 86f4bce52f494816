// The version note of an ELF file (32- or 64-bit, either byte order): the section headers
// lead to the note sections, whose notes are searched for the owner "Freshline" with type 1
// and a descriptor of four 16-bit parts in the file's byte order.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/version/version_parsers.h"
#include "platform/win_codes.h"

namespace platform::version_internal {
namespace {

constexpr size_t kIdentSize = 16;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint8_t kBigEndian = 2;
constexpr uint32_t kNoteSectionType = 7;  // SHT_NOTE
constexpr size_t kNoteHeaderSize = 12;    // name size, descriptor size, type
constexpr char kNoteOwner[] = "Freshline";
constexpr uint32_t kVersionNoteType = 1;
constexpr size_t kVersionDescriptorSize = 8;

// Where one ELF class keeps the fields the reader needs.
struct ElfLayout {
  size_t headerSize;
  size_t wordSize;  // addresses, offsets and section sizes
  size_t sectionTableOffsetAt;
  size_t sectionHeaderSizeAt;
  size_t sectionCountAt;
  size_t sectionHeaderSize;
  size_t sectionTypeAt;
  size_t sectionOffsetAt;
  size_t sectionSizeAt;
  size_t sectionAlignmentAt;
};

constexpr ElfLayout kElf32 = {52, 4, 0x20, 0x2E, 0x30, 40, 4, 16, 20, 32};
constexpr ElfLayout kElf64 = {64, 8, 0x28, 0x3A, 0x3C, 64, 4, 24, 32, 48};

struct NoteSection {
  uint64_t offset;
  uint64_t size;
  uint64_t alignment;  // of the name and descriptor inside each note
};

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The parts from the version note of one note section, if it has one.
std::optional<std::array<uint16_t, 4>> FindVersionNote(const ByteSource& source,
                                                       const NoteSection& section, bool bigEndian) {
  if (section.size > std::numeric_limits<uint64_t>::max() - section.offset) return std::nullopt;
  const uint64_t end = section.offset + section.size;
  uint64_t at = section.offset;
  std::array<uint8_t, kNoteHeaderSize> header{};
  // Every note takes at least its header, so the walk ends within the section.
  while (end - at >= kNoteHeaderSize && source.Read(at, header)) {
    const uint64_t nameSize = LoadNumber(header, 0, 4, bigEndian);
    const uint64_t descriptorSize = LoadNumber(header, 4, 4, bigEndian);
    const uint64_t nameAt = at + kNoteHeaderSize;
    const uint64_t descriptorAt = nameAt + AlignUp(nameSize, section.alignment);
    std::array<uint8_t, sizeof(kNoteOwner)> name{};
    std::array<uint8_t, kVersionDescriptorSize> descriptor{};
    if (nameSize == name.size() && LoadNumber(header, 8, 4, bigEndian) == kVersionNoteType &&
        descriptorSize >= descriptor.size() && descriptorAt + descriptor.size() <= end &&
        source.Read(nameAt, name) && std::equal(name.begin(), name.end(), kNoteOwner) &&
        source.Read(descriptorAt, descriptor)) {
      std::array<uint16_t, 4> parts{};
      for (size_t i = 0; i < parts.size(); ++i) {
        parts[i] = static_cast<uint16_t>(LoadNumber(descriptor, 2 * i, 2, bigEndian));
      }
      return parts;
    }
    const uint64_t next = descriptorAt + AlignUp(descriptorSize, section.alignment);
    if (next > end) break;
    at = next;
  }
  return std::nullopt;
}

}  // namespace

Result<FileVersion> ParseElfVersion(const ByteSource& source) {
  std::array<uint8_t, 64> header{};
  if (!source.Read(0, std::span(header).first(kIdentSize))) {
    return MakeError(ERROR_BAD_FORMAT, "truncated ELF identification");
  }
  const uint8_t elfClass = header[4];
  const uint8_t byteOrder = header[5];
  if ((elfClass != kClass32 && elfClass != kClass64) ||
      (byteOrder != kLittleEndian && byteOrder != kBigEndian)) {
    return MakeError(ERROR_BAD_FORMAT, "unknown ELF class or byte order");
  }
  const ElfLayout& layout = elfClass == kClass32 ? kElf32 : kElf64;
  const bool bigEndian = byteOrder == kBigEndian;
  if (!source.Read(0, std::span(header).first(layout.headerSize))) {
    return MakeError(ERROR_BAD_FORMAT, "truncated ELF header");
  }
  const uint64_t tableOffset =
      LoadNumber(header, layout.sectionTableOffsetAt, layout.wordSize, bigEndian);
  const uint64_t entrySize = LoadNumber(header, layout.sectionHeaderSizeAt, 2, bigEndian);
  const uint64_t count = LoadNumber(header, layout.sectionCountAt, 2, bigEndian);
  if (count > 0 && (entrySize < layout.sectionHeaderSize ||
                    count * entrySize > std::numeric_limits<uint64_t>::max() - tableOffset)) {
    return MakeError(ERROR_BAD_FORMAT, "bad ELF section table");
  }
  std::vector<uint8_t> section(layout.sectionHeaderSize);
  for (uint64_t index = 0; index < count; ++index) {
    if (!source.Read(tableOffset + index * entrySize, section)) {
      return MakeError(ERROR_BAD_FORMAT, "truncated ELF section table");
    }
    if (LoadNumber(section, layout.sectionTypeAt, 4, bigEndian) != kNoteSectionType) continue;
    const uint64_t alignment =
        LoadNumber(section, layout.sectionAlignmentAt, layout.wordSize, bigEndian);
    // Notes align their parts to 4 bytes, or to 8 in sections aligned so; sanitizers may
    // align a section further without changing its notes.
    const NoteSection notes{LoadNumber(section, layout.sectionOffsetAt, layout.wordSize, bigEndian),
                            LoadNumber(section, layout.sectionSizeAt, layout.wordSize, bigEndian),
                            alignment == 8 ? 8u : 4u};
    if (std::optional<std::array<uint16_t, 4>> parts = FindVersionNote(source, notes, bigEndian)) {
      return FileVersionFromParts(*parts);
    }
  }
  return MakeError(ERROR_RESOURCE_TYPE_NOT_FOUND, "no version note");
}

}  // namespace platform::version_internal
