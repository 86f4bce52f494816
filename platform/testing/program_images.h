// Small PE and ELF files built by the tests, laid out as their formats describe, so every
// reader of file versions meets real structures (and known offsets to damage).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

using Bytes = std::vector<uint8_t>;

// Writes an unsigned number of `width` bytes at `at`, growing `bytes` when needed.
void PutNumber(Bytes& bytes, size_t at, uint64_t value, size_t width, bool bigEndian = false);
// The position of the first occurrence of `needle`, or std::string::npos.
size_t FindBytes(const Bytes& bytes, const Bytes& needle);
// The text as UTF-16LE code units, without a terminator.
Bytes Utf16(std::string_view text);

// A resource directory entry: a numeric id, or a name when `name` is not empty. An entry
// with children is a directory; one without is a language's data.
struct ResourceEntry {
  uint16_t id = 0;
  std::string name{};
  std::vector<ResourceEntry> children{};
  Bytes data{};
};

// The VS_VERSIONINFO block with a fixed file information of these versions.
Bytes VersionBlock(std::array<uint16_t, 4> fileVersion, std::array<uint16_t, 4> productVersion);

// The resource tree of a program: an icon, a named type, and RT_VERSION with name 1 and
// language 0x0409 holding `versionBlock` (no RT_VERSION when the block is empty).
std::vector<ResourceEntry> ProgramResources(const Bytes& versionBlock);

// Where BuildPeImage puts things.
struct PeLayout {
  static constexpr size_t kPeOffset = 0x40;
  static constexpr size_t kOptionalHeaderOffset = kPeOffset + 24;
  static constexpr size_t kResourceFileOffset = 0x200;
  static constexpr uint32_t kResourceRva = 0x1000;
  static size_t SectionTableOffset(bool pe32Plus) {
    return kOptionalHeaderOffset + (pe32Plus ? 240 : 224);
  }
  // Offset of NumberOfRvaAndSizes in the optional header.
  static size_t DirectoryCountOffset(bool pe32Plus) {
    return kOptionalHeaderOffset + (pe32Plus ? 108 : 92);
  }
};

// A PE32 (or PE32+) image with one section, ".rsrc", holding `resources` (no resource
// directory when empty). The file ends at the last byte of the section.
Bytes BuildPeImage(bool pe32Plus, const std::vector<ResourceEntry>& resources);

// An ELF note: owner, type, descriptor.
struct ElfNote {
  std::string owner;
  uint32_t type = 0;
  Bytes descriptor;
};

// The descriptor of the suite's version note.
Bytes VersionNoteDescriptor(std::array<uint16_t, 4> parts, bool bigEndian);

// An ELF file with a PROGBITS section and one note section holding `notes`.
Bytes BuildElfImage(bool is64, bool bigEndian, const std::vector<ElfNote>& notes);

}  // namespace platform::testing
